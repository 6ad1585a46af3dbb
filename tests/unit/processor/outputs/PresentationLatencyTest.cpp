/*
 * Drives PresentationLatency by itself, without a processor: reports go in through
 * setAudioPresentationLatencySamples and are read back per bus with getLatencySamples. Both tests
 * create the object with new and give it up through release, so the reference count governs its
 * lifetime.
 */
#include "processor/outputs/PresentationLatency.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

using Steinberg::Vst::kInput;
using Steinberg::Vst::kOutput;

TEST(PresentationLatency, StoresOutputBusLatenciesOnly)
{
    auto* latency = new PresentationLatency();
    struct Case
    {
        Steinberg::Vst::BusDirection direction;
        Steinberg::int32 bus;
        Steinberg::uint32 samples;
    };
    // Reports that are not stored, such as those for bus 64, bus -1 or the input direction, still
    // have to answer kResultOk.
    const Case calls[] = {{kOutput, 3, 4000000000u}, {kOutput, 64, 100}, {kInput, 0, 100},
                          {kOutput, -1, 100},        {kOutput, 0, 256},  {kOutput, 63, 7}};
    for (const auto& call : calls)
        EXPECT_EQ(latency->setAudioPresentationLatencySamples(call.direction, call.bus, call.samples),
                  Steinberg::kResultOk);

    // 4000000000 does not fit a signed int and reads back as 2147483647. Bus 0 reads 256, not the
    // 100 reported for input bus 0, and a bus without a stored report reads 0.
    const std::pair<int, int> expected[] = {{3, 2147483647}, {0, 256}, {63, 7}, {1, 0}, {64, 0}, {-1, 0}};
    for (const auto& [bus, samples] : expected)
        EXPECT_EQ(latency->getLatencySamples(bus), samples) << bus;
    latency->release();
}

TEST(PresentationLatency, AnswersItsInterfacesAndCountsReferences)
{
    auto* latency = new PresentationLatency();
    void* object = nullptr;
    EXPECT_EQ(latency->queryInterface(Steinberg::Vst::IAudioPresentationLatency::iid, &object),
              Steinberg::kResultOk);
    EXPECT_EQ(object, static_cast<Steinberg::Vst::IAudioPresentationLatency*>(latency));
    EXPECT_EQ(latency->queryInterface(Steinberg::FUnknown::iid, &object), Steinberg::kResultOk);
    // A non-null pointer goes in first, so the null afterwards shows that a refused query clears
    // it.
    object = latency;
    EXPECT_EQ(latency->queryInterface(Steinberg::Vst::IComponent::iid, &object), Steinberg::kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(latency->queryInterface(Steinberg::FUnknown::iid, nullptr), Steinberg::kInvalidArgument);

    // One reference from creation and two handed out.
    EXPECT_EQ(latency->addRef(), 4u);
    EXPECT_EQ(latency->release(), 3u);
    EXPECT_EQ(latency->release(), 2u);
    EXPECT_EQ(latency->release(), 1u);
    EXPECT_EQ(latency->release(), 0u);
}

} // namespace
} // namespace velkora
