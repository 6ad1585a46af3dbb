// The editor header as the user meets it: its controls' names, texts and help, the global knobs opened
// at the host's values, the tempo label following the host and the scale button following the project.
#include "editor/harness/ComponentSearch.h"
#include "editor/harness/TestWindows.h"

#include <editor/buttons/header/ScaleSelectorButton.h>
#include <editor/menus/MenuBuilders.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// A host that reports a tempo, or none.
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    // Empty means that the host reports no tempo.
    std::optional<double> bpm;

    // A position is returned in every case. Without a tempo only its bpm field stays unset, which
    // differs from a host that has no position at all.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm(*bpm);
        return info;
    }
};

// The processor learns the host's tempo while it processes audio, so one block is enough to hand
// over a new one.
void runOneBlock(PluginProcessor& processor, TempoPlayHead& host)
{
    processor.setPlayHead(&host);
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    // The play head belongs to the test and may be gone before the processor, so it is attached
    // for this one block only.
    processor.setPlayHead(nullptr);
}
} // namespace

TEST(EditorHeader, ControlsCarryTheirNamesTextsAndHelp)
{
    EditorWindow window;
    auto& editor = window.editor();

    struct Case
    {
        const char* id;
        const char* text; // a label's or text button's text; "" for a drawn button
        // An empty title is not compared, unlike an empty tooltip, which says that the control
        // must have none.
        const char* title;
        const char* tooltip;
        bool visible;
    };
    const Case cases[] = {
        {"title-brand-name", "VELKORA", "", "", true},
        {"title-brand-accent", "// DEREVOVAD", "", "", true},
        {"transport-bpm", "-- BPM", "", "", true},
        {"modulation-matrix-toggle", "MOD", "MOD MATRIX", "Open or close the modulation matrix", true},
        {"editor-help-toggle", "HELP", "HELP", "", true},
        {"editor-play-mode", "SNC", "PLAY MODE: SYNC", "SYNC - PLAY follows the DAW position; click for TRIGGER",
         true},
        {"editor-record-skip", "SKP", "SKIP", "SKIP - rest: move the step recorder cursor one step on", false},
        {"editor-play", "", "", "PLAY - on: the sequencer plays with the DAW; a change waits for the next bar line",
         true},
        {"history-undo", "", "Undo Velkora edit", "Undo last Velkora edit", true},
        {"history-redo", "", "Redo Velkora edit", "Redo last Velkora edit", true},
        {"modulation-source-label-3", "M3", "", "", true},
        {"modulation-source-3", "", "MOD 3", "MOD 3 - automate from the DAW; double-click to reset", true},
        {"output-label", "OUTPUT", "", "", true},
        {"output", "", "OUTPUT", "Master output level - double-click to reset to 0 dB", true},
        {"global-scale", "SCALE", "Global scale: SCALE", "Choose global scale; current: SCALE", true},
    };
    // The text is compared only for labels and text buttons. Controls that are neither, such as
    // the knobs, are checked by title, tooltip and visibility.
    for (const auto& c : cases)
    {
        auto* component = findById(editor, c.id);
        ASSERT_NE(component, nullptr) << c.id;
        if (auto* label = dynamic_cast<juce::Label*>(component))
            EXPECT_EQ(label->getText(), c.text) << c.id;
        else if (auto* button = dynamic_cast<juce::TextButton*>(component))
            EXPECT_EQ(button->getButtonText(), c.text) << c.id;
        if (juce::String(c.title).isNotEmpty())
            EXPECT_EQ(component->getTitle(), c.title) << c.id;
        if (auto* tip = dynamic_cast<juce::SettableTooltipClient*>(component))
            EXPECT_EQ(tip->getTooltip(), c.tooltip) << c.id;
        // This is the component's own visibility flag, so it can be read without asking whether
        // its window is showing.
        EXPECT_EQ(component->isVisible(), c.visible) << c.id;
    }

    // The title's font and colours, and a tempo label that lets clicks through.
    auto* title = findById<juce::Label>(editor, "title-brand-name");
    EXPECT_FLOAT_EQ(title->getFont().getHeight(), 19.0f);
    EXPECT_FLOAT_EQ(title->getFont().getExtraKerningFactor(), 0.03f);
    EXPECT_EQ(title->findColour(juce::Label::textColourId).getARGB(), 0xfff2f2f2u);
    auto* bpm = findById<juce::Label>(editor, "transport-bpm");
    EXPECT_FLOAT_EQ(bpm->getFont().getHeight(), 12.0f);
    EXPECT_EQ(bpm->findColour(juce::Label::textColourId).getARGB(), 0xffffd60au);
    // Both start as true so that the two false results must have been written by the call.
    bool clicksSelf = true, clicksChildren = true;
    bpm->getInterceptsMouseClicks(clicksSelf, clicksChildren);
    EXPECT_FALSE(clicksSelf);
    EXPECT_FALSE(clicksChildren);

    // Buttons a click does not focus; HELP toggles itself, the MOD MATRIX toggle is set by the editor.
    auto* help = findById<juce::Button>(editor, "editor-help-toggle");
    auto* toggle = findById<juce::Button>(editor, "modulation-matrix-toggle");
    EXPECT_TRUE(help->getClickingTogglesState());
    EXPECT_FALSE(toggle->getClickingTogglesState());
    EXPECT_FALSE(help->getMouseClickGrabsKeyboardFocus());
    EXPECT_FALSE(toggle->getMouseClickGrabsKeyboardFocus());
}

