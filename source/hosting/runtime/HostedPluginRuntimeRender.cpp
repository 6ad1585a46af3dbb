// The audio thread's side of the runtime: rendering the render child for one block, and publishing the
// host's position for the preview thread. Nothing here takes a runtime lock, allocates or posts.
#include "hosting/runtime/HostedPluginRuntime.h"

#include "hosting/runtime/LockableHostedInstrument.h"

#include <algorithm>
#include <thread>

namespace velkora
{

namespace
{
// Points at the context of the render running on this thread, or null when none is. Being
// thread-local, it lets code called deep inside a wrapper find its render without a parameter or a
// lock, and keeps renders on different threads apart.
thread_local HostedPluginRuntime::RenderContext* currentRenderContext = nullptr;

// Counts one render pass in and out, so that the message thread can tell when every pass that may
// still hold a wrapper it took away has ended.
class RenderPass
{
public:
    // Counting starts on construction, so a pass has to be constructed before the wrapper slots
    // are read. A wrapper loaded before the count could be taken away without the message thread
    // knowing that someone still holds it.
    RenderPass(std::atomic<std::uint64_t>& enteredCount, std::atomic<std::uint64_t>& leftCount) noexcept
        : left(leftCount)
    {
        enteredCount.fetch_add(1);
    }
    // Runs on every return path of the scope that holds the pass, so an early return cannot leave
    // the two counts apart and the message thread waiting.
    ~RenderPass() { left.fetch_add(1); }
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

private:
    std::atomic<std::uint64_t>& left;
};
} // namespace

// The context lives on the stack of renderBlock, so the pointer is good only until the wrapper
// returns and must not be kept. Outside a render on the calling thread this returns null.
HostedPluginRuntime::RenderContext* HostedPluginRuntime::getCurrentRenderContext() noexcept
{
    return currentRenderContext;
}

//==============================================================================
bool HostedPluginRuntime::renderBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& childMidi,
                                      void* userData, RenderChildCallback callback)
{
    // Acquire loads throughout: a relaxed word could be read after the second epoch load, so a word
    // written after an epoch change could pass as one of the epoch seen.
    const auto epochBefore = renderEpoch.load(std::memory_order_acquire);
    const auto identity = preparedIdentity.load(std::memory_order_acquire);
    const auto serial = preparedSerial.load(std::memory_order_acquire);
    const auto liveSerial = activeSerial.load(std::memory_order_acquire);
    const auto liveIdentity = activeIdentity.load(std::memory_order_acquire);
    const auto epochAfter = renderEpoch.load(std::memory_order_acquire);

    // The snapshot counts only if the epoch did not move while the four words were read and the
    // prepared child is also the active one. Zero is refused separately, because two zero words
    // would compare equal. For example, prepared serial 5 against active serial 4 gives a silent
    // block.
    const bool inStep = epochBefore == epochAfter && identity != 0 && identity == liveIdentity &&
                        serial != 0 && serial == liveSerial;
    if (!inStep)
    {
        buffer.clear();
        return false;
    }

    // Must stay ahead of both slot loads below. publishRenderWrappers replaces the slots first and
    // reads the entered count second, so a pass that still got an old pointer is already in the
    // count it waits for.
    const RenderPass pass(renderPassesEntered, renderPassesLeft);

    // During a swap the outgoing wrapper plays until the new child's preparation is active; the one that
    // does not carry the prepared identity would render silence, so only the one that does is run.
    auto* wrapper = currentRenderWrapper.load();
    if (wrapper == nullptr || wrapper->getIdentity() != identity)
        wrapper = outgoingRenderWrapper.load();
    // Neither slot holds the prepared identity, so the block is silent and the caller is told that
    // nothing was rendered.
    if (wrapper == nullptr || wrapper->getIdentity() != identity)
    {
        buffer.clear();
        return false;
    }

    // Identity, serial and epoch are the values checked above, while the live pointers lead to the
    // runtime's own atomics. Code running inside the wrapper can compare the two and notice a
    // change that happened after the check.
    RenderContext context;
    context.runtime = this;
    context.childMidi = &childMidi;
    context.userData = userData;
    context.callback = callback;
    context.identity = identity;
    context.serial = serial;
    context.epoch = epochBefore;
    context.liveActiveIdentity = &activeIdentity;
    context.liveActiveSerial = &activeSerial;
    context.livePreparedSerial = &preparedSerial;
    context.liveEpoch = &renderEpoch;

    // The previous pointer is put back rather than null, so a render nested in another on the same
    // thread returns the outer one's context. Since renderWrapper is noexcept, the restore cannot
    // be skipped and leave a pointer to a dead stack frame.
    auto* const saved = currentRenderContext;
    currentRenderContext = &context;
    graphMidi.clear();
    renderWrapper(*wrapper, buffer);
    currentRenderContext = saved;
    // Nothing in this function sets the flag: the result is what the code run by the wrapper left
    // in the context.
    return context.rendered;
}

