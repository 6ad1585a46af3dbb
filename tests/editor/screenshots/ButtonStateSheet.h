#pragma once

#include <editor/lookandfeel/LookAndFeel.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace velkora::editortest
{

// Captions, buttons in rows of states (plain, hovered, pressed, focused, disabled), and pictures of the
// focused ones (only one component can hold the focus at a time, so each focused cell is that button's
// picture taken while it held the focus). Panels stand side by side.
class ButtonStateSheet : public juce::Component
{
public:
    using Make = std::function<std::unique_ptr<juce::Button>(LookAndFeel&)>;

    struct Row
    {
        juce::String caption;
        juce::Point<int> size;
        Make make;
    };

    static constexpr int captionWidth = 190, cellWidth = 140, gap = 6, top = 30, panelGap = 30;
    static constexpr int columns = 5;

    explicit ButtonStateSheet(std::vector<std::vector<Row>> panelsToShow);
    ~ButtonStateSheet() override;

    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;

private:
    enum Column
    {
        plain,
        hovered,
        pressed,
        focused,
        disabled
    };

    void applyStates();
    void takeFocusedPictures();

    struct Cell
    {
        std::unique_ptr<juce::Button> button;
        int column;
    };
    struct Caption
    {
        juce::String text;
        juce::Rectangle<int> area;
    };
    struct Picture
    {
        juce::Image image;
        juce::Point<int> at;
    };

    LookAndFeel lookAndFeel;
    std::vector<std::vector<Row>> panels;
    std::vector<Cell> cells;
    std::vector<Caption> captions;
    std::vector<Picture> pictures;
};

} // namespace velkora::editortest
