/*
 * Shared set-up for tests that drive the inspector panel and check what it shows. A test fills an
 * InspectorValues, adjusts it through chained calls and hands it to the panel with showIn, which
 * makes one showContent call. PanelFixture puts the panel on a page in a window, finds its
 * children by component ID and sends clicks through the window, while the access struct reads
 * panel fields that the children don't reveal. The values object keeps no link to the panel, so a
 * later change to it shows only after another showIn.
 */
#pragma once

#include "editor/harness/ComponentSearch.h"
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/inspector/InspectorDisplayPanel.h>
#include <editor/lookandfeel/LookAndFeel.h>

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <stdexcept>

namespace velkora
{

// What the tests read of the panel beyond its children.
struct InspectorDisplayPanelTestAccess
{
    // Returned by value, so a test can keep the number from before an action and compare it with a
    // later read.
    static std::uint64_t selectionRevision(const InspectorDisplayPanel& p) { return p.selectionRevision; }
    static InspectorDisplayPanel::MenuToken noteModeToken(const InspectorDisplayPanel& p)
    {
        return p.noteModeToken;
    }
    static InspectorDisplayPanel::MenuToken stepSpeedToken(const InspectorDisplayPanel& p)
    {
        return p.stepSpeedToken;
    }
    static const InspectorHintCycle& hintCycle(const InspectorDisplayPanel& p) { return p.hintCycle; }
    // Chosen for a non-const panel; it hands out the panel's own cycle, so changes made through it
    // act on the panel.
    static InspectorHintCycle& hintCycle(InspectorDisplayPanel& p) { return p.hintCycle; }
    static bool isContentShown(const InspectorDisplayPanel& p) { return p.contentShown; }
    // A reference into the panel: copy the rectangle to compare it with a later layout, as a held
    // reference follows the change.
    static const juce::Rectangle<int>& divider(const InspectorDisplayPanel& p) { return p.divider; }
    // What the last showContent handed over; meaningful while content is shown.
    static const InspectorDisplayState& shownState(const InspectorDisplayPanel& p) { return p.storedState; }
};

namespace editortest
{

// The forty values of one inspector refresh, with plain defaults: track 1, an instrument track at track
// level, nothing overridden, mixed or modulated.
struct InspectorValues
{
    int track = 0;
    // selectSteps overwrites this; with -1 no step is focused.
    int step = -1;
    int effectiveNote = 60;
    int effectiveLength = 10000;
    int effectiveVelocity = 100;
    int baseNote = 60;
    int baseLength = 10000;
    int effectiveLengthSync = -1;
    int baseLengthSync = -1;
    int effectiveStartSync = -1;
    int baseStartSync = -1;
    double tempo = 120.0;
    SamplePlaybackMode effectiveSamplePlaybackMode = SamplePlaybackMode::oneShot;
    int baseVelocity = 100;
    int effectiveStart = 0;
    int baseStart = 0;
    NotePlaybackMode notePlaybackMode = NotePlaybackMode::retrig;
    StepSpeed baseStepSpeed = StepSpeed::n1_16;
    StepSpeed effectiveStepSpeed = StepSpeed::n1_16;
    int effectiveTrLength = 16;
    int baseTrLength = 16;
    // No override flag is derived from the values: a test that makes an effective value differ
    // from its base must also set the matching flag.
    bool noteOverridden = false;
    bool lengthOverridden = false;
    bool velocityOverridden = false;
    bool startOverridden = false;
    int effectiveLowCut = 20;
    int effectiveHighCut = 20000;
    int baseLowCut = 20;
    int baseHighCut = 20000;
    bool lowCutOverridden = false;
    bool highCutOverridden = false;
    ModulationAccumulator modulation;
    int scale = 0;
    bool sampleTrack = false;
    InspectorSelectionSummary selection;
    InspectorFadeValues fades;
    InspectorFineLengths fineLengths;
    int effectiveProbability = 100;
    int baseProbability = 100;
    bool probabilityOverridden = false;

    // A sample track with its fine lengths: the whole sample plays.
    static InspectorValues sample()
    {
        InspectorValues v;
        v.sampleTrack = true;
        v.fineLengths = {1000000, 1000000};
        // Base and effective stay equal, in keeping with lengthOverridden remaining false.
        v.effectiveLength = v.baseLength = 10000;
        return v;
    }

    // Steps selected (the last one focused).
    InspectorValues& selectSteps(std::initializer_list<int> steps)
    {
        // Starts from an empty selection, so a second call replaces the first instead of adding to
        // it.
        selection.selectedSteps = {};
        for (const int s : steps)
        {
            selection.selectedSteps.add(s);
            // The last listed step wins, not the highest: {5, 2} selects both and leaves step at
            // 2. An empty list clears the selection but keeps the earlier step.
            step = s;
        }
        return *this;
    }

