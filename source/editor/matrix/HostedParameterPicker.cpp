/*
 * Runs a searchable parameter list inside a call-out, with a learn button above it. The
 * constructor wires up the children and runs the first filter; from then on an edit of the search
 * text rebuilds visibleRows, the indices of the matching entries in parameters. The list box asks
 * this class, as its model, for its rows, so a row number must go through visibleRows before it
 * reaches a parameter. Clicks and Return meet in choose(), the button goes to learn(), and both
 * copy what they need before the call-out closes.
 */
#include "editor/matrix/HostedParameterPicker.h"

#include "editor/lookandfeel/LookAndFeel.h"
#include "editor/menus/MenuCallout.h"
#include "editor/menus/MenuKeys.h"
#include "editor/menus/MenuSearchField.h"

#include <algorithm>

namespace velkora
{
namespace
{
constexpr int margin = 12;
constexpr int top = 8;
constexpr int titleStrip = 20;
constexpr int learnHeight = 36;
constexpr int gap = 8;
constexpr int searchHeight = 30;

const juce::Colour selectedRowColour{0x38c39cffu};

bool matches(const HostedModulationParameterInfo& parameter, const juce::String& text)
{
    return text.isEmpty() || parameter.name.containsIgnoreCase(text) || parameter.parameterId.containsIgnoreCase(text);
}
} // namespace

// The track counts from zero and is shown from one, padded to two digits: 0 gives TRACK 01. The
// look and feel is used only here, to make fonts the members keep.
HostedParameterPicker::HostedParameterPicker(LookAndFeel& fonts, int track,
                                             std::vector<HostedModulationParameterInfo> parametersToShow,
                                             juce::String preselected,
                                             std::function<void(const HostedModulationParameterInfo&)> chooseCallback,
                                             std::function<void()> learnCallback)
    : parameters(std::move(parametersToShow)), preselectedId(std::move(preselected)),
      onChoose(std::move(chooseCallback)), onLearn(std::move(learnCallback)),
      titleText("TRACK " + juce::String(track + 1).paddedLeft('0', 2) + "  /  SYNTH PARAMETER"),
      titleFont(fonts.makeFont(11.0f, 0.0f)), nameFont(fonts.makeFont(12.0f, 0.0f)),
      idFont(fonts.makeFont(10.0f, 0.0f)), searchFont(fonts.makeFont(13.0f, 0.0f)),
      learnButton("LEARN CONTROL", fonts.makeFont(12.0f, 0.0f))
{
    setComponentID("hosted-modulation-parameter-picker");
    setTitle("Synth Parameter");
    setDescription("Search and choose a hosted synth parameter modulation destination");

    learnButton.setComponentID("hosted-modulation-parameter-learn");
    learnButton.setDescription("Open the hosted synth and learn the last control that is changed");
    learnButton.setTooltip("Open the synth and move a control to choose it as this route's destination");
    learnButton.onClick = [this] { learn(); };
    addAndMakeVisible(learnButton);

    searchField.setComponentID("hosted-modulation-parameter-search");
    styleMenuSearchField(searchField, searchFont, "SEARCH NAME OR PARAMETER ID");
    searchField.onTextChange = [this] { filter(); };
    searchField.onReturnKey = [this] { choose(list.getSelectedRow()); };
    searchField.onEscapeKey = [this] { closeEnclosingCallout(*this); };
    searchField.addKeyListener(this);
    addAndMakeVisible(searchField);

    list.setComponentID("hosted-modulation-parameter-list");
    list.setModel(this);
    list.setRowHeight(rowHeight);
    list.getViewport()->setSingleStepSizes(20, rowHeight);
    list.setMultipleSelectionEnabled(false);
    list.setColour(juce::ListBox::backgroundColourId, LookAndFeel::wellColour());
    list.setColour(juce::ListBox::outlineColourId, LookAndFeel::lineColour());
    list.setOutlineThickness(1);
    list.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, LookAndFeel::outlineColour());
    addAndMakeVisible(list);

    // setSize() runs resized(), so the list has its height before filter() selects a row and
    // scrolls to it.
    setSize(470, 384);
    filter();
}

// The search field and the list hold plain pointers to this object, so both are detached before
// the members start to go.
HostedParameterPicker::~HostedParameterPicker()
{
    searchField.removeKeyListener(this);
    list.setModel(nullptr);
    onChoose = nullptr;
    onLearn = nullptr;
}

std::vector<HostedModulationParameterInfo> HostedParameterPicker::getVisibleParameters() const
{
    std::vector<HostedModulationParameterInfo> shown;
    for (const auto index : visibleRows)
        shown.push_back(parameters[index]);
    return shown;
}

void HostedParameterPicker::focusSearchField()
{
    // JUCE expects a component to be on screen when it takes the focus, so a hidden picker is left
    // alone.
    if (!isShowing())
        return;
    searchField.grabKeyboardFocus();
    searchField.selectAll();
}

void HostedParameterPicker::focusSearchFieldAsync(HostedParameterPicker* picker)
{
    // SafePointer turns null once the component is deleted, so a picker dismissed before the
    // message runs is skipped.
    juce::MessageManager::callAsync(
        [target = juce::Component::SafePointer<HostedParameterPicker>(picker)]
        {
            if (target != nullptr)
                target->focusSearchField();
        });
}

