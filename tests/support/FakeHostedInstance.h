#pragma once

#include "support/FakeHostedParameter.h"
#include "support/HeldNotesDc.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace velkora
{

// An in-process child instrument for the hosting tests: a juce::AudioPluginInstance whose buses,
// parameters, programs and refusals a test sets, which counts the calls a host makes, and which makes
// the reports a real child makes (values, gestures, processor changes) on whichever thread the test
// picks, including the cases a JUCE-built child cannot show across the VST 3 boundary.
class FakeHostedInstance final : public juce::AudioPluginInstance
{
public:
    // JUCE keeps this protected; tests describe a double's buses with it.
    using Buses = juce::AudioProcessor::BusesProperties;

    // The calls counted; shared, so a test still reads them after the instance is gone.
    struct Counters
    {
        std::atomic<int> prepareToPlay{0};
        std::atomic<int> releaseResources{0};
        std::atomic<int> reset{0};
        std::atomic<int> processBlock{0};
        std::atomic<int> getStateInformation{0};
        std::atomic<int> setStateInformation{0};
        std::atomic<int> setCurrentProgram{0};
        std::atomic<int> destroyed{0};
        // The play head the last processBlock saw.
        std::atomic<juce::AudioPlayHead*> lastPlayHead{nullptr};
    };

    // The bus arrangements a child may refuse, one flag each, as the loader's checks meet them.
    struct Refusals
    {
        bool disablingInputs = false;       // an input bus that cannot be disabled
        bool stereoOutput = false;          // the main output refuses stereo
        bool monoOutput = false;            // the main output refuses mono
        bool disablingAuxOutputs = false;   // aux outputs that cannot be disabled
        bool keepsNoOutputChannels = false; // accepts every layout but keeps the ones it was built with
    };

    struct Options
    {
        juce::String name = "Fake Synth";
        juce::String manufacturer = "Fixture Works";
        bool isInstrument = true;
        bool acceptsMidi = true;
        Buses buses = Buses().withOutput("Output", juce::AudioChannelSet::stereo(), true);
        Refusals refusals;
        std::vector<FakeHostedParameter::Definition> parameters{{"level", "Level", 0.5f},
                                                                {"tone", "Tone", 0.5f}};
        juce::StringArray programs{"Init"};
        bool hasEditor = false;
        int latencySamples = 0;
        double tailSeconds = 0.0;
        // Renders the fixture DC scaled by the parameter with this ID ("level"); silence when absent.
        juce::String dcLevelParameterId = "level";
        // Moves this parameter by itself after each setStateInformation and whenever its editor is
        // created or destroyed, posted to the message thread, without a gesture (none when empty).
        juce::String driftParameterId;
        // What its description names as its file or identifier ("fake:" and the name when empty).
        juce::String identifier;
        // The format its description names.
        juce::String formatName = "VST3";
        // Called with "prepareToPlay", "releaseResources", "reset" or "destroyed" on the calling thread, inside
        // the call, so a test can see what the host had set up around it.
        std::function<void(const char* call)> onLifecycleCall;
        // Called inside createEditor, once the editor exists, as a child that changes itself while its
        // editor is made.
        std::function<void(FakeHostedInstance&)> onEditorCreated;
        // Called inside every getStateInformation, on the calling thread, before the fake writes its state.
        std::function<void(FakeHostedInstance&)> onGetState;
        // Reads all its values again inside setStateInformation, as JUCE's host of a VST 3 child does once
        // the child's controller has the state (see reportReread).
        bool rereadsInSetState = false;
        // Called inside every processBlock, on the rendering thread, before the fake renders.
        std::function<void(FakeHostedInstance&, juce::AudioBuffer<float>&)> onProcessBlock;
    };

    // The description a scan gives for a child made with these options.
    static juce::PluginDescription describe(const Options& options);

    explicit FakeHostedInstance(Options optionsToUse);
    ~FakeHostedInstance() override;

    std::shared_ptr<Counters> counters() const { return callCounts; }
    const Options& options() const noexcept { return opts; }
    FakeHostedParameter* parameter(const juce::String& id) const;
    FakeHostedParameter* parameterAt(int position) const;

    // Gives the parameter at `position` a getParameterIndex of `index`, as a child whose parameter list
    // and indices disagree would.
    void setParameterIndexForTests(int position, int index);

    // ---- Reports, made on the calling thread; wrap them in one of the threads below ----
    void reportValue(int position, float value); // setValueNotifyingHost
    void reportGesture(int position, bool starting);
    void reportChange(const ChangeDetails& details); // updateHostDisplay
    void reportProgramChange(int program);           // sets the program, then reports it
    // As JUCE's host reads all of a child's values again when the child says they changed: each parameter's
    // value as it stands told to its listeners, then a program and parameter-info change, in one call.
    void reportReread();

    // Runs `report` on the message thread (posted; dropped once this instance is gone).
    void onMessageThread(std::function<void(FakeHostedInstance&)> report);
    // Runs `report` on a thread of the child's own and returns when it has run.
    void onOwnThread(const std::function<void(FakeHostedInstance&)>& report);

    // ---- juce::AudioPluginInstance ----
    void fillInPluginDescription(juce::PluginDescription& description) const override;
    const juce::String getName() const override { return opts.name; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override { return opts.tailSeconds; }
    bool acceptsMidi() const override { return opts.acceptsMidi; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return opts.hasEditor; }
    juce::AudioProcessorEditor* createEditor() override;
    int getNumPrograms() override { return juce::jmax(1, opts.programs.size()); }
    int getCurrentProgram() override { return currentProgram.load(); }
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override { return opts.programs[index]; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

protected:
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    bool applyBusLayouts(const BusesLayout& layouts) override;

private:
    class Editor;
    void drift();

    Options opts;
    std::shared_ptr<Counters> callCounts = std::make_shared<Counters>();
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::vector<FakeHostedParameter*> ownParameters;
    std::atomic<int> currentProgram{0};
    FakeHostedParameter* dcLevel = nullptr;
    HeldNotesDc dc;
};

} // namespace velkora
