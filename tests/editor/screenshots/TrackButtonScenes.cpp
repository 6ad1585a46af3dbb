/*
 * Builds two sheets that show buttons of the track rows side by side in their various states. For
 * the track header, small helpers turn a caption and a state into a Row whose factory creates the
 * button later, and ButtonStateSheet gets the rows in three groups. The step buttons have a
 * component of their own, which lays out a grid of surface states against on, off and beat. It
 * applies the surface states again once it is on screen, where it also gives one extra button the
 * keyboard focus.
 */
#include "editor/screenshots/TrackButtonScenes.h"

#include "editor/screenshots/ButtonStateSheet.h"

#include <editor/buttons/trackheader/TrackIconButton.h>
#include <editor/buttons/trackheader/TrackMixButton.h>
#include <editor/buttons/trackheader/TrackMutationButton.h>
#include <editor/buttons/trackheader/TrackNumberButton.h>
#include <editor/buttons/trackheader/TrackPageButton.h>
#include <editor/buttons/trackheader/TrackPageFollowButton.h>
#include <editor/buttons/trackheader/TrackPatternFillButton.h>
#include <editor/buttons/trackheader/TrackPatternShiftButton.h>
#include <editor/buttons/trackheader/TrackPlaybackModeButton.h>
#include <editor/buttons/trackheader/TrackPluginButton.h>
#include <editor/lookandfeel/LookAndFeel.h>
#include <editor/stepgrid/DerevovadStepButton.h>

#include <array>

#include <functional>
#include <vector>

namespace velkora::editortest
{
namespace
{
using Row = ButtonStateSheet::Row;
// The size shared by the rows of small buttons; number, source and fill rows state their own.
const juce::Point<int> square{24, 24};

// Takes any callable that accepts a TrackNumberButton&. It is copied into the factory, which runs
// after this function has returned, and is called there as const, so a mutable lambda would not
// compile.
template <typename Configure> Row numberRow(const juce::String& caption, Configure configure)
{
    return {caption, {40, 58}, [configure](LookAndFeel& lookAndFeel)
            {
                auto button = std::make_unique<TrackNumberButton>(7, lookAndFeel);
                configure(*button);
                // Handed over as juce::Button, the type the factories have in common.
                return std::unique_ptr<juce::Button>(std::move(button));
            }};
}

Row sourceRow(const juce::String& caption, const juce::String& text)
{
    // The text is captured by value because the factory outlives the reference passed in.
    return {caption, {120, 24}, [text](LookAndFeel& lookAndFeel)
            {
                auto button = std::make_unique<TrackPluginButton>(7, lookAndFeel);
                button->setSourceText(text);
                return std::unique_ptr<juce::Button>(std::move(button));
            }};
}

// The button is made with page index 2, which counts from zero and so matches the "page 3"
// captions. The three flags are independent and can be combined.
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
                // The caption is used twice, as the label on the sheet and as an argument of the
                // button, so rewording it changes both.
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

// For buttons whose look is settled by their constructor arguments. With ButtonType
// TrackIconButton and the arguments 2 and "Next sample", the factory creates TrackIconButton(2,
// "Next sample"). The arguments are stored as copies, and the sheet's LookAndFeel is not passed
// on, so a button that needs one cannot use this.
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
    // Six of the eight combinations of shown, playing and beyond appear here; the two left out are
    // those where a page is both playing and beyond the length.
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
    // The fill row is written out by hand because its button needs the LookAndFeel, which
    // simpleRow does not hand over.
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
    // The three vectors stay separate groups in the sheet, which receives copies of them.
    return std::make_unique<ButtonStateSheet>(std::vector<std::vector<Row>>{first, second, third});
}

namespace
{
// Step buttons as a row shows them: off and on, on a beat slot, in each surface state, disabled, and one
// holding the keyboard focus with the focus outline.
class StepButtonSheet : public juce::Component
{
public:
    // Shared by the constructor and paint, so buttons and captions stay aligned when a value
    // changes. With these numbers the button in row 2, column 1 sits at x = 150 + 70 + 16 = 236
    // and y = 30 + 2 * 50 = 130.
    static constexpr int captionWidth = 150, cellWidth = 70, stepWidth = 38, stepHeight = 40, gap = 10, top = 30;

