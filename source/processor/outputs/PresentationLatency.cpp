/*
 * Stores one latency per output bus in an object whose lifetime follows its reference count. The
 * setter writes and getLatencySamples reads a separate atomic for each bus, so neither side locks.
 * Relaxed order is enough because each number stands alone.
 */
#include "processor/outputs/PresentationLatency.h"

#include <limits>

namespace velkora
{

Steinberg::tresult PLUGIN_API PresentationLatency::queryInterface(const Steinberg::TUID interfaceId,
                                                                  void** object)
{
    if (object == nullptr)
        return Steinberg::kInvalidArgument;
    if (Steinberg::FUnknownPrivate::iidEqual(interfaceId, Steinberg::Vst::IAudioPresentationLatency::iid) ||
        Steinberg::FUnknownPrivate::iidEqual(interfaceId, Steinberg::FUnknown::iid))
    {
        // The caller receives its own reference and has to give it back through release.
        addRef();
        *object = static_cast<Steinberg::Vst::IAudioPresentationLatency*>(this);
        return Steinberg::kResultOk;
    }
    *object = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::uint32 PLUGIN_API PresentationLatency::addRef()
{
    return ++referenceCount;
}

Steinberg::uint32 PLUGIN_API PresentationLatency::release()
{
    // The result is kept in a local because no member may be touched after the object has deleted
    // itself.
    const auto remaining = --referenceCount;
    if (remaining == 0)
        delete this;
    return remaining;
}

Steinberg::tresult PLUGIN_API PresentationLatency::setAudioPresentationLatencySamples(
    Steinberg::Vst::BusDirection direction, Steinberg::int32 busIndex, Steinberg::uint32 latencyInSamples)
{
    // The cast makes a negative index a huge one, so a single comparison rejects both ends: -1
    // becomes 4294967295.
    if (direction == Steinberg::Vst::kOutput && static_cast<Steinberg::uint32>(busIndex) < busCount)
    {
        constexpr auto largest = static_cast<Steinberg::uint32>(std::numeric_limits<std::int32_t>::max());
        latencies[static_cast<std::size_t>(busIndex)].store(
            static_cast<std::int32_t>(std::min(latencyInSamples, largest)), std::memory_order_relaxed);
    }
    return Steinberg::kResultOk;
}

int PresentationLatency::getLatencySamples(int busIndex) const noexcept
{
    if (busIndex < 0 || busIndex >= busCount)
        return 0;
    return latencies[static_cast<std::size_t>(busIndex)].load(std::memory_order_relaxed);
}

} // namespace velkora