void HostedParameterPicker::filter()
{
    // Trimmed, so a search of blanks alone counts as empty and shows the full list.
    const auto text = searchField.getText().trim();
    visibleRows.clear();
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (matches(parameters[i], text))
            visibleRows.push_back(i);
    // updateContent() asks getNumRows() for the new count, so visibleRows must be rebuilt first.
    list.updateContent();

    // The route's own parameter comes back into the selection whenever the search shows it again.
    const auto preselected =
        std::find_if(visibleRows.begin(), visibleRows.end(), [this](std::size_t index)
                     { return preselectedId.isNotEmpty() && parameters[index].parameterId == preselectedId; });
    // The iterator's distance is the row: with visibleRows {2, 5, 9} and the route's parameter at
    // index 5, row 1 is selected. Failing that the first match is, so Return has something to
    // choose.
    if (preselected != visibleRows.end())
        selectRow(static_cast<int>(preselected - visibleRows.begin()));
    else if (!visibleRows.empty())
        selectRow(0);
    else
        list.deselectAllRows();
    // A new search can keep the row count and the selected row while other parameters now stand
    // behind them, so the repaint is asked for outright.
    list.repaint();
}

void HostedParameterPicker::selectRow(int row)
{
    list.selectRow(row);
    list.scrollToEnsureRowIsOnscreen(row);
}

void HostedParameterPicker::choose(int row)
{
    // The list answers -1 when nothing is selected; that ends here and the call-out stays open.
    if (row < 0 || row >= static_cast<int>(visibleRows.size()))
        return;
    // Both are copies: closing the call-out may destroy this picker, so no member is read after
    // it.
    const auto chosen = parameters[visibleRows[static_cast<std::size_t>(row)]];
    const auto callback = onChoose;
    closeEnclosingCallout(*this);
    if (callback)
        callback(chosen);
}

void HostedParameterPicker::learn()
{
    // Copied before closing for the same reason as in choose().
    const auto callback = onLearn;
    closeEnclosingCallout(*this);
    if (callback)
        callback();
}

void HostedParameterPicker::paint(juce::Graphics& g)
{
    g.fillAll(LookAndFeel::wellColour());
    g.setColour(LookAndFeel::dimTextColour());
    g.setFont(titleFont);
    g.drawText(titleText,
               juce::Rectangle<int>(margin, top, std::max(0, getWidth() - 2 * margin),
                                    std::min(16, std::max(0, getHeight() - 16))),
               juce::Justification::centredLeft, false);
}

// Bands are cut from the top until left runs out, so in a small picker the lower ones shrink to
// zero. At 470 x 384 the button starts at y 28, the search field at 72 and the list at 110, 266
// high, with 8 pixels free below.
void HostedParameterPicker::resized()
{
    const int width = std::max(0, getWidth() - 2 * margin);
    int left = std::max(0, getHeight() - 16);
    int y = top;
    const auto take = [&left, &y](int wanted)
    {
        const int height = std::min(wanted, left);
        const int at = y;
        y += height;
        left -= height;
        return at;
    };
    take(titleStrip);
    const int learnHeightTaken = std::min(learnHeight, left);
    learnButton.setBounds(margin, take(learnHeight), width, learnHeightTaken);
    take(gap);
    const int searchHeightTaken = std::min(searchHeight, left);
    searchField.setBounds(margin, take(searchHeight), width, searchHeightTaken);
    take(gap);
    list.setBounds(margin, y, width, left);
}

int HostedParameterPicker::getNumRows()
{
    return static_cast<int>(visibleRows.size());
}

void HostedParameterPicker::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (row < 0 || row >= static_cast<int>(visibleRows.size()))
        return;
    const auto& parameter = parameters[visibleRows[static_cast<std::size_t>(row)]];
    if (rowIsSelected)
        g.fillAll(selectedRowColour);

    // In a 36-pixel row the name gets y 2 to 20 and the id the 14 pixels below; a parameter
    // without a name shows its id on both lines.
    const int firstLine = std::min(18, height - 4);
    g.setFont(nameFont);
    g.setColour(rowIsSelected ? LookAndFeel::accentColour() : LookAndFeel::textColour());
    g.drawText(parameter.name.isNotEmpty() ? parameter.name : parameter.parameterId, 8, 2, width - 16, firstLine,
               juce::Justification::centredLeft, true);
    g.setFont(idFont);
    g.setColour(LookAndFeel::dimTextColour());
    g.drawText(parameter.parameterId, 8, 2 + firstLine, width - 16, height - 4 - firstLine,
               juce::Justification::centredLeft, true);
}

juce::String HostedParameterPicker::getNameForRow(int row)
{
    if (row < 0 || row >= static_cast<int>(visibleRows.size()))
        return {};
    return parameters[visibleRows[static_cast<std::size_t>(row)]].name;
}

void HostedParameterPicker::listBoxItemClicked(int row, const juce::MouseEvent&)
{
    choose(row);
}

void HostedParameterPicker::returnKeyPressed(int lastRowSelected)
{
    choose(lastRowSelected);
}

bool HostedParameterPicker::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    if (!hasNoShiftCtrlOrAlt(key))
        return false;
    // With nothing selected getSelectedRow() is -1, so Down goes to row 0; at either end the
    // selection stays put. Returning true even for an empty list keeps the key from the search
    // field.
    const int count = static_cast<int>(visibleRows.size());
    if (key.getKeyCode() == juce::KeyPress::downKey)
    {
        if (count > 0)
            selectRow(std::min(list.getSelectedRow() + 1, count - 1));
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::upKey)
    {
        if (count > 0)
            selectRow(std::max(list.getSelectedRow() - 1, 0));
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        closeEnclosingCallout(*this);
        return true;
    }
    return false;
}

} // namespace velkora