    StepButtonSheet()
    {
        setLookAndFeel(&lookAndFeel);
        for (size_t row = 0; row < rows.size(); ++row)
            for (size_t column = 0; column < columns.size(); ++column)
            {
                // Buttons are added row by row, so row r, column c has index r * 4 + c.
                // applyStates walks the vector in the same order, and the two loops must keep
                // matching.
                auto& button = *buttons.emplace_back(std::make_unique<DerevovadStepButton>());
                button.setToggleState(columns[column].on, juce::dontSendNotification);
                if (columns[column].beat)
                    button.setColour(juce::TextButton::buttonColourId, LookAndFeel::beatStepColour());
                // Enabling or disabling comes before applyStates, because juce::Button works out
                // its state afresh when this changes.
                button.setEnabled(rows[row].enabled);
                button.getProperties().set(velkoraShowButtonFocusOutline, true);
                button.setBounds(captionWidth + static_cast<int>(column) * cellWidth + (cellWidth - stepWidth) / 2,
                                 top + static_cast<int>(row) * (stepHeight + gap), stepWidth, stepHeight);
                addAndMakeVisible(button);
            }
        // The focused button has a line of its own below the grid: 30 + 4 * 50 = 230. The sheet
        // then becomes 150 + 4 * 70 + 12 = 442 wide and 230 + 40 + 20 = 290 high.
        const int y = top + static_cast<int>(rows.size()) * (stepHeight + gap);
        focused.setToggleState(true, juce::dontSendNotification);
        focused.getProperties().set(velkoraShowButtonFocusOutline, true);
        focused.setBounds(captionWidth + (cellWidth - stepWidth) / 2, y, stepWidth, stepHeight);
        addAndMakeVisible(focused);
        setSize(captionWidth + static_cast<int>(columns.size()) * cellWidth + 12, y + stepHeight + 20);
        applyStates();
    }

    // The children are taken out while the sheet is still whole. The look and feel must be unset
    // here because it is a member, destroyed before the juce::Component base that would otherwise
    // still refer to it.
    ~StepButtonSheet() override
    {
        buttons.clear();
        removeChildComponent(&focused);
        setLookAndFeel(nullptr);
    }

    void parentHierarchyChanged() override
    {
        // The hierarchy can change before the sheet is on screen, and a component has to be
        // showing to take the keyboard focus, so the work is posted as a message. The SafePointer
        // turns null if the sheet is deleted before that message runs.
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<StepButtonSheet>(this)]
                                        {
                                            // Nothing is lost by returning while the sheet is
                                            // hidden, as long as a later change of parents posts a
                                            // new message.
                                            if (safe == nullptr || !safe->isShowing())
                                                return;
                                            safe->focused.grabKeyboardFocus();
                                            // Set again after showing, since JUCE's own updates
                                            // can replace a state forced on a button with one
                                            // taken from the mouse.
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
        // Each caption gets the height of its button row and is centred vertically, so it lines up
        // with the buttons beside it.
        for (size_t row = 0; row < rows.size(); ++row)
            g.drawFittedText(rows[row].caption,
                             {8, top + static_cast<int>(row) * (stepHeight + gap), captionWidth - 16, stepHeight},
                             juce::Justification::centredLeft, 1);
        g.drawFittedText("focused, on",
                         {8, top + static_cast<int>(rows.size()) * (stepHeight + gap), captionWidth - 16, stepHeight},
                         juce::Justification::centredLeft, 1);
    }

private:
    // Leaves out the focused button, which is not in the vector and keeps the state JUCE gives it.
    void applyStates()
    {
        size_t index = 0;
        for (size_t row = 0; row < rows.size(); ++row)
            for (size_t column = 0; column < columns.size(); ++column)
                buttons[index++]->setState(rows[row].state);
    }

    // Within this class the name Row means this struct and hides the alias for
    // ButtonStateSheet::Row used above.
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
    // The disabled row uses the normal state and differs from "plain" in the enabled flag alone.
    // The size is part of the type, so a fifth entry needs the 4 changed too; layout, painting and
    // sheet size follow from size().
    const std::array<Row, 4> rows{{{"plain", juce::Button::buttonNormal, true},
                                   {"hovered", juce::Button::buttonOver, true},
                                   {"pressed", juce::Button::buttonDown, true},
                                   {"disabled", juce::Button::buttonNormal, false}}};
    // Covers the four combinations of on and beat.
    const std::array<Column, 4> columns{{{"off", false, false},
                                         {"on", true, false},
                                         {"beat, off", false, true},
                                         {"beat, on", true, true}}};

    // Declared ahead of the buttons so that it is destroyed after them.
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