    // Marks one source as routed to a destination; calls add up and can be chained.
    InspectorValues& route(ModulationDestination destination, int source)
    {
        // Sources are bit numbers 0 to 7: routing 0 and then 2 to one destination gives 1 | 4 = 5.
        // Source 8 would shift to 256, which the cast cuts to 0, so nothing would be routed.
        modulation.sourceBits[static_cast<std::size_t>(destination)] |=
            static_cast<std::uint8_t>(1u << source);
        return *this;
    }

    void showIn(InspectorDisplayPanel& panel) const
    {
        // Arguments go by position, and many neighbours share a type, so a swapped pair would
        // still compile. Note that the base step speed precedes the effective one, unlike most
        // pairs here.
        panel.showContent(track, step, effectiveNote, effectiveLength, effectiveVelocity, baseNote,
                          baseLength, effectiveLengthSync, baseLengthSync, effectiveStartSync, baseStartSync,
                          tempo, effectiveSamplePlaybackMode, baseVelocity, effectiveStart, baseStart,
                          notePlaybackMode, baseStepSpeed, effectiveStepSpeed, effectiveTrLength,
                          baseTrLength, noteOverridden, lengthOverridden, velocityOverridden, startOverridden,
                          effectiveLowCut, effectiveHighCut, baseLowCut, baseHighCut, lowCutOverridden,
                          highCutOverridden, modulation, scale, sampleTrack, selection, fades, fineLengths,
                          effectiveProbability, baseProbability, probabilityOverridden);
    }
};

// The panel at the editor's inspector size on a page with the editor's look-and-feel.
class InspectorPage : public juce::Component
{
public:
    // Also the window size in PanelFixture, so the panel fills its window exactly.
    static constexpr int panelWidth = 1564, panelHeight = 96;

    InspectorPage()
    {
        setLookAndFeel(&lookAndFeel);
        addAndMakeVisible(panel);
        panel.setBounds(0, 0, panelWidth, panelHeight);
    }

    // Detaches the look-and-feel while it still exists: the members are destroyed after this body,
    // but before the Component base that refers to it.
    ~InspectorPage() override { setLookAndFeel(nullptr); }

    void paint(juce::Graphics& g) override { g.fillAll(LookAndFeel::backgroundColour()); }

    // Declared before the panel, which takes a reference to it: it is built first and destroyed
    // last.
    LookAndFeel lookAndFeel;
    InspectorDisplayPanel panel{lookAndFeel};
};

// The inspector page in a window with real input; callouts left open are dismissed at the end.
struct PanelFixture
{
    // Runs before any member is destroyed, so the panel and its window are still alive while a
    // callout closes.
    ~PanelFixture()
    {
        if (auto* box = findShownCallout())
            box->dismiss();
        // A dismissed CallOutBox goes away later, through the message loop, so the wait keeps it
        // from outliving this fixture.
        waitUntilNoCallout();
    }

    InspectorDisplayPanel& panel() { return page.panel; }
    // Takes the full ID, prefix included. A missing child throws with its ID in the message, so
    // the test fails there instead of dereferencing null.
    template <typename Type = juce::Component> Type& child(const juce::String& id)
    {
        auto* found = findById<Type>(page.panel, id);
        if (found == nullptr)
            throw std::runtime_error(("no " + id).toStdString());
        return *found;
    }
    // Adds the prefix itself: "velocity" looks up "inspector-velocity", and label adds "-label"
    // after that.
    RotarySlider& knob(const juce::String& name) { return child<RotarySlider>("inspector-" + name); }
    juce::Label& label(const juce::String& name)
    {
        return child<juce::Label>("inspector-" + name + "-label");
    }
    juce::String contextText() { return child<juce::Label>("inspector-context").getText(); }
    SampleWaveformDisplay& waveform() { return child<SampleWaveformDisplay>("inspector-sample-waveform"); }
    juce::CallOutBox* clickForMenu(juce::Component& target, bool right = false)
    {
        const auto position = centreInWindow(target);
        // Focus and pointer are set before the button goes down, at the same window position that
        // the click then uses.
        focusAndPointAt(window.window(), position);
        if (right)
            input.rightClick(position);
        else
            input.click(position);
        return waitForOpenedMenu();
    }

    // Order matters: the window refers to the page and the input to the window, so they are built
    // in this order and destroyed in reverse.
    InspectorPage page;
    ComponentWindow window{page, InspectorPage::panelWidth, InspectorPage::panelHeight};
    SyntheticInput input{window.window()};
};

} // namespace editortest
} // namespace velkora