// The values are set before any editor exists, so the knobs have to read them while they are
// built. No tick or change message has told them.
TEST(EditorHeader, GlobalKnobsOpenAtTheHostsValuesAndResetOnAPlainDoubleClick)
{
    auto processor = makeProcessor({});
    auto& parameters = processor->getHostParameters();
    // The MOD parameter takes a normalised value, here equal to the knob's own range of 0 to 1.
    // The output parameter is assigned in decibels.
    parameters.modulationSources[2]->setValueNotifyingHost(0.25f);
    *parameters.outputGain = -12.0f;

    std::unique_ptr<PluginEditor> editor(dynamic_cast<PluginEditor*>(processor->createEditorIfNeeded()));
    ASSERT_NE(editor, nullptr);
    auto* mod3 = findById<juce::Slider>(*editor, "modulation-source-3");
    auto* mod4 = findById<juce::Slider>(*editor, "modulation-source-4");
    auto* output = findById<juce::Slider>(*editor, "output");
    ASSERT_NE(mod3, nullptr);
    EXPECT_DOUBLE_EQ(mod3->getValue(), 0.25);
    // An untouched neighbour shows that the value went to the third knob alone.
    EXPECT_DOUBLE_EQ(mod4->getValue(), 0.0);
    EXPECT_NEAR(output->getValue(), -12.0, 1e-6);

    // Ranges, -12 dB at the middle of the output knob's travel, and the reset on a double-click alone.
    EXPECT_DOUBLE_EQ(mod3->getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(mod3->getMaximum(), 1.0);
    EXPECT_DOUBLE_EQ(mod3->getInterval(), 0.001);
    EXPECT_DOUBLE_EQ(output->getMinimum(), -60.0);
    EXPECT_DOUBLE_EQ(output->getMaximum(), 0.0);
    EXPECT_DOUBLE_EQ(output->getInterval(), 0.1);
    // The travel is skewed towards the loud end: a linear knob from -60 to 0 would have -30 in the
    // middle.
    EXPECT_NEAR(output->proportionOfLengthToValue(0.5), -12.0, 1e-9);
    for (auto* knob : {mod3, output})
    {
        EXPECT_TRUE(knob->isDoubleClickReturnEnabled());
        // For MOD 0 is no modulation, for OUTPUT it is 0 dB, the top of its range.
        EXPECT_DOUBLE_EQ(knob->getDoubleClickReturnValue(), 0.0);
    }
    EXPECT_EQ(output->getTextFromValue(-12.0), "-12.0 dB");
    EXPECT_EQ(output->getTextFromValue(-60.0), "-INF");
    EXPECT_EQ(mod3->getTextFromValue(0.125), "12.5%");

    // The processor keeps a pointer to its active editor and must be told before the editor is
    // deleted. The editor goes first, while the processor it refers to is still alive.
    processor->editorBeingDeleted(editor.get());
    editor.reset();
}

// The number is rounded to two decimals before the zeros are trimmed: 99.999 becomes 100.00 and
// then 100, while 140.25 keeps both digits. Zero, negative, infinite and not-a-number tempos read
// the same as no tempo.
TEST(EditorHeader, TempoTextTrimsTrailingZerosAndShowsDashesWithoutAUsableTempo)
{
    struct Case
    {
        std::optional<double> tempo;
        const char* text;
    };
    for (const auto& c : {Case{120.0, "120 BPM"}, Case{120.5, "120.5 BPM"}, Case{99.999, "100 BPM"},
                          Case{140.25, "140.25 BPM"}, Case{0.0, "-- BPM"}, Case{-5.0, "-- BPM"},
                          Case{std::numeric_limits<double>::quiet_NaN(), "-- BPM"},
                          Case{std::numeric_limits<double>::infinity(), "-- BPM"}, Case{std::nullopt, "-- BPM"}})
        EXPECT_EQ(PluginEditor::formatBpmText(c.tempo), c.text) << (c.tempo ? *c.tempo : -1.0);
}

// The tempo takes two steps, from the play head into the processor during a block and from there
// to the label at a tick. Both are run for every case.
TEST(EditorHeader, TheTempoLabelFollowsTheHostsTempoOnTheNextTick)
{
    EditorWindow window;
    auto* label = findById<juce::Label>(window.editor(), "transport-bpm");
    ASSERT_NE(label, nullptr);
    TempoPlayHead host;

    struct Case
    {
        std::optional<double> bpm;
        // The tempo in thousandths, so 120.5 becomes 120500. 0 stands for no tempo.
        int milliBpm;
        const char* text;
    };
    for (const auto& c : {Case{120.0, 120000, "120 BPM"}, Case{120.5, 120500, "120.5 BPM"},
                          Case{120.001, 120001, "120 BPM"}, Case{std::nullopt, 0, "-- BPM"}})
    {
        host.bpm = c.bpm;
        runOneBlock(window.processor(), host);
        // Checked before the label, so a failure tells whether the tempo was lost in the processor
        // or on its way to the text.
        ASSERT_EQ(window.processor().getHostTempoMilliBpm(), c.milliBpm);
        // A label that a different key rewrites shows it at once; 120.001 rewrites "120 BPM" with itself.
        label->setText("stale", juce::dontSendNotification);
        window.tick();
        EXPECT_EQ(label->getText(), c.text) << c.milliBpm;
    }
    // The same key again leaves the label alone.
    label->setText("untouched", juce::dontSendNotification);
    window.tick();
    EXPECT_EQ(label->getText(), "untouched");
}

// The index is written straight into the processor, without a menu or an undo step, so only the
// tick can bring it to the button.
TEST(EditorHeader, TheScaleButtonShowsTheProjectsScaleAndIsLaidOutAtItsNewWidth)
{
    EditorWindow window;
    auto& editor = window.editor();
    auto* button = findById<ScaleSelectorButton>(editor, "global-scale");
    ASSERT_NE(button, nullptr);

    struct Case
    {
        int stored;
        std::optional<ScaleSelection> shown;
    };
    // Root 11 of family 15 is 15 * 12 + 11 + 1 = 192, the highest index that names a scale.
    const auto last = ScaleSelection{11, static_cast<ScaleFamily>(15)};
    // An index above 0 is read as (index - 1) split by 12: for 14 that is 13, family 1 and root 1.
    // 193 would be family 16, which does not exist, so it shows the same as 0. The cases without a
    // scale stand between the others, so a text left over from the previous case would be noticed.
    for (const auto& c : {Case{1, ScaleSelection{0, ScaleFamily::major}}, Case{0, std::nullopt}, Case{192, last},
                          Case{193, std::nullopt}, Case{14, ScaleSelection{1, static_cast<ScaleFamily>(1)}}})
    {
        window.processor().selectedScaleIndex = c.stored;
        window.tick();
        EXPECT_EQ(button->getButtonText(), scaleButtonText(c.shown)) << c.stored;
        EXPECT_EQ(button->hasScaleSelected(), c.shown.has_value()) << c.stored;
        // The width is compared after each change, because the text's length changes with the
        // scale. It is capped at 320 pixels.
        EXPECT_EQ(button->getWidth(), std::min(320, button->preferredWidth())) << c.stored;
    }
}
