#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "processor/state/elements/ModulationStateNames.h"
#include "support/ProcessorTrackListSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace velkora
{
namespace
{

// Everything the processor tells its host, per parameter index: gesture begins and ends in order, value
// changes, and state-change notices.
struct KnobHost : juce::AudioProcessorListener
{
    struct Event
    {
        char kind; // 'b' gesture begin, 'v' value, 'e' gesture end
        int index;
        float value;
    };
    std::vector<Event> events;
    int displayUpdates = 0;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.push_back({'v', index, value});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override { ++displayUpdates; }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({'b', index, 0.0f});
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({'e', index, 0.0f});
    }

    // The kinds of events, as a word, for one parameter.
    std::string kindsFor(int index) const
    {
        std::string kinds;
        for (const auto& event : events)
            if (event.index == index)
                kinds += event.kind;
        return kinds;
    }
    bool touched(int index) const { return !kindsFor(index).empty(); }
};

struct KnobHistory : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();
    KnobHost host;

    KnobHistory() { processor->addListener(&host); }
    ~KnobHistory() override { processor->removeListener(&host); }

    std::vector<std::uint64_t> entries() const { return processor->getHistory().census().entryIds; }
    int parameterIndex(int source) const
    {
        return processor->getHostParameters()
            .modulationSources[static_cast<std::size_t>(source)]
            ->getParameterIndex();
    }
    int outputIndex() const { return processor->getHostParameters().outputGain->getParameterIndex(); }
    int revisionIndex() const { return processor->getHostParameters().stateRevision->getParameterIndex(); }

    // What an entry saved for a MOD source (basis points) and the output (milli-decibels); the cursor
    // comes back to where it was.
    std::pair<int, int> savedValues(std::uint64_t entryId, int source) const
    {
        auto& history = processor->getHistory();
        const auto current = history.currentEntryId();
        EXPECT_TRUE(history.moveCursorToEntry(entryId));
        const auto image = history.currentImage();
        history.moveCursorToEntry(current);
        const auto root = juce::AudioProcessor::getXmlFromBinary(image->state.getData(),
                                                                 static_cast<int>(image->state.getSize()));
        const auto* matrix = root->getChildByName("MODULATION_MATRIX");
        return {matrix->getIntAttribute(modulationSourceAttributeName(source), -1),
                root->getIntAttribute("outputGainMilliDecibels", 1)};
    }

    // Whether another thread could take the authoring mutex: the knob code left it unlocked on its way out.
    bool authoringIsFree() const
    {
        return std::async(std::launch::async,
                          [this]
                          {
                              const std::unique_lock<std::recursive_mutex> lock(processor->authoringMutex,
                                                                                std::try_to_lock);
                              return lock.owns_lock();
                          })
            .get();
    }
};

TEST_F(KnobHistory, ValuesAreClampedSnappedAndAnUnchangedValueIsNoEntry)
{
    struct Case
    {
        std::string name;
        std::function<void(PluginProcessor&)> call;
        float mod3;
        float outputDb;
        std::size_t entries;
    };
    using P = PluginProcessor;
    const float nan = std::nanf("");
    // In order: each line sees what the lines before it did.
    const std::vector<Case> cases = {
        {"MOD 3 snapped to its step", [](P& p) { p.setModulationSourceValue(2, 0.50004f); }, 0.5f, 0.0f, 2},
        {"the same value again", [](P& p) { p.setModulationSourceValue(2, 0.5f); }, 0.5f, 0.0f, 2},
        {"within the tolerance", [](P& p) { p.setModulationSourceValue(2, 0.50001f); }, 0.5f, 0.0f, 2},
        {"above the range", [](P& p) { p.setModulationSourceValue(2, 1.5f); }, 1.0f, 0.0f, 3},
        {"not finite", [nan](P& p) { p.setModulationSourceValue(2, nan); }, 1.0f, 0.0f, 3},
        {"no such source", [](P& p) { p.setModulationSourceValue(8, 0.25f); }, 1.0f, 0.0f, 3},
        {"a negative source", [](P& p) { p.setModulationSourceValue(-1, 0.25f); }, 1.0f, 0.0f, 3},
        {"output below its range", [](P& p) { p.setOutputGainDecibels(-72.0f); }, 1.0f, -60.0f, 4},
        // The skew squeezes the floor's neighbours into normalised values a hair apart; still a change.
        {"output a step above its floor", [](P& p) { p.setOutputGainDecibels(-59.9f); }, 1.0f, -59.9f, 5},
        {"output two hundredths above it", [](P& p) { p.setOutputGainDecibels(-59.98f); }, 1.0f, -59.98f, 6},
        {"output above its range", [](P& p) { p.setOutputGainDecibels(3.0f); }, 1.0f, 0.0f, 7},
        {"output not finite", [](P& p) { p.setOutputGainDecibels(INFINITY); }, 1.0f, 0.0f, 7},
        {"output on its step", [](P& p) { p.setOutputGainDecibels(-12.004f); }, 1.0f, -12.0f, 8},
    };
    for (const auto& c : cases)
    {
        c.call(*processor);
        EXPECT_FLOAT_EQ(processor->getModulationSourceValue(2), c.mod3) << c.name;
        EXPECT_NEAR(processor->getOutputGainDecibels(), c.outputDb, 1.0e-4) << c.name;
        EXPECT_EQ(entries().size(), c.entries) << c.name;
    }
    EXPECT_EQ(processor->getModulationSourceValue(8), 0.0f);
    EXPECT_EQ(processor->getModulationSourceValue(-1), 0.0f);

    // Each single change told the host its value with no gesture; no revision, no state notice.
    EXPECT_EQ(host.kindsFor(parameterIndex(2)), "vv");
    EXPECT_EQ(host.kindsFor(outputIndex()), "vvvvv");
    EXPECT_FALSE(host.touched(revisionIndex()));
    EXPECT_EQ(host.displayUpdates, 0);
    EXPECT_EQ(processor->currentHostUndoRevision, 0);
}

