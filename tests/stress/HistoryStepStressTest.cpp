#include "processor/frame/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace velkora
{
namespace
{

// The message thread edits, undoes and redoes (some steps deferred behind a busy child, served by the
// 10 ms timer) and applies the host's revision requests, while the host saves and loads the state on its
// own thread. Nothing may deadlock, and every chunk the host saved must read back.
TEST(HistoryStepStress, StepsEditsAndHostRequestsWhileTheHostSavesAndLoads)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    std::atomic<bool> childrenIdle{true};
    processor.childrenIdleProbe = [&childrenIdle] { return childrenIdle.load(); };

    std::atomic<bool> stop{false};
    std::mutex savedMutex;
    std::vector<juce::MemoryBlock> saved;
    std::thread host(
        [&]
        {
            for (int round = 0; !stop.load(); ++round)
            {
                juce::MemoryBlock chunk;
                processor.getStateInformation(chunk);
                EXPECT_FALSE(chunk.isEmpty());
                if (round % 6 == 5)
                    processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
                if (round % 4 == 0)
                {
                    const std::lock_guard<std::mutex> lock(savedMutex);
                    if (saved.size() < 40)
                        saved.push_back(std::move(chunk));
                }
            }
        });

    const auto started = std::chrono::steady_clock::now();
    const auto until = started + std::chrono::milliseconds(1500);
    int steps = 0;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i)
    {
        processor.setTrackNote(0, 48 + i % 24);
        childrenIdle = i % 9 != 0;
        if (i % 3 == 0 && processor.undo())
            ++steps;
        if (i % 5 == 0 && processor.redo())
            ++steps;
        if (i % 7 == 0)
        {
            processor.onHostUndoRevisionChanged(std::max(0, processor.currentHostUndoRevision.load() - 2));
            processor.applyHostRevisionRequest();
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    childrenIdle = true;
    stop = true;
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_GT(steps, 0);
    EXPECT_FALSE(processor.historyStepApplying.load());
    ASSERT_FALSE(saved.empty());
    PluginProcessor reader;
    for (const auto& chunk : saved)
        EXPECT_TRUE(reader.readState(chunk.getData(), chunk.getSize()));
}

} // namespace
} // namespace velkora
