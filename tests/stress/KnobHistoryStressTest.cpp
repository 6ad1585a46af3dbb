#include "processor/frame/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velkora
{
namespace
{

// The message thread drags and sets the output and MOD knobs while the host saves and restores the state
// on its own thread and a viewer reads the history. Nothing may deadlock (the knob code only ever tries the
// authoring mutex, and never takes the history mutex under its gesture mutex), and every entry the knobs
// add must hold a whole state.
TEST(KnobHistoryStress, KnobsRecordWhileTheHostSavesAndRestores)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);

    std::atomic<bool> stop{false};
    std::atomic<long> saves{0};
    std::thread host(
        [&]
        {
            int round = 0;
            while (!stop.load())
            {
                juce::MemoryBlock saved;
                processor.getStateInformation(saved);
                EXPECT_FALSE(saved.isEmpty());
                if (++round % 8 == 0)
                    processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
                saves.fetch_add(1);
            }
        });
    std::thread viewer(
        [&]
        {
            while (!stop.load())
            {
                const auto availability = processor.getHistory().historyAvailability();
                (void)availability;
                const auto image = processor.getHistory().currentImage();
                if (image != nullptr)
                    processor.getHistory().findHistoryEntryForRevision(0, image->state.getData(),
                                                                       image->state.getSize());
            }
        });

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i)
    {
        const int source = i % 8;
        processor.beginModulationSourceGesture(source);
        for (int step = 0; step < 5; ++step)
            processor.setModulationSourceValue(source, static_cast<float>((i + step) % 100) / 100.0f);
        processor.endModulationSourceGesture(source);
        processor.setOutputGainDecibels(-static_cast<float>(i % 60));
    }
    stop = true;
    host.join();
    viewer.join();

    EXPECT_GT(saves.load(), 0);
    const auto census = processor.getHistory().census();
    EXPECT_LE(census.entryIds.size(), 256u);
    const auto image = processor.getHistory().currentImage();
    ASSERT_NE(image, nullptr);
    EXPECT_NE(juce::AudioProcessor::getXmlFromBinary(image->state.getData(),
                                                     static_cast<int>(image->state.getSize())),
              nullptr);
}

} // namespace
} // namespace velkora
