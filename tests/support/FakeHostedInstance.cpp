/*
 * Backs a child plug-in whose behaviour comes from its Options. Host calls bump shared counters
 * and run the test's callbacks, while the report methods send values, gestures and processor
 * changes back to listeners on the calling thread. Parameter values and the current program are
 * the state that getStateInformation writes and setStateInformation reads back. Reports posted to
 * the message thread check a shared alive flag first, so one that arrives after destruction does
 * nothing.
 */
#include "support/FakeHostedInstance.h"

#include <thread>

namespace velkora
{

namespace
{
// The parameter's index is private to JUCE; an explicit instantiation may name a private member, which
// lets the double give a parameter an index that differs from its position.
struct ParameterIndexMember
{
    using type = int juce::AudioProcessorParameter::*;
};
// Declared at namespace scope so that setParameterIndexForTests can call it; the body is the
// friend that the explicit instantiation below defines.
ParameterIndexMember::type memberPointer(ParameterIndexMember);

template <typename Tag, typename Tag::type Member> struct PrivateMemberAccess
{
    friend typename Tag::type memberPointer(Tag) { return Member; }
};
template struct PrivateMemberAccess<ParameterIndexMember, &juce::AudioProcessorParameter::parameterIndex>;

constexpr int stateMagic = 0x46616b65; // "Fake"
} // namespace

class FakeHostedInstance::Editor final : public juce::AudioProcessorEditor
{
public:
    explicit Editor(FakeHostedInstance& owner) : AudioProcessorEditor(owner), fake(owner)
    {
        setSize(120, 40);
        // Only posted here, so the parameter moves after createEditor has returned to the message
        // loop, whereas onEditorCreated runs inside the constructor.
        fake.drift();
        if (fake.opts.onEditorCreated)
            fake.opts.onEditorCreated(fake);
    }
    ~Editor() override { fake.drift(); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }

private:
    FakeHostedInstance& fake;
};

// The base class is built first and reads the buses from optionsToUse before it is moved into
// opts; after that only opts may be read.
FakeHostedInstance::FakeHostedInstance(Options optionsToUse)
    : AudioPluginInstance(optionsToUse.buses), opts(std::move(optionsToUse))
{
    for (const auto& definition : opts.parameters)
    {
        auto* parameter = new FakeHostedParameter(definition);
        // The processor takes ownership here. ownParameters keeps plain pointers in the same
        // order, so a position there is also the order of values in the saved state.
        addHostedParameter(std::unique_ptr<HostedParameter>(parameter));
        ownParameters.push_back(parameter);
    }
    // Looked up once, after all the parameters exist. An empty or unknown ID leaves it null, and
    // processBlock then gives silence.
    dcLevel = opts.dcLevelParameterId.isEmpty() ? nullptr : parameter(opts.dcLevelParameterId);
    setLatencySamples(opts.latencySamples);
}

FakeHostedInstance::~FakeHostedInstance()
{
    // Cleared first, so that reports still queued on the message thread are dropped. The counters
    // are shared and outlive this object.
    alive->store(false);
    callCounts->destroyed.fetch_add(1);
    if (opts.onLifecycleCall)
        opts.onLifecycleCall("destroyed");
}

// With duplicate IDs the first one added wins; an unknown ID gives null.
FakeHostedParameter* FakeHostedInstance::parameter(const juce::String& id) const
{
    for (auto* candidate : ownParameters)
        if (candidate->getParameterID() == id)
            return candidate;
    return nullptr;
}

FakeHostedParameter* FakeHostedInstance::parameterAt(int position) const
{
    return juce::isPositiveAndBelow(position, (int)ownParameters.size()) ? ownParameters[(size_t)position]
                                                                         : nullptr;
}

void FakeHostedInstance::setParameterIndexForTests(int position, int index)
{
    if (auto* target = parameterAt(position))
        static_cast<juce::AudioProcessorParameter&>(*target).*memberPointer(ParameterIndexMember{}) = index;
}

//==============================================================================
void FakeHostedInstance::reportValue(int position, float value)
{
    if (auto* target = parameterAt(position))
        target->setValueNotifyingHost(value);
}

void FakeHostedInstance::reportGesture(int position, bool starting)
{
    if (auto* target = parameterAt(position))
    {
        if (starting)
            target->beginChangeGesture();
        else
            target->endChangeGesture();
    }
}

void FakeHostedInstance::reportChange(const ChangeDetails& details)
{
    updateHostDisplay(details);
}

void FakeHostedInstance::reportProgramChange(int program)
{
    // Stored before the report, so a listener that asks for the current program gets the new one.
    // The number is not range-checked, which lets a test report any program.
    currentProgram.store(program);
    updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

void FakeHostedInstance::reportReread()
{
    for (auto* parameter : ownParameters)
        parameter->sendValueChangedMessageToListeners(parameter->getValue());
    updateHostDisplay(ChangeDetails().withProgramChanged(true).withParameterInfoChanged(true));
}

void FakeHostedInstance::onMessageThread(std::function<void(FakeHostedInstance&)> report)
{
    // The lambda holds its own reference to the flag, because `this` may be gone by the time it
    // runs; the flag must be read before the instance is touched.
    juce::MessageManager::callAsync(
        [this, aliveFlag = alive, report = std::move(report)]
        {
            if (aliveFlag->load())
                report(*this);
        });
}

void FakeHostedInstance::onOwnThread(const std::function<void(FakeHostedInstance&)>& report)
{
    // Capturing the report by reference is sound because join keeps the caller here until it has
    // run. A report must therefore not wait for the calling thread.
    std::thread own([this, &report] { report(*this); });
    own.join();
}

void FakeHostedInstance::drift()
{
    if (opts.driftParameterId.isEmpty())
        return;
    onMessageThread(
        [](FakeHostedInstance& fake)
        {
            if (auto* target = fake.parameter(fake.opts.driftParameterId))
            {
                // Steps by an eighth and wraps past the top: 0.5 becomes 0.625, and 0.9375 becomes
                // 1.0625, then 0.0625. The value thus changes each time and stays within 0 to 1.
                const auto moved = target->getValue() + 0.125f;
                target->setValueNotifyingHost(moved > 1.0f ? moved - 1.0f : moved);
            }
        });
}

//==============================================================================
juce::PluginDescription FakeHostedInstance::describe(const Options& options)
{
    juce::PluginDescription description;
    description.name = options.name;
    description.descriptiveName = options.name;
    description.pluginFormatName = options.formatName;
    description.category = options.isInstrument ? "Instrument|Synth" : "Fx";
    description.manufacturerName = options.manufacturer;
    description.version = "1.0.0";
    description.fileOrIdentifier = options.identifier.isEmpty() ? "fake:" + options.name : options.identifier;
    // Both IDs are the hash of the identifier, so they are the same on every scan, and options
    // that share an identifier share them too.
    description.uniqueId = description.deprecatedUid = description.fileOrIdentifier.hashCode();
    description.isInstrument = options.isInstrument;
    return description;
}

void FakeHostedInstance::fillInPluginDescription(juce::PluginDescription& description) const
{
    description = describe(opts);
    // Channel counts come from the live buses, which describe cannot know from the options alone.
    description.numInputChannels = getTotalNumInputChannels();
    description.numOutputChannels = getTotalNumOutputChannels();
}

void FakeHostedInstance::prepareToPlay(double, int)
{
    // Counted before the callback runs, so a callback that reads the counters finds this call
    // included.
    callCounts->prepareToPlay.fetch_add(1);
    dc.reset();
    if (opts.onLifecycleCall)
        opts.onLifecycleCall("prepareToPlay");
}

void FakeHostedInstance::releaseResources()
{
    callCounts->releaseResources.fetch_add(1);
    if (opts.onLifecycleCall)
        opts.onLifecycleCall("releaseResources");
}

void FakeHostedInstance::reset()
{
    callCounts->reset.fetch_add(1);
    if (opts.onLifecycleCall)
        opts.onLifecycleCall("reset");
}

void FakeHostedInstance::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    callCounts->processBlock.fetch_add(1);
    callCounts->lastPlayHead.store(getPlayHead());
    if (opts.onProcessBlock)
        opts.onProcessBlock(*this, buffer);
    // The callback above has already seen the buffer as the host passed it; a suspended child, or
    // one without a level parameter, then overwrites it with silence.
    if (isSuspended() || dcLevel == nullptr)
    {
        buffer.clear();
        return;
    }
    dc.render(buffer, midi, dcLevel->getValue());
}

juce::AudioProcessorEditor* FakeHostedInstance::createEditor()
{
    return opts.hasEditor ? new Editor(*this) : nullptr;
}

void FakeHostedInstance::setCurrentProgram(int index)
{
    // Counts every request, even one whose index is out of range and leaves the program unchanged.
    callCounts->setCurrentProgram.fetch_add(1);
    if (juce::isPositiveAndBelow(index, getNumPrograms()))
        currentProgram.store(index);
}

void FakeHostedInstance::getStateInformation(juce::MemoryBlock& destination)
{
    callCounts->getStateInformation.fetch_add(1);
    if (opts.onGetState)
        opts.onGetState(*this);
    // Replaces the block's contents. The layout is magic, program and parameter count, four bytes
    // each, then one float per parameter: two parameters make 20 bytes.
    juce::MemoryOutputStream out(destination, false);
    out.writeInt(stateMagic);
    out.writeInt(currentProgram.load());
    out.writeInt((int)ownParameters.size());
    for (auto* each : ownParameters)
        out.writeFloat(each->getValue());
}

void FakeHostedInstance::setStateInformation(const void* data, int sizeInBytes)
{
    callCounts->setStateInformation.fetch_add(1);
    juce::MemoryInputStream in(data, (size_t)juce::jmax(0, sizeInBytes), false);
    // Twelve bytes is the fixed header. A shorter or foreign block changes no values, yet the
    // re-read and drift below still happen.
    if (sizeInBytes >= 12 && in.readInt() == stateMagic)
    {
        const int program = in.readInt();
        if (juce::isPositiveAndBelow(program, getNumPrograms()))
            currentProgram.store(program);
        const int count = juce::jmin(in.readInt(), (int)ownParameters.size());
        // Stops at whichever ends first, the count or the data: 18 bytes claiming two values leave
        // 6 after the header, so one float is read and the last 2 bytes are ignored.
        for (int i = 0; i < count && in.getNumBytesRemaining() >= 4; ++i)
            ownParameters[(size_t)i]->setValue(in.readFloat());
    }
    if (opts.rereadsInSetState)
        reportReread();
    drift();
}

//==============================================================================
bool FakeHostedInstance::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& refusals = opts.refusals;
    for (const auto& input : layouts.inputBuses)
        if (refusals.disablingInputs && input.isDisabled())
            return false;
    for (int i = 0; i < layouts.outputBuses.size(); ++i)
    {
        const auto& set = layouts.outputBuses.getReference(i);
        if (i == 0)
        {
            if ((refusals.stereoOutput && set == juce::AudioChannelSet::stereo()) ||
                (refusals.monoOutput && set == juce::AudioChannelSet::mono()))
                return false;
            // Caps the main output at two channels. A disabled main output has size 0 and passes;
            // aux outputs have no such limit.
            if (set.size() > 2)
                return false;
        }
        else if (refusals.disablingAuxOutputs && set.isDisabled())
            return false;
    }
    return true;
}

bool FakeHostedInstance::applyBusLayouts(const BusesLayout& layouts)
{
    // Skipping the base call leaves the buses as built while the host is told the layout was
    // applied, so only reading the channel counts back shows the difference.
    if (opts.refusals.keepsNoOutputChannels)
        return true; // says yes, changes nothing
    return AudioPluginInstance::applyBusLayouts(layouts);
}

} // namespace velkora