// Splits the block into pieces no longer than the size the wrapper was prepared for and renders
// them in order, in place.
void HostedPluginRuntime::renderWrapper(LockableHostedInstrument& wrapper, juce::AudioBuffer<float>& buffer) noexcept
{
    // The wrapper runs on the track's buffer itself rather than through the graph's processBlock, which
    // reallocates its buffers whenever the block size changes; it takes the lock the graph would take.
    const int total = buffer.getNumSamples();
    const int piece = wrapper.getPreparedBlockSize();
    // Without a positive size the loop below would never advance, so an unprepared wrapper yields
    // silence.
    if (piece <= 0)
    {
        buffer.clear();
        return;
    }

    for (int start = 0; start < total; start += piece)
    {
        // The last piece takes what is left: 1000 samples with a prepared size of 480 run as 480,
        // 480 and 40.
        const int samples = std::min(piece, total - start);
        // The view refers to the track's own samples from start onwards, so the wrapper's output
        // needs no copying back.
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, samples);
        // Taken anew for each piece, so the suspended state is checked under the lock every time
        // and another thread can get the lock between pieces.
        const juce::ScopedLock lock(wrapper.getCallbackLock());
        if (wrapper.isSuspended())
            view.clear();
        else
            wrapper.processBlock(view, graphMidi);
    }
}

//==============================================================================
juce::AudioPluginInstance* HostedPluginRuntime::renderChildOf(const juce::AudioProcessorGraph::Node* node) noexcept
{
    if (node == nullptr)
        return nullptr;
    // A wrapped child is unwrapped first, so callers get the plugin itself and not the wrapper
    // around it. A node whose processor is neither a wrapper nor a plugin instance gives null.
    if (auto* wrapper = dynamic_cast<LockableHostedInstrument*>(node->getProcessor()))
        return &wrapper->getChild();
    return dynamic_cast<juce::AudioPluginInstance*>(node->getProcessor());
}

// Hands the render thread its wrappers as raw pointers, which own nothing. A wrapper being
// replaced must therefore stay alive until this returns, when the passes that might have loaded it
// have ended.
void HostedPluginRuntime::publishRenderWrappers()
{
    const auto wrapperOf = [](const juce::AudioProcessorGraph::Node::Ptr& node)
    { return node != nullptr ? dynamic_cast<LockableHostedInstrument*>(node->getProcessor()) : nullptr; };

    LockableHostedInstrument* current = nullptr;
    {
        // Held just long enough to read renderNode, and released before the wait at the end.
        const juce::ScopedLock nodeScope(nodeLock);
        current = wrapperOf(renderNode);
    }
    auto* const outgoing = wrapperOf(outgoingChildren.node);

    // The outgoing slot first: a render that finds the current slot empty then finds the wrapper that
    // moved from it to the outgoing slot, so a staged swap never costs a block.
    const auto* const previousOutgoing = outgoingRenderWrapper.exchange(outgoing);
    const auto* const previousCurrent = currentRenderWrapper.exchange(current);

    // A wrapper that merely moved between slots is still published and needs no wait. When A goes
    // from current to outgoing and B becomes current, nothing is dropped; when A later leaves the
    // outgoing slot, it is. The old pointers are only compared here, not dereferenced.
    const auto dropped = [current, outgoing](const LockableHostedInstrument* wrapper)
    { return wrapper != nullptr && wrapper != current && wrapper != outgoing; };
    if (dropped(previousOutgoing) || dropped(previousCurrent))
        awaitRenderPassesInFlight();
}

// Must not be called from within a render pass: that pass is already counted as entered and could
// not leave while it waits here.
void HostedPluginRuntime::awaitRenderPassesInFlight() const noexcept
{
    // A pass that entered after the wrappers were replaced sees the new ones. A pass in flight may wait
    // for a child's callback lock, which no one holds while the runtime lock is held without it, so the
    // wait ends within a block.
    const auto entered = renderPassesEntered.load();
    // With 7 passes entered and 6 left, this yields until the seventh leaves. Passes that enter
    // later do not raise the target, so steady rendering cannot prolong the wait.
    while (renderPassesLeft.load() < entered)
        std::this_thread::yield();
}

