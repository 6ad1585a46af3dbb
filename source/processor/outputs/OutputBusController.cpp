/*
 * Keeps a requested bus count that concurrent callers can only raise, and answers the host's
 * interface queries: apart from presentation latency, a query sets the pointer to null and returns
 * -1.
 */
#include "processor/outputs/OutputBusController.h"

namespace velkora
{

OutputBusController::OutputBusController(int poolBusCount) : currentBusCount(poolBusCount) {}

void OutputBusController::requestOutputBusCount(int n) noexcept
{
    if (n <= 0 || n > maxRequestedBusCount)
        return;
    auto requested = requestedBusCount.load();
    // A failed exchange reloads requested, so the loop also ends once another thread has stored n
    // or more: a request for 4 leaves a stored 6 alone.
    while (requested < n && !requestedBusCount.compare_exchange_weak(requested, n))
    {
    }
}

std::int32_t OutputBusController::queryIAudioProcessor(const Steinberg::TUID interfaceId, void** object)
{
    if (object == nullptr)
        return -1;
    // The component hands the pointer on as it is, so the reference the host later releases is added here.
    if (Steinberg::FUnknownPrivate::iidEqual(interfaceId, Steinberg::Vst::IAudioPresentationLatency::iid))
    {
        presentationLatency->addRef();
        *object = static_cast<Steinberg::Vst::IAudioPresentationLatency*>(presentationLatency.get());
        return Steinberg::kResultOk;
    }
    *object = nullptr;
    return -1;
}

std::int32_t OutputBusController::queryIEditController(const Steinberg::TUID, void** object)
{
    if (object != nullptr)
        *object = nullptr;
    return -1;
}

} // namespace velkora
