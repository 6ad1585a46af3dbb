#pragma once

#include "editor/matrix/PinnedMenuActionButton.h"
#include "engine/modulation/HostedModulationCatalog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace velkora
{

class LookAndFeel;

// The searchable list of one track's child parameters, shown in a call-out on a route row's destination
// button, which owns it. A choice (a click, Return in the list or in the search field) or LEARN CONTROL
// closes the call-out first and then calls its callback, so the callback must not rely on the picker.
// Up, Down and Escape typed in the search field move the selection or close the call-out; everything else
// is typing. Message thread only.
class HostedParameterPicker : public juce::Component, public juce::ListBoxModel, public juce::KeyListener
{
public:
    static constexpr int rowHeight = 36;

    HostedParameterPicker(LookAndFeel& fonts, int track, std::vector<HostedModulationParameterInfo> parameters,
                          juce::String preselectedId,
                          std::function<void(const HostedModulationParameterInfo&)> onChoose,
                          std::function<void()> onLearn);
    ~HostedParameterPicker() override;

    juce::String getTitleText() const { return titleText; }
    // The parameters the search leaves, in catalog order.
    std::vector<HostedModulationParameterInfo> getVisibleParameters() const;
    int getSelectedRow() const { return list.getSelectedRow(); }

    // The keyboard focus into the search field with all its text selected, when the picker still shows.
    void focusSearchField();
    // After the current message, focusSearchField on the picker if it still exists.
    static void focusSearchFieldAsync(HostedParameterPicker* picker);

    // juce::Component
    void paint(juce::Graphics& g) override;
    void resized() override;

    // juce::ListBoxModel
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    juce::String getNameForRow(int row) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void returnKeyPressed(int lastRowSelected) override;

    // juce::KeyListener: the keys typed in the search field, before it handles them.
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;

private:
    void filter();
    void choose(int row);
    void learn();
    void selectRow(int row);

    std::vector<HostedModulationParameterInfo> parameters;
    std::vector<std::size_t> visibleRows;
    juce::String preselectedId;
    std::function<void(const HostedModulationParameterInfo&)> onChoose;
    std::function<void()> onLearn;
    juce::String titleText;
    juce::Font titleFont, nameFont, idFont, searchFont;

    PinnedMenuActionButton learnButton;
    juce::TextEditor searchField;
    juce::ListBox list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HostedParameterPicker)
};

} // namespace velkora