//==============================================================================
void HostedPluginRuntime::publishHostPosition(
    const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept
{
    using Flag = HostPosition::Flag;
    auto& published = publishedHostPosition;
    constexpr auto relaxed = std::memory_order_relaxed;

    // Everything is gathered in a local first, which keeps the time the sequence is odd down to
    // the plain stores. Without a position the defaults are published, so an earlier position does
    // not linger.
    HostPosition next;
    if (position.hasValue())
    {
        const auto& info = *position;
        next.flags = Flag::hasPosition;
        // Copies a value and sets its flag together, so a field the host left out stays at its
        // default and is marked as absent rather than as a real zero.
        const auto take = [&next](auto optional, Flag flag, auto& field)
        {
            if (optional.hasValue())
            {
                field = *optional;
                next.flags |= flag;
            }
        };
        take(info.getBpm(), Flag::hasBpm, next.bpm);
        take(info.getPpqPosition(), Flag::hasPpqPosition, next.ppqPosition);
        take(info.getTimeInSeconds(), Flag::hasTimeInSeconds, next.timeInSeconds);
        take(info.getPpqPositionOfLastBarStart(), Flag::hasPpqOfLastBarStart, next.ppqOfLastBarStart);
        take(info.getEditOriginTime(), Flag::hasEditOriginTime, next.editOriginTime);
        take(info.getTimeInSamples(), Flag::hasTimeInSamples, next.timeInSamples);
        take(info.getBarCount(), Flag::hasBarCount, next.barCount);
        take(info.getHostTimeNs(), Flag::hasHostTimeNs, next.hostTimeNs);
        // Loop points, time signature and frame rate each fill several fields under one flag, so
        // they are unpacked by hand instead of through take.
        if (const auto loop = info.getLoopPoints(); loop.hasValue())
        {
            next.loopStartPpq = loop->ppqStart;
            next.loopEndPpq = loop->ppqEnd;
            next.flags |= Flag::hasLoopPoints;
        }
        if (const auto signature = info.getTimeSignature(); signature.hasValue())
        {
            next.timeSignatureNumerator = signature->numerator;
            next.timeSignatureDenominator = signature->denominator;
            next.flags |= Flag::hasTimeSignature;
        }
        if (const auto rate = info.getFrameRate(); rate.hasValue())
        {
            next.frameRateBase = rate->getBaseRate();
            next.frameRatePulldown = rate->isPullDown();
            next.frameRateDrop = rate->isDrop();
            next.flags |= Flag::hasFrameRate;
        }
        if (info.getIsPlaying())
            next.flags |= Flag::isPlaying;
        if (info.getIsRecording())
            next.flags |= Flag::isRecording;
        if (info.getIsLooping())
            next.flags |= Flag::isLooping;
    }

    // One writer: the sequence is odd while the fields change.
    const auto sequence = published.sequence.load(relaxed);
    // The fence after this store keeps the field stores from becoming visible ahead of the odd
    // number. A reader that picks up any new field then also finds the sequence changed when it
    // checks again.
    published.sequence.store(sequence + 1, relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    published.bpm.store(next.bpm, relaxed);
    published.ppqPosition.store(next.ppqPosition, relaxed);
    published.timeInSeconds.store(next.timeInSeconds, relaxed);
    published.loopStartPpq.store(next.loopStartPpq, relaxed);
    published.loopEndPpq.store(next.loopEndPpq, relaxed);
    published.ppqOfLastBarStart.store(next.ppqOfLastBarStart, relaxed);
    published.editOriginTime.store(next.editOriginTime, relaxed);
    published.timeInSamples.store(next.timeInSamples, relaxed);
    published.barCount.store(next.barCount, relaxed);
    published.hostTimeNs.store(next.hostTimeNs, relaxed);
    published.timeSignatureNumerator.store(next.timeSignatureNumerator, relaxed);
    published.timeSignatureDenominator.store(next.timeSignatureDenominator, relaxed);
    published.frameRateBase.store(next.frameRateBase, relaxed);
    published.frameRatePulldown.store(next.frameRatePulldown, relaxed);
    published.frameRateDrop.store(next.frameRateDrop, relaxed);
    published.flags.store(next.flags, relaxed);
    // Release makes all the fields visible to a reader that acquires this even number. One
    // publication goes, say, from 6 through 7 to 8. A second writer at the same time could load
    // the same 6 and break the scheme.
    published.sequence.store(sequence + 2, std::memory_order_release);
}

// Copies the position without blocking the writer, and accepts the copy only if the sequence was
// even and unchanged around it. On failure both outputs keep their old values.
bool HostedPluginRuntime::readPublishedHostPosition(HostPosition& position,
                                                    std::uint64_t& sequence) const noexcept
{
    const auto& published = publishedHostPosition;
    constexpr auto relaxed = std::memory_order_relaxed;
    constexpr int attempts = 4;

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const auto before = published.sequence.load(std::memory_order_acquire);
        // An odd number means a write is under way. The try is used up all the same, so the loop
        // stays bounded and the caller may get false.
        if ((before & 1u) != 0)
            continue;

        HostPosition copy;
        copy.bpm = published.bpm.load(relaxed);
        copy.ppqPosition = published.ppqPosition.load(relaxed);
        copy.timeInSeconds = published.timeInSeconds.load(relaxed);
        copy.loopStartPpq = published.loopStartPpq.load(relaxed);
        copy.loopEndPpq = published.loopEndPpq.load(relaxed);
        copy.ppqOfLastBarStart = published.ppqOfLastBarStart.load(relaxed);
        copy.editOriginTime = published.editOriginTime.load(relaxed);
        copy.timeInSamples = published.timeInSamples.load(relaxed);
        copy.barCount = published.barCount.load(relaxed);
        copy.hostTimeNs = published.hostTimeNs.load(relaxed);
        copy.timeSignatureNumerator = published.timeSignatureNumerator.load(relaxed);
        copy.timeSignatureDenominator = published.timeSignatureDenominator.load(relaxed);
        copy.frameRateBase = published.frameRateBase.load(relaxed);
        copy.frameRatePulldown = published.frameRatePulldown.load(relaxed);
        copy.frameRateDrop = published.frameRateDrop.load(relaxed);
        copy.flags = published.flags.load(relaxed);

        // Keeps the field loads above from moving past the second sequence load, which would let a
        // torn copy pass the check.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (published.sequence.load(relaxed) == before)
        {
            position = copy;
            // Gives the caller the number of this publication, so that it can tell a new position
            // from one it has already seen.
            sequence = before;
            return true;
        }
    }
    return false;
}

// True means a consistent read, not that the host had a position: in that case position is set to
// nullopt. On false it is left untouched.
bool HostedPluginRuntime::readPublishedHostPosition(
    std::optional<juce::AudioPlayHead::PositionInfo>& position, std::uint64_t& sequence) const noexcept
{
    HostPosition read;
    if (!readPublishedHostPosition(read, sequence))
        return false;
    position = read.toPositionInfo();
    return true;
}

// The reverse of the packing in publishHostPosition. Only values whose flag is set are passed on,
// so what the host did not supply stays absent in the result.
std::optional<juce::AudioPlayHead::PositionInfo>
HostedPluginRuntime::HostPosition::toPositionInfo() const noexcept
{
    if ((flags & hasPosition) == 0)
        return std::nullopt;

    juce::AudioPlayHead::PositionInfo info;
    const auto has = [this](Flag flag) { return (flags & flag) != 0; };
    if (has(hasBpm))
        info.setBpm(bpm);
    if (has(hasPpqPosition))
        info.setPpqPosition(ppqPosition);
    if (has(hasTimeInSeconds))
        info.setTimeInSeconds(timeInSeconds);
    if (has(hasPpqOfLastBarStart))
        info.setPpqPositionOfLastBarStart(ppqOfLastBarStart);
    if (has(hasEditOriginTime))
        info.setEditOriginTime(editOriginTime);
    if (has(hasTimeInSamples))
        info.setTimeInSamples(timeInSamples);
    if (has(hasBarCount))
        info.setBarCount(barCount);
    if (has(hasHostTimeNs))
        info.setHostTimeNs(hostTimeNs);
    if (has(hasLoopPoints))
        info.setLoopPoints(juce::AudioPlayHead::LoopPoints{loopStartPpq, loopEndPpq});
    if (has(hasTimeSignature))
        info.setTimeSignature(
            juce::AudioPlayHead::TimeSignature{timeSignatureNumerator, timeSignatureDenominator});
    if (has(hasFrameRate))
        info.setFrameRate(juce::AudioPlayHead::FrameRate()
                              .withBaseRate(frameRateBase)
                              .withPullDown(frameRatePulldown)
                              .withDrop(frameRateDrop));
    // These three are plain booleans in PositionInfo, so a missing flag means false and not
    // unknown.
    info.setIsPlaying(has(isPlaying));
    info.setIsRecording(has(isRecording));
    info.setIsLooping(has(isLooping));
    return info;
}

} // namespace velkora
