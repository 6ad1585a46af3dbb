/*
 * Describes the rows of two button sheets and hands them to ButtonStateSheet as two panels each. A
 * row holds a caption, a size and a function that makes one button, which the sheet calls once per
 * state column. The small helpers bind the settings into that function, so every column of a row
 * gets a new button with the same settings.
 */
#include "editor/screenshots/HeaderButtonScenes.h"

#include "editor/screenshots/ButtonStateSheet.h"

#include <editor/buttons/header/HistoryButton.h>
#include <editor/buttons/header/PlayButton.h>
#include <editor/buttons/header/RecordButton.h>
#include <editor/buttons/header/ScaleSelectorButton.h>
#include <editor/buttons/options/SamplePlaybackModeButton.h>
#include <editor/buttons/options/TrackAudioOutputButton.h>
#include <editor/buttons/options/TrackNoteModeButton.h>
#include <editor/buttons/options/TrackStepSpeedButton.h>

#include <optional>
#include <vector>

namespace velkora::editortest
{
namespace
{
using Row = ButtonStateSheet::Row;

// The editor's sizes: PLY and REC at the full header's 44, the history box's 28, the inspector's 74 x 24
// option buttons and 24 x 24 sample mode box.
const juce::Point<int> transportSize{44, 44}, historySize{28, 28}, optionSize{74, 24}, sampleModeSize{24, 24};

// For button types with a default constructor. The configure function is copied into the row,
// because the sheet calls it after this function has returned; it must therefore capture by value,
// as the callers below do.
template <typename ButtonType, typename Configure>
Row row(const juce::String& caption, juce::Point<int> size, Configure configure)
{
    return {caption, size,
            [configure](LookAndFeel&)
            {
                auto button = std::make_unique<ButtonType>();
                configure(*button);
                return std::unique_ptr<juce::Button>(std::move(button));
            }};
}

// With pending set, the playing flag tells which change is waiting: true and true is a pending
// start, false and true a pending stop. The blinkOn flag picks the phase to show, so no timer is
// involved.
Row playRow(const juce::String& caption, bool playing, bool pending, bool blinkOn)
{
    return row<PlayButton>(caption, transportSize,
                           [=](PlayButton& b) { b.setPlayState(playing, pending, blinkOn); });
}

Row recordRow(const juce::String& caption, int mode, bool blinkOn)
{
    return row<RecordButton>(caption, transportSize,
                             [=](RecordButton& b) { b.setRecordState(mode, blinkOn); });
}

// Built without row() because HistoryButton takes constructor arguments. Kind 0 is undo, and any
// other kind gets the redo text.
Row historyRow(const juce::String& caption, int kind)
{
    return {caption, historySize,
            [=](LookAndFeel&)
            {
                return std::unique_ptr<juce::Button>(
                    new HistoryButton(kind, kind == 0 ? "Undo Velkora edit" : "Redo Velkora edit"));
            }};
}

// The button is constructed with the sheet's own look and feel, which is why make takes one as its
// argument. An empty scale gives the row without a selection.
Row scaleRow(const juce::String& caption, std::optional<ScaleSelection> scale)
{
    return {caption,
            {100, 18},
            [=](LookAndFeel& lookAndFeel)
            {
                auto button = std::make_unique<ScaleSelectorButton>(lookAndFeel);
                button->setScale(scale);
                return std::unique_ptr<juce::Button>(std::move(button));
            }};
}

// The overridden and mixed flags are independent, so a row can show both at once.
Row sampleModeRow(const juce::String& caption, SamplePlaybackMode mode, bool overridden, bool mixed)
{
    return row<SamplePlaybackModeButton>(caption, sampleModeSize,
                                         [=](SamplePlaybackModeButton& b)
                                         { b.setModeState(mode, overridden, mixed); });
}

Row noteModeRow(const juce::String& caption, NotePlaybackMode mode, bool sampleTrack)
{
    return row<TrackNoteModeButton>(caption, optionSize,
                                    [=](TrackNoteModeButton& b) { b.setNoteMode(mode, sampleTrack); });
}
} // namespace

std::unique_ptr<juce::Component> makeTransportButtonSheet()
{
    // Twelve rows of 44 + 2 * 6 = 56 pixels end at 30 + 672 = 702. This panel sets the sheet's
    // height, since the four rows beside it end at 170. Modes 2 and 3 and the pending PLY states
    // appear once per blink phase.
    std::vector<Row> transport{
        playRow("PLY lit (playing)", true, false, true),
        playRow("PLY unlit (stopped)", false, false, true),
        playRow("PLY pending start, on phase", true, true, true),
        playRow("PLY pending start, off phase", true, true, false),
        playRow("PLY pending stop, on phase", false, true, true),
        playRow("PLY pending stop, off phase", false, true, false),
        recordRow("REC mode 0 (off)", 0, true),
        recordRow("REC mode 1 (armed)", 1, false),
        recordRow("REC mode 2, on phase", 2, true),
        recordRow("REC mode 2, off phase", 2, false),
        recordRow("REC mode 3 (STP), on phase", 3, true),
        recordRow("REC mode 3 (STP), off phase", 3, false),
    };
    // The scale's root 6 counts semitones up from C, which gives the F# of the caption.
    std::vector<Row> global{
        historyRow("undo", 0),
        historyRow("redo", 1),
        scaleRow("scale, none", std::nullopt),
        scaleRow("scale, F# minor pentatonic", ScaleSelection{6, ScaleFamily::minorPentatonic}),
    };
    return std::make_unique<ButtonStateSheet>(std::vector<std::vector<Row>>{transport, global});
}

std::unique_ptr<juce::Component> makeOptionButtonSheet()
{
    // The second argument of setOutput tells whether the bus is available. The three speed rows
    // start from the same default button: the first leaves it alone, the second changes only the
    // effective speed and the third only the modulation state.
    std::vector<Row> textButtons{
        row<TrackAudioOutputButton>("output MAIN", optionSize,
                                    [](TrackAudioOutputButton& b) { b.setOutput(0, true); }),
        row<TrackAudioOutputButton>("output 3, unavailable", optionSize,
                                    [](TrackAudioOutputButton& b) { b.setOutput(3, false); }),
        row<TrackStepSpeedButton>("speed 1/16", optionSize, [](TrackStepSpeedButton&) {}),
        row<TrackStepSpeedButton>("speed 1/16, modulated to 1/8", optionSize,
                                  [](TrackStepSpeedButton& b) { b.setEffectiveSpeed(StepSpeed::n1_8); }),
        row<TrackStepSpeedButton>("speed 1/16, route assigned", optionSize,
                                  [](TrackStepSpeedButton& b) { b.setModulationState(1); }),
        noteModeRow("note mode RETRIG", NotePlaybackMode::retrig, false),
        noteModeRow("note mode TIE", NotePlaybackMode::tie, false),
        noteModeRow("note mode SLIDE", NotePlaybackMode::slide, false),
    };
    std::vector<Row> sampleModes;
    // Each pass adds the same five rows, first plain and then overridden, which makes ten. At 24 +
    // 12 = 36 pixels each they end at 30 + 360 = 390, below the eight rows of the other panel,
    // which end at 318.
    for (const bool overridden : {false, true})
    {
        // Must be a juce::String, because the captions below join it to a literal with +.
        const juce::String suffix = overridden ? ", overridden" : "";
        sampleModes.push_back(
            sampleModeRow("ONE SHOT" + suffix, SamplePlaybackMode::oneShot, overridden, false));
        sampleModes.push_back(sampleModeRow("GATE" + suffix, SamplePlaybackMode::gate, overridden, false));
        sampleModes.push_back(
            sampleModeRow("LOOP FORWARD" + suffix, SamplePlaybackMode::loopForward, overridden, false));
        sampleModes.push_back(sampleModeRow("LOOP FWD & BACKWARD" + suffix, SamplePlaybackMode::loopPingPong,
                                            overridden, false));
        // Differs from the ONE SHOT row only in its mixed flag.
        sampleModes.push_back(sampleModeRow("mixed" + suffix, SamplePlaybackMode::oneShot, overridden, true));
    }
    return std::make_unique<ButtonStateSheet>(std::vector<std::vector<Row>>{textButtons, sampleModes});
}

} // namespace velkora::editortest
