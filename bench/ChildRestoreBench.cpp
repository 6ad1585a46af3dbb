#include "support/HostedPluginRuntimeTestAccess.h"
#include "support/TrackEngineRestoreTestAccess.h"
#include "support/TrackEngineSyncTestAccess.h"

#include <engine/track/TrackEngine.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace velkora;

namespace
{

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int locksPerLane = 16;

// A child with many automatable parameters whose state is their values, set back as a VST 3 child's is:
// every parameter's listeners are told its restored value.
class ManyParameterChild final : public juce::AudioPluginInstance
{
public:
    class Parameter final : public juce::HostedAudioProcessorParameter
    {
    public:
        explicit Parameter(int number) : id("p" + juce::String(number)) {}
        juce::String getParameterID() const override { return id; }
        float getValue() const override { return value; }
        void setValue(float newValue) override { value = newValue; }
        float getDefaultValue() const override { return 0.5f; }
        juce::String getName(int maximumLength) const override { return id.substring(0, maximumLength); }
        juce::String getLabel() const override { return {}; }
        float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }

    private:
        juce::String id;
        float value = 0.5f;
    };

    explicit ManyParameterChild(int parameterCount)
        : AudioPluginInstance(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        for (int i = 0; i < parameterCount; ++i)
            addHostedParameter(std::make_unique<Parameter>(i));
    }

    static juce::PluginDescription describe()
    {
        juce::PluginDescription description;
        description.name = "Many Parameters";
        description.pluginFormatName = "VST3";
        description.fileOrIdentifier = "bench:Many Parameters";
        description.isInstrument = true;
        description.numOutputChannels = 2;
        return description;
    }

    void fillInPluginDescription(juce::PluginDescription& description) const override
    {
        description = describe();
    }
    const juce::String getName() const override { return "Many Parameters"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    using juce::AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Init"; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destination) override
    {
        juce::MemoryOutputStream out(destination, false);
        for (auto* parameter : getParameters())
            out.writeFloat(parameter->getValue());
    }

    void setStateInformation(const void* data, int sizeInBytes) override
    {
        juce::MemoryInputStream in(data, static_cast<size_t>(juce::jmax(0, sizeInBytes)), false);
        for (auto* parameter : getParameters())
        {
            if (in.getNumBytesRemaining() < 4)
                break;
            const auto value = in.readFloat();
            parameter->setValue(value);
            parameter->sendValueChangedMessageToListeners(value);
        }
    }
};

// A lock of every parameter: its baseline and locks on the first steps, skipping one lane and moving one
// lock as the scenario asks.
std::unique_ptr<juce::XmlElement> locksOfEveryParameter(int parameterCount, bool withoutFirstLane,
                                                        int firstLockStep)
{
    auto locks = std::make_unique<juce::XmlElement>("PARAMETER_LOCKS");
    for (int i = 0; i < parameterCount; ++i)
    {
        if (i == 0 && withoutFirstLane)
            continue;
        auto* lane = locks->createNewChildElement("PARAMETER");
        lane->setAttribute("id", "p" + juce::String(i));
        lane->setAttribute("baseline", "0.75");
        for (int step = 0; step < locksPerLane; ++step)
        {
            auto* lock = lane->createNewChildElement("LOCK");
            lock->setAttribute("step", i == 0 && step == 0 ? firstLockStep : step + 32);
            lock->setAttribute("value", "0.25");
        }
    }
    return locks;
}

// An instrument track whose child has "parameters" parameters and keeps its state under one lineage and
// revision, with the restore of a track state that carries that child state and the given locks.
class ManyParameterTrack
{
public:
    explicit ManyParameterTrack(int parameterCount)
    {
        engine.prepareToPlay(sampleRate, blockSize, 2);
        auto& runtime = engine.getRuntime();
        installed = HostedPluginRuntimeTestAccess::installLoaded(
                        runtime, std::make_unique<ManyParameterChild>(parameterCount),
                        std::make_unique<ManyParameterChild>(parameterCount), ManyParameterChild::describe())
                        .success;
        if (!installed)
            return;
        runtime.completeRenderPreparation(runtime.getRenderPreparationToken());
        childState = runtime.captureAuthoringState();
        TrackEngineRestoreTestAccess(engine).setSavedChild(
            SavedChildState(ManyParameterChild::describe(), childState), "lineage", 3);
    }

    ~ManyParameterTrack() { engine.getRuntime().shutdown(); }

    SavedTrackState stateWith(std::unique_ptr<juce::XmlElement> locks) const
    {
        SavedTrackState track;
        track.enabledSteps.add(0);
        track.patternLength = 16;
        track.childState = SavedChildState(ManyParameterChild::describe(), childState);
        track.childStateLineage = "lineage";
        track.childStateRevision = 3;
        track.parameterLocks = std::move(locks);
        return track;
    }