TEST_F(KnobHistory, ASingleChangeAddsItsAfterStateOrThePairWhenTheCurrentEntryDiffers)
{
    // Right after the construction capture the current entry holds the state before the change.
    processor->setModulationSourceValue(0, 0.25f);
    auto ids = entries();
    ASSERT_EQ(ids.size(), 2u);
    processor->setModulationSourceValue(0, 0.75f);
    ids = entries();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(savedValues(ids[0], 0).first, 0);
    EXPECT_EQ(savedValues(ids[1], 0).first, 2500);
    EXPECT_EQ(savedValues(ids[2], 0).first, 7500);
    EXPECT_EQ(processor->getHistory().currentEntryId(), ids[2]);

    // With the cursor on an older entry (its state no longer in force) the state before the change is
    // appended first, and the redo tail goes.
    ASSERT_TRUE(processor->getHistory().moveCursorToEntry(ids[0]));
    processor->setModulationSourceValue(0, 0.5f);
    const auto after = entries();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], ids[0]);
    EXPECT_EQ(savedValues(after[1], 0).first, 7500);
    EXPECT_EQ(savedValues(after[2], 0).first, 5000);
}

// Another thread that wants the authoring mutex the moment the value changes (a host's save, say) waits
// until the change has its entry: the two are never parted.
TEST_F(KnobHistory, ASingleChangeKeepsItsEntryWhenAnotherThreadWantsTheMutexMeanwhile)
{
    struct MutexWanter : juce::AudioProcessorParameter::Listener
    {
        PluginProcessor& target;
        std::thread other;
        std::promise<void> taken;

        explicit MutexWanter(PluginProcessor& p) : target(p) {}
        void parameterValueChanged(int, float) override
        {
            if (other.joinable())
                return;
            auto took = taken.get_future();
            other = std::thread(
                [this]
                {
                    const std::lock_guard<std::recursive_mutex> lock(target.authoringMutex);
                    taken.set_value();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                });
            // Long enough for the other thread to take a free mutex; bounded, as it may never be free here.
            took.wait_for(std::chrono::milliseconds(200));
        }
        void parameterGestureChanged(int, bool) override {}
    };

    auto* parameter = processor->getHostParameters().modulationSources[3];
    MutexWanter wanter(*processor);
    parameter->addListener(&wanter);
    processor->setModulationSourceValue(3, 0.5f);
    parameter->removeListener(&wanter);
    ASSERT_TRUE(wanter.other.joinable());
    wanter.other.join();

    EXPECT_FLOAT_EQ(processor->getModulationSourceValue(3), 0.5f);
    const auto ids = entries();
    ASSERT_EQ(ids.size(), 2u) << "the change has its entry";
    EXPECT_EQ(savedValues(ids[1], 3).first, 5000);
    EXPECT_TRUE(authoringIsFree());
}

