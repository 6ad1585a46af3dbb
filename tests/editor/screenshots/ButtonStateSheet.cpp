/*
 * Builds a grid of live buttons, one row per entry and one column per state, and forces each
 * button into its column's look. The constructor lays everything out. Once the sheet is showing, a
 * posted message focuses each button of the focused column in turn, keeps a picture of it and
 * hides it. Painting then draws those pictures where the hidden buttons stood.
 */
#include "editor/screenshots/ButtonStateSheet.h"

#include <algorithm>

namespace velkora::editortest
{

ButtonStateSheet::ButtonStateSheet(std::vector<std::vector<Row>> panelsToShow)
    : panels(std::move(panelsToShow))
{
    setLookAndFeel(&lookAndFeel);
    // When the window is activated its keyboard focus lands here, not on the first button of the sheet.
    setWantsKeyboardFocus(true);
    int width = 0, height = 0;
    for (size_t panel = 0; panel < panels.size(); ++panel)
    {
        // One panel's stride is 190 + 5 * 140 + 30 = 920, so the second panel starts at x = 920;
        // paint() repeats this sum for the column names.
        const int x0 = static_cast<int>(panel) * (captionWidth + columns * cellWidth + panelGap);
        int y = top;
        for (const auto& row : panels[panel])
        {
            const int rowHeight = row.size.y + 2 * gap;
            for (int column = 0; column < columns; ++column)
            {
                // Each column needs a button of its own, so make runs five times per row.
                auto button = row.make(lookAndFeel);
                const juce::Rectangle<int> cell(x0 + captionWidth + column * cellWidth, y, cellWidth,
                                                rowHeight);
                button->setBounds(juce::Rectangle<int>(row.size.x, row.size.y).withCentre(cell.getCentre()));
                addAndMakeVisible(*button);
                cells.push_back({std::move(button), column});
            }
            captions.push_back({row.caption, {x0 + 8, y, captionWidth - 12, rowHeight}});
            y += rowHeight;
        }
        width = x0 + captionWidth + columns * cellWidth;
        height = std::max(height, y);
    }
    setSize(width + 12, height + 12);
    applyStates();
}

ButtonStateSheet::~ButtonStateSheet()
{
    // The buttons go first, while the look and feel handed to make still exists. Detaching it from
    // the sheet must also happen here, because the member is destroyed before the Component base.
    cells.clear();
    setLookAndFeel(nullptr);
}

void ButtonStateSheet::parentHierarchyChanged()
{
    // Focus can only go to a component on screen.
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<ButtonStateSheet>(this)]
        {
            // The sheet may be deleted or taken off screen before the message runs.
            if (safe != nullptr && safe->isShowing())
                safe->takeFocusedPictures();
        });
}

void ButtonStateSheet::paint(juce::Graphics& g)
{
    g.fillAll(LookAndFeel::backgroundColour());
    g.setFont(lookAndFeel.makeFont(11.0f, 0.0f));
    g.setColour(LookAndFeel::dimTextColour());
    const char* names[columns] = {"plain", "hovered", "pressed", "focused", "disabled"};
    for (size_t panel = 0; panel < panels.size(); ++panel)
        for (int column = 0; column < columns; ++column)
            g.drawFittedText(names[column],
                             {static_cast<int>(panel) * (captionWidth + columns * cellWidth + panelGap) +
                                  captionWidth + column * cellWidth,
                              8, cellWidth, 16},
                             juce::Justification::centred, 1);
    for (const auto& caption : captions)
        g.drawFittedText(caption.text, caption.area, juce::Justification::centredLeft, 2);
    for (const auto& picture : pictures)
        g.drawImageAt(picture.image, picture.at.x, picture.at.y);
}

void ButtonStateSheet::applyStates()
{
    for (auto& cell : cells)
    {
        cell.button->setEnabled(cell.column != disabled);
        // Set after setEnabled, because a change of enablement makes a JUCE button work out its
        // state again.
        cell.button->setState(cell.column == hovered   ? juce::Button::buttonOver
                              : cell.column == pressed ? juce::Button::buttonDown
                                                       : juce::Button::buttonNormal);
    }
}

void ButtonStateSheet::takeFocusedPictures()
{
    for (auto& cell : cells)
        if (cell.column == focused && cell.button->isVisible())
        {
            cell.button->grabKeyboardFocus();
            pictures.push_back(
                {cell.button->createComponentSnapshot(cell.button->getLocalBounds(), true, 1.0f),
                 cell.button->getPosition()});
            // Hiding uncovers the place for the picture and marks the cell as done, so a later
            // hierarchy change doesn't photograph it twice.
            cell.button->setVisible(false);
        }
    juce::Component::unfocusAllComponents();
    applyStates(); // focus changes reset a button's state from the mouse
    repaint();
}

} // namespace velkora::editortest