    bool restore(const SavedTrackState& track)
    {
        return engine.beginStateRestore(track) && engine.restoreTrackStateInPlace(track);
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    TrackEngine engine{[] {}, 1, [](bool, std::uint64_t) {}, [](bool, bool) {}};
    bool installed = false;

private:
    juce::MemoryBlock childState;
};

// One undo taken in place by an instrument track whose child keeps its state, with a child of
// "parameters" parameters, every one of them with a baseline and 16 step locks. Argument 1: 0 the undo
// moves one step lock (no baseline changes); 1 it drops one parameter's baseline, which must go back to
// the saved child's value on both child instances. Timed: the restore of the undone state; untimed: the
// restore of the state before it.
void childUndoInPlace(benchmark::State& state)
{
    const auto parameterCount = static_cast<int>(state.range(0));
    const bool dropsBaseline = state.range(1) != 0;
    ManyParameterTrack track(parameterCount);
    if (!track.installed)
    {
        state.SkipWithError("the child could not be installed");
        return;
    }
    const auto before = track.stateWith(locksOfEveryParameter(parameterCount, false, 0));
    const auto undone =
        track.stateWith(locksOfEveryParameter(parameterCount, dropsBaseline, dropsBaseline ? 0 : 1));

    for (auto _ : state)
    {
        state.PauseTiming();
        const bool ready = track.restore(before);
        state.ResumeTiming();
        const bool restored = track.restore(undone);
        if (!ready || !restored)
        {
            state.SkipWithError("a restore was refused");
            break;
        }
    }
}

} // namespace

BENCHMARK(childUndoInPlace)
    ->ArgNames({"parameters", "dropsBaseline"})
    ->ArgsProduct({{64, 2048}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

namespace
{

// A host load in place of a project of 16 instrument tracks, each with a child of 64 parameters, every one
// with a baseline and 16 step locks, whose saved state moves one step lock on each track. Timed: the 16
// restores of the loaded state; untimed: the 16 restores of the state before it.
void hostLoadInPlaceOfSixteenTracks(benchmark::State& state)
{
    constexpr int tracks = 16;
    constexpr int parameterCount = 64;
    std::vector<std::unique_ptr<ManyParameterTrack>> project;
    for (int index = 0; index < tracks; ++index)
    {
        project.push_back(std::make_unique<ManyParameterTrack>(parameterCount));
        if (!project.back()->installed)
        {
            state.SkipWithError("a child could not be installed");
            return;
        }
    }
    const auto before = project.front()->stateWith(locksOfEveryParameter(parameterCount, false, 0));
    const auto loaded = project.front()->stateWith(locksOfEveryParameter(parameterCount, false, 1));

    for (auto _ : state)
    {
        state.PauseTiming();
        bool restored = true;
        for (auto& track : project)
            restored = track->restore(before) && restored;
        state.ResumeTiming();
        for (auto& track : project)
            restored = track->restore(loaded) && restored;
        if (!restored)
        {
            state.SkipWithError("a restore was refused");
            break;
        }
    }
}

} // namespace

BENCHMARK(hostLoadInPlaceOfSixteenTracks)->Unit(benchmark::kMillisecond);

namespace
{

// The step lock focus leaving a step for the baselines, on an instrument track whose child has
// "parameters" parameters, every one with a baseline and 16 step locks: the child's window goes back
// to the saved state, every baseline over it. Timed: the move back; untimed: the move onto the step.
void lockFocusLeave(benchmark::State& state)
{
    const auto parameterCount = static_cast<int>(state.range(0));
    ManyParameterTrack track(parameterCount);
    if (!track.installed || !track.restore(track.stateWith(locksOfEveryParameter(parameterCount, false, 0))))
    {
        state.SkipWithError("the child or its locks could not be set up");
        return;
    }

    constexpr int lockedStep = 33;
    auto& engine = track.engine;
    const auto captureStep = [&engine]
    { return static_cast<std::int32_t>(engine.getRuntime().getParameterCaptureState()); };
    for (auto _ : state)
    {
        state.PauseTiming();
        engine.setLockEditStep(lockedStep);
        const bool entered = captureStep() == lockedStep;
        state.ResumeTiming();
        engine.setLockEditStep(-1);
        if (!entered || captureStep() != -1)
        {
            state.SkipWithError("the focus did not move");
            break;
        }
    }
}

} // namespace

BENCHMARK(lockFocusLeave)->ArgName("parameters")->Arg(64)->Arg(2048)->Unit(benchmark::kMillisecond);

namespace
{

// A press in the child's window that the child reported nothing for and that changed nothing, judged when
// its confirmation is synced, on an instrument track whose child has "parameters" parameters: the child's
// state is read once and compared with the view the engine keeps of it, and nothing reaches the render
// child, the saved child or the history. Timed: that sync; untimed: the confirmation and the authoring
// instance's settling before it.
void childClickWithoutChange(benchmark::State& state)
{
    const auto parameterCount = static_cast<int>(state.range(0));
    ManyParameterTrack track(parameterCount);
    if (!track.installed)
    {
        state.SkipWithError("the child could not be installed");
        return;
    }
    auto& runtime = track.engine.getRuntime();
    TrackEngineSyncTestAccess sync(track.engine);
    const auto pressConfirmed = [&runtime]
    {
        HostedPluginRuntimeTestAccess::confirmPointerGesture(runtime);
        HostedPluginRuntimeTestAccess::settleAuthoring(runtime);
        runtime.drainCapturedParameterChanges();
    };

    // The first press finds no view kept yet: it is copied as an edit, and its snapshot becomes the view.
    pressConfirmed();
    sync.syncNow(true);
    const auto revision = sync.identity().revision;
    if (sync.syncedCount() != sync.changeCount() || !sync.childViewReferenceHolds())
    {
        state.SkipWithError("the first press was not synced");
        return;
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        pressConfirmed();
        state.ResumeTiming();
        sync.syncNow(true);
        if (sync.syncedCount() != sync.changeCount() || sync.identity().revision != revision)
        {
            state.SkipWithError("the press was not judged unchanged");
            break;
        }
    }
}

} // namespace

BENCHMARK(childClickWithoutChange)->ArgName("parameters")->Arg(64)->Arg(2048)->Unit(benchmark::kMicrosecond);