TEST_F(KnobHistory, ADragIsOnePairInsideTheHostsGestureAndNoneWhenItEndsWhereItBegan)
{
    const int mod = parameterIndex(4);
    processor->beginModulationSourceGesture(4);
    EXPECT_TRUE(processor->isHistoryGestureActive(1 + 4));
    for (int i = 1; i <= 30; ++i)
        processor->setModulationSourceValue(4, static_cast<float>(i) / 40.0f);
    EXPECT_EQ(entries().size(), 1u) << "nothing before the drag ends";
    processor->endModulationSourceGesture(4);
    EXPECT_FALSE(processor->isHistoryGestureActive(1 + 4));

    // The current entry held the state before, so only the state after is added.
    const auto ids = entries();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(savedValues(ids[1], 4).first, 7500);
    EXPECT_EQ(host.kindsFor(mod), "b" + std::string(30, 'v') + "e");
    EXPECT_FLOAT_EQ(host.events[host.events.size() - 2].value, 0.75f);

    // Out and back again: no entry.
    processor->beginOutputGainGesture();
    processor->setOutputGainDecibels(-20.0f);
    processor->setOutputGainDecibels(-40.0f);
    processor->setOutputGainDecibels(0.0f);
    processor->endOutputGainGesture();
    EXPECT_EQ(entries(), ids);
    EXPECT_EQ(host.kindsFor(outputIndex()), "bvvve");
    EXPECT_TRUE(authoringIsFree());

    EXPECT_FALSE(host.touched(revisionIndex()));
    EXPECT_EQ(host.displayUpdates, 0);
}

TEST_F(KnobHistory, ADragFromAnOlderEntryAddsBothStates)
{
    processor->setOutputGainDecibels(-6.0f);
    const auto ids = entries();
    ASSERT_TRUE(processor->getHistory().moveCursorToEntry(ids[0]));

    processor->beginOutputGainGesture();
    processor->setOutputGainDecibels(-30.0f);
    processor->endOutputGainGesture();
    const auto after = entries();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(savedValues(after[1], 0).second, -6000);
    EXPECT_EQ(savedValues(after[2], 0).second, -30000);
}

TEST_F(KnobHistory, AWaitingCaptureIsCommittedBeforeTheDragNotesItsState)
{
    // An edit closed as continuous waits for its calm spell.
    processor->beginEditScope();
    ASSERT_TRUE(processor->getTrackRuntime(0)->engine->setTrackNote(72));
    processor->markEdited(false);
    processor->endEditScope(true);
    ASSERT_TRUE(processor->getEditScopeState().captureDeferred);
    ASSERT_EQ(entries().size(), 1u);

    processor->beginModulationSourceGesture(0);
    EXPECT_EQ(entries().size(), 2u) << "the edit's capture comes first";
    const int revision = processor->currentHostUndoRevision;
    processor->setModulationSourceValue(0, 0.4f);
    processor->endModulationSourceGesture(0);

    // Only the after entry: the edit's entry already holds the state before the drag.
    const auto ids = entries();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(savedValues(ids[1], 0).first, 0);
    EXPECT_EQ(savedValues(ids[2], 0).first, 4000);
    EXPECT_EQ(processor->currentHostUndoRevision, revision) << "the drag takes no revision";
}

TEST_F(KnobHistory, NestedBeginsGiveOnePairAndAnEndWithoutABeginDoesNothing)
{
    processor->endModulationSourceGesture(1);
    EXPECT_FALSE(processor->isHistoryGestureActive(2));
    EXPECT_EQ(entries().size(), 1u);

    processor->beginModulationSourceGesture(1);
    processor->beginModulationSourceGesture(1);
    processor->setModulationSourceValue(1, 0.3f);
    processor->endModulationSourceGesture(1);
    EXPECT_TRUE(processor->isHistoryGestureActive(2));
    EXPECT_EQ(entries().size(), 1u);
    processor->setModulationSourceValue(1, 0.6f);
    processor->endModulationSourceGesture(1);
    EXPECT_FALSE(processor->isHistoryGestureActive(2));
    const auto ids = entries();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(savedValues(ids[1], 1).first, 6000);

    // A further end finds nothing open; the next single change is recorded as usual.
    processor->endModulationSourceGesture(1);
    EXPECT_EQ(entries(), ids);
    processor->setModulationSourceValue(1, 0.1f);
    EXPECT_EQ(entries().size(), 3u);

    // Indices outside the nine controls are ignored.
    processor->beginHistoryGesture(PluginProcessor::historyGestureCount);
    processor->markHistoryGestureChanged(-1);
    EXPECT_FALSE(processor->isHistoryGestureActive(PluginProcessor::historyGestureCount));
    processor->beginModulationSourceGesture(8);
    for (int control = 0; control < PluginProcessor::historyGestureCount; ++control)
        EXPECT_FALSE(processor->isHistoryGestureActive(control)) << control;
}

