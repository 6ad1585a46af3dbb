/*
 * Tests the controller's two duties: it keeps a requested bus count that can only rise, apart from
 * the current count given to the constructor, and it answers interface queries. The presentation
 * latency table is handed out through queryIAudioProcessor and refused by queryIEditController. A
 * latency set through the pointer from the query is read back from the controller's own table, as
 * both are the same object.
 */
#include "processor/outputs/OutputBusController.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

TEST(OutputBusController, TheRequestedCountOnlyEverRises)
{
    OutputBusController controller(16);
    EXPECT_EQ(controller.getRequestedBusCount(), 1);
    EXPECT_EQ(controller.getCurrentBusCount(), 16);
    struct Case
    {
        int request;
        int requested;
    };
    // In order: each line starts from the count the lines before it left.
    const Case cases[] = {{0, 1}, {-1, 1}, {0x40000000, 1},          {3, 3},
                          {2, 3}, {3, 3},  {0x3fffffff, 0x3fffffff}, {0x40000000, 0x3fffffff}};
    // Zero, negative and lower requests leave the count alone. 0x3fffffff is still taken, while
    // 0x40000000 is ignored whether the count stands at 1 or at 0x3fffffff.
    for (const auto& c : cases)
    {
        controller.requestOutputBusCount(c.request);
        EXPECT_EQ(controller.getRequestedBusCount(), c.requested) << c.request;
    }
}

TEST(OutputBusController, OffersThePresentationLatencyTableWithAReferenceAndNothingElse)
{
    OutputBusController controller(16);
    void* object = &controller;
    EXPECT_EQ(controller.queryIAudioProcessor(Steinberg::Vst::IAudioPresentationLatency::iid, &object), 0);
    auto* table = static_cast<Steinberg::Vst::IAudioPresentationLatency*>(object);
    ASSERT_EQ(table,
              static_cast<Steinberg::Vst::IAudioPresentationLatency*>(&controller.getPresentationLatency()));
    // The controller's own reference and the one handed out.
    EXPECT_EQ(table->addRef(), 3u);
    EXPECT_EQ(table->release(), 2u);

    EXPECT_EQ(table->setAudioPresentationLatencySamples(Steinberg::Vst::kOutput, 3, 1200),
              Steinberg::kResultOk);
    EXPECT_EQ(controller.getPresentationLatency().getLatencySamples(3), 1200);
    // Gives back the reference the query handed out, which leaves the controller's own.
    EXPECT_EQ(table->release(), 1u);

    for (const Steinberg::FUID* id :
         {&Steinberg::FUnknown::iid, &Steinberg::Vst::IComponent::iid, &Steinberg::Vst::IAudioProcessor::iid})
    {
        // The pointer starts non-null so that the check below proves a refused query clears it.
        object = &controller;
        EXPECT_EQ(controller.queryIAudioProcessor(*id, &object), -1);
        EXPECT_EQ(object, nullptr);
        object = &controller;
        EXPECT_EQ(controller.queryIEditController(*id, &object), -1);
        EXPECT_EQ(object, nullptr);
    }
    object = &controller;
    EXPECT_EQ(controller.queryIEditController(Steinberg::Vst::IAudioPresentationLatency::iid, &object), -1);
    EXPECT_EQ(object, nullptr);
}

} // namespace
} // namespace velkora
