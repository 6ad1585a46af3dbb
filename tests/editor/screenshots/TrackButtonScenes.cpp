#include "editor/screenshots/TrackButtonScenes.h"

#include <editor/buttons/TrackIconButton.h>
#include <editor/buttons/TrackMixButton.h>
#include <editor/buttons/TrackMutationButton.h>
#include <editor/buttons/TrackNumberButton.h>
#include <editor/buttons/TrackPageButton.h>
#include <editor/buttons/TrackPageFollowButton.h>
#include <editor/buttons/TrackPatternFillButton.h>
#include <editor/buttons/TrackPatternShiftButton.h>
#include <editor/buttons/TrackPlaybackModeButton.h>
#include <editor/buttons/TrackPluginButton.h>
#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/stepgrid/DerevovadStepButton.h>

#include <array>

#include <functional>
#include <vector>

namespace velkora::editortest
{
namespace
{
// Captions, buttons in rows of states, and pictures of the focused ones (only one component can hold the
// focus at a time, so each focused cell is that button's picture taken while it held the focus).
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

    explicit ButtonStateSheet(std::vector<std::vector<Row>> panelsToShow) : panels(std::move(panelsToShow))
    {
        setLookAndFeel(&lookAndFeel);
        int width = 0, height = 0;
        for (size_t panel = 0; panel < panels.size(); ++panel)
        {
            const int x0 = static_cast<int>(panel) * (captionWidth + columns * cellWidth + panelGap);
            int y = top;
            for (const auto& row : panels[panel])
            {
                const int rowHeight = row.size.y + 2 * gap;
                for (int column = 0; column < columns; ++column)
                {
                    auto button = row.make(lookAndFeel);
                    const juce::Rectangle<int> cell(x0 + captionWidth + column * cellWidth, y, cellWidth, rowHeight);
                    button->setBounds(
                        juce::Rectangle<int>(row.size.x, row.size.y).withCentre(cell.getCentre()));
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

    ~ButtonStateSheet() override
    {
        cells.clear();
        setLookAndFeel(nullptr);
    }

    void parentHierarchyChanged() override
    {
        // Focus can only go to a component on screen.
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<ButtonStateSheet>(this)]
                                        {
                                            if (safe != nullptr && safe->isShowing())
                                                safe->takeFocusedPictures();
                                        });
    }

    void paint(juce::Graphics& g) override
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

private:
    enum Column
    {
        plain,
        hovered,
        pressed,
        focused,
        disabled
    };

    void applyStates()
    {
        for (auto& cell : cells)
        {
            cell.button->setEnabled(cell.column != disabled);
            cell.button->setState(cell.column == hovered   ? juce::Button::buttonOver
                                  : cell.column == pressed ? juce::Button::buttonDown
                                                           : juce::Button::buttonNormal);
        }
    }

    void takeFocusedPictures()
    {
        for (auto& cell : cells)
            if (cell.column == focused && cell.button->isVisible())
            {
                cell.button->grabKeyboardFocus();
                pictures.push_back({cell.button->createComponentSnapshot(cell.button->getLocalBounds(), true, 1.0f),
                                    cell.button->getPosition()});
                cell.button->setVisible(false);
            }
        juce::Component::unfocusAllComponents();
        applyStates(); // focus changes reset a button's state from the mouse
        repaint();
    }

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

using Row = ButtonStateSheet::Row;
const juce::Point<int> square{24, 24};

template <typename Configure> Row numberRow(const juce::String& caption, Configure configure)
{
    return {caption, {40, 58}, [configure](LookAndFeel& lookAndFeel)
            {
                auto button = std::make_unique<TrackNumberButton>(7, lookAndFeel);
                configure(*button);
                return std::unique_ptr<juce::Button>(std::move(button));
            }};
}

Row sourceRow(const juce::String& caption, const juce::String& text)
{
    return {caption, {120, 24}, [text](LookAndFeel& lookAndFeel)
            {
                auto button = std::make_unique<TrackPluginButton>(7, lookAndFeel);
                button->setSourceText(text);
                return std::unique_ptr<juce::Button>(std::move(button));
            }};
}

Row pageRow(const juce::String& caption, bool shown, bool playing, bool beyond)
{
    return {caption, square, [=](LookAndFeel& lookAndFeel)
            {
                auto button = std::make_unique<TrackPageButton>(7, 2, lookAndFeel);
                button->setPageState(shown, playing, beyond);
                return std::unique_ptr<juce::Button>(std::move(button));
            }};
}

Row mixRow(const juce::String& caption, const juce::String& text, juce::Colour colour, bool on)
{
    return {caption, square, [=](LookAndFeel&)
            {
                auto button = std::make_unique<TrackMixButton>(text, caption, colour);
                button->setActive(on);
                return std::unique_ptr<juce::Button>(std::move(button));
            }};
}

Row followRow(const juce::String& caption, bool on)
{
    return {caption, square, [=](LookAndFeel&)
            {
                auto button = std::make_unique<TrackPageFollowButton>(7);
                button->setFollowing(on);
                return std::unique_ptr<juce::Button>(std::move(button));
            }};
}

template <typename ButtonType, typename... Args> Row simpleRow(const juce::String& caption, juce::Point<int> size,
                                                               Args... args)
{
    return {caption, size, [=](LookAndFeel&) { return std::unique_ptr<juce::Button>(new ButtonType(args...)); }};
}

Row orderRow(const juce::String& caption, PlaybackMode mode)
{
    return {caption, square, [=](LookAndFeel&)
            {
                auto button = std::make_unique<TrackPlaybackModeButton>(7);
                button->setPlaybackMode(mode);
                return std::unique_ptr<juce::Button>(std::move(button));
            }};
}
} // namespace

std::unique_ptr<juce::Component> makeTrackHeaderButtonSheet()
{
    std::vector<Row> first{
        numberRow("number", [](TrackNumberButton&) {}),
        numberRow("number, track selected", [](TrackNumberButton& b) { b.setSelectionState(true, false); }),
        numberRow("number, track level", [](TrackNumberButton& b) { b.setSelectionState(true, true); }),
        numberRow("number, latency dot", [](TrackNumberButton& b) { b.setLatencyNotice(true); }),
        sourceRow("source", "kick 01.wav"),
        sourceRow("source, long name", "a very long sample name that cannot fit.wav"),
        sourceRow("source, none", {}),
        simpleRow<TrackIconButton>("open editor", square, 0, juce::String("Open editor")),
        simpleRow<TrackIconButton>("previous sample", square, 1, juce::String("Previous sample")),
        simpleRow<TrackIconButton>("next sample", square, 2, juce::String("Next sample")),
    };
    std::vector<Row> second{
        pageRow("page 3", false, false, false),
        pageRow("page 3, shown", true, false, false),
        pageRow("page 3, playing", false, true, false),
        pageRow("page 3, beyond TR LENGTH", false, false, true),
        pageRow("page 3, shown and beyond", true, false, true),
        pageRow("page 3, shown and playing", true, true, false),
        followRow("follow, off", false),
        followRow("follow, on", true),
        mixRow("solo, off", "S", LookAndFeel::soloColour(), false),
        mixRow("solo, on", "S", LookAndFeel::soloColour(), true),
        mixRow("mute, on", "M", LookAndFeel::muteColour(), true),
    };
    std::vector<Row> third{
        simpleRow<TrackMutationButton>("insert", square, 0, juce::String("Insert")),
        simpleRow<TrackMutationButton>("remove", square, 1, juce::String("Remove")),
        simpleRow<TrackMutationButton>("duplicate", square, 2, juce::String("Duplicate")),
        orderRow("order: forward", PlaybackMode::forward),
        orderRow("order: backward", PlaybackMode::reverse),
        orderRow("order: random", PlaybackMode::random),
        orderRow("order: random fixed", PlaybackMode::randomFixed),
        simpleRow<TrackPatternShiftButton>("shift left", square, false, 7),
        simpleRow<TrackPatternShiftButton>("shift right", square, true, 7),
        {"fill", {44, 24}, [](LookAndFeel& lookAndFeel)
         { return std::unique_ptr<juce::Button>(new TrackPatternFillButton(7, lookAndFeel)); }},
    };
    return std::make_unique<ButtonStateSheet>(std::vector<std::vector<Row>>{first, second, third});
}

namespace
{
// Step buttons as a row shows them: off and on, on a beat slot, in each surface state, disabled, and one
// holding the keyboard focus with the focus outline.
class StepButtonSheet : public juce::Component
{
public:
    static constexpr int captionWidth = 150, cellWidth = 70, stepWidth = 38, stepHeight = 40, gap = 10, top = 30;

    StepButtonSheet()
    {
        setLookAndFeel(&lookAndFeel);
        for (size_t row = 0; row < rows.size(); ++row)
            for (size_t column = 0; column < columns.size(); ++column)
            {
                auto& button = *buttons.emplace_back(std::make_unique<DerevovadStepButton>());
                button.setToggleState(columns[column].on, juce::dontSendNotification);
                if (columns[column].beat)
                    button.setColour(juce::TextButton::buttonColourId, LookAndFeel::beatStepColour());
                button.setEnabled(rows[row].enabled);
                button.getProperties().set(velkoraShowButtonFocusOutline, true);
                button.setBounds(captionWidth + static_cast<int>(column) * cellWidth + (cellWidth - stepWidth) / 2,
                                 top + static_cast<int>(row) * (stepHeight + gap), stepWidth, stepHeight);
                addAndMakeVisible(button);
            }
        const int y = top + static_cast<int>(rows.size()) * (stepHeight + gap);
        focused.setToggleState(true, juce::dontSendNotification);
        focused.getProperties().set(velkoraShowButtonFocusOutline, true);
        focused.setBounds(captionWidth + (cellWidth - stepWidth) / 2, y, stepWidth, stepHeight);
        addAndMakeVisible(focused);
        setSize(captionWidth + static_cast<int>(columns.size()) * cellWidth + 12, y + stepHeight + 20);
        applyStates();
    }

    ~StepButtonSheet() override
    {
        buttons.clear();
        removeChildComponent(&focused);
        setLookAndFeel(nullptr);
    }

    void parentHierarchyChanged() override
    {
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<StepButtonSheet>(this)]
                                        {
                                            if (safe == nullptr || !safe->isShowing())
                                                return;
                                            safe->focused.grabKeyboardFocus();
                                            safe->applyStates();
                                        });
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(LookAndFeel::backgroundColour());
        g.setFont(lookAndFeel.makeFont(11.0f, 0.0f));
        g.setColour(LookAndFeel::dimTextColour());
        for (size_t column = 0; column < columns.size(); ++column)
            g.drawFittedText(columns[column].caption,
                             {captionWidth + static_cast<int>(column) * cellWidth, 8, cellWidth, 16},
                             juce::Justification::centred, 1);
        for (size_t row = 0; row < rows.size(); ++row)
            g.drawFittedText(rows[row].caption,
                             {8, top + static_cast<int>(row) * (stepHeight + gap), captionWidth - 16, stepHeight},
                             juce::Justification::centredLeft, 1);
        g.drawFittedText("focused, on",
                         {8, top + static_cast<int>(rows.size()) * (stepHeight + gap), captionWidth - 16, stepHeight},
                         juce::Justification::centredLeft, 1);
    }

private:
    void applyStates()
    {
        size_t index = 0;
        for (size_t row = 0; row < rows.size(); ++row)
            for (size_t column = 0; column < columns.size(); ++column)
                buttons[index++]->setState(rows[row].state);
    }

    struct Row
    {
        const char* caption;
        juce::Button::ButtonState state;
        bool enabled;
    };
    struct Column
    {
        const char* caption;
        bool on, beat;
    };
    const std::array<Row, 4> rows{{{"plain", juce::Button::buttonNormal, true},
                                   {"hovered", juce::Button::buttonOver, true},
                                   {"pressed", juce::Button::buttonDown, true},
                                   {"disabled", juce::Button::buttonNormal, false}}};
    const std::array<Column, 4> columns{{{"off", false, false},
                                         {"on", true, false},
                                         {"beat, off", false, true},
                                         {"beat, on", true, true}}};

    LookAndFeel lookAndFeel;
    std::vector<std::unique_ptr<DerevovadStepButton>> buttons;
    DerevovadStepButton focused;
};
} // namespace

std::unique_ptr<juce::Component> makeStepButtonSheet()
{
    return std::make_unique<StepButtonSheet>();
}

} // namespace velkora::editortest