TEST_F(KnobHistory, ATrackListChangeOrAStateReadDuringADragEndsItWithoutEntries)
{
    processor->beginModulationSourceGesture(3);
    processor->setModulationSourceValue(3, 0.9f);
    ASSERT_EQ(appendTracks(*processor, 1).size(), 1u);
    auto before = entries();
    processor->endModulationSourceGesture(3);
    EXPECT_EQ(entries(), before);
    EXPECT_TRUE(authoringIsFree());

    juce::MemoryBlock chunk;
    processor->getStateInformation(chunk);
    processor->beginOutputGainGesture();
    processor->setOutputGainDecibels(-10.0f);
    const auto stamp = processor->getTopologyStamp();
    ASSERT_TRUE(processor->readState(chunk.getData(), chunk.getSize()));
    ASSERT_EQ(processor->getTopologyStamp(), stamp + 1) << "an in-place read raises the stamp once";
    processor->setOutputGainDecibels(-20.0f);
    before = entries();
    processor->endOutputGainGesture();
    EXPECT_EQ(entries(), before);
    EXPECT_NEAR(processor->getOutputGainDecibels(), -20.0f, 1.0e-4);
    EXPECT_TRUE(authoringIsFree());
}

TEST_F(KnobHistory, ABusyAuthoringMutexOrARestoreKeepsTheValue)
{
    {
        const HeldAuthoringMutex busy(*processor);
        processor->setModulationSourceValue(5, 0.5f);
        processor->setOutputGainDecibels(-3.0f);
        EXPECT_EQ(processor->getModulationSourceValue(5), 0.0f);
        EXPECT_EQ(processor->getOutputGainDecibels(), 0.0f);
    }
    processor->restoringState = true;
    processor->setModulationSourceValue(5, 0.5f);
    EXPECT_EQ(processor->getModulationSourceValue(5), 0.0f);
    processor->restoringState = false;
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_TRUE(authoringIsFree());
}

// A drag pressed while the model is busy is still one gesture: its changes wait until its state before can
// be noted, and then make one entry at its end, not one each.
TEST_F(KnobHistory, ADragPressedWhileTheModelIsBusyIsStillOneEntry)
{
    struct Case
    {
        const char* name;
        bool restore; // a state being read, else another thread holding the authoring mutex
    };
    for (const auto& c : {Case{"busy mutex", false}, Case{"restore", true}})
    {
        SCOPED_TRACE(c.name);
        processor = std::make_unique<PluginProcessor>();
        const int mod = parameterIndex(1);
        host.events.clear();
        processor->addListener(&host);
        {
            std::optional<HeldAuthoringMutex> busy;
            if (c.restore)
                processor->restoringState = true;
            else
                busy.emplace(*processor);
            processor->beginModulationSourceGesture(1);
            EXPECT_TRUE(processor->isHistoryGestureActive(2));
            processor->setModulationSourceValue(1, 0.2f);
            EXPECT_EQ(processor->getModulationSourceValue(1), 0.0f)
                << "refused while the state cannot be noted";
            processor->restoringState = false;
        }
        for (int i = 1; i <= 8; ++i)
            processor->setModulationSourceValue(1, static_cast<float>(i) / 10.0f);
        EXPECT_EQ(entries().size(), 1u) << "nothing before the drag ends";
        processor->endModulationSourceGesture(1);

        const auto ids = entries();
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_EQ(savedValues(ids[0], 1).first, 0);
        EXPECT_EQ(savedValues(ids[1], 1).first, 8000);
        EXPECT_EQ(host.kindsFor(mod), "b" + std::string(8, 'v') + "e");
        EXPECT_TRUE(authoringIsFree());
        ASSERT_TRUE(processor->undo());
        EXPECT_EQ(processor->getModulationSourceValue(1), 0.0f) << "one undo takes the whole drag back";
        processor->removeListener(&host);
    }
}

} // namespace
} // namespace velkora
