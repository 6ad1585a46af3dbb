/*
 * Tests one ParameterLockStore with an editor thread making 20000 rounds of edits, a copier thread
 * turning it into XML and parsing it back, and the test's own thread checking render entries. The
 * editor sets the length of the run: its stop flag ends the other two loops. Both checking sides
 * add to one counter, which must stay zero.
 */
#include "engine/locks/ParameterLockStore.h"

#include "engine/locks/ParameterLockValues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace velkora;

// Edits, reads and copies of one store from several threads: every list a reader gets is one consistent
// state (a step is marked locked exactly where its value differs from the baseline).
TEST(ParameterLockStoreStress, ConcurrentEditsAndReadsSeeConsistentStates)
{
    ParameterLockStore store;
    // Asserted before any thread starts, because returning early with a joinable thread would
    // terminate the program.
    ASSERT_TRUE(
        store.replaceKnownParameters({{"a", 0, 0.5f}, {"b", 1, 0.25f}, {"c", 2, 0.0f}}, false, false));
    const juce::String ids[] = {"a", "b", "c"};

    std::atomic<bool> stop{false};
    std::atomic<int> inconsistencies{0};

    std::thread editor(
        [&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                const int p = i % 3;
                // Steps run from -1 to 255: i = 0 gives -1 and i = 1 gives 36.
                const int step = (i * 37) % 257 - 1;
                // Values are tenths from 0 to 1, so some edits hit the baseline exactly: i = 30
                // sets "a" at step 81 to 0.5.
                store.setLock(ids[p], p, step, static_cast<float>((i * 13) % 11) / 10.0f);
                if (i % 97 == 0)
                    store.shiftLocks(i % 2, 16 + i % 200);
                if (i % 501 == 0)
                    store.clearStepLocks(i % 256);
            }
            stop = true;
        });

    std::thread copier(
        [&]
        {
            while (!stop)
            {
                const auto xml = store.createXml();
                ParameterLockLanes lanes;
                if (!parseParameterLocksXml(xml.get(), lanes, 256))
                    ++inconsistencies;
            }
        });

    while (!stop)
    {
        for (const auto& entry : store.buildRenderLockEntries({}))
            for (int step = 0; step < stepsPerPattern; ++step)
                if (entry.lockedSteps.contains(step) ==
                    lockValuesEqual(entry.stepValues[static_cast<std::size_t>(step)], entry.baseline))
                    ++inconsistencies;
        // The results are dropped; the calls only add more reads beside the edits.
        store.stepValueChanges(-1, 5);
        store.lockedStepMask();
    }

    editor.join();
    copier.join();
    EXPECT_EQ(inconsistencies.load(), 0);
}
