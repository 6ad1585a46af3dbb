// Which track a key names once the host has loaded a state the history holds: the tracks and every entry
// agree, so an instrument chosen for a track, loading or waiting, lands on that track after the undo and
// redo that follow. Two fixed sequences, and a seeded walk of edits, steps, host saves and host loads.
#include "engine/track/ChildStatusTexts.h"
#include "processor/frame/PluginProcessor.h"
#include "support/HistoryStoreTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ScopedFakeFormat.h"
#include "support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

struct HostLoadKeys : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedFakeFormat fake;
    juce::File bundles = makeUniqueTempFolder("velkora-host-load-keys-");
    std::map<juce::String, juce::File> registered;
    // Made after the format, so that it goes first.
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();

    ~HostLoadKeys() override
    {
        dropProcessor();
        bundles.deleteRecursively();
    }

    void dropProcessor()
    {
        processor.reset();
        // The engines die on the message thread.
        EXPECT_TRUE(runPostedMessages(3));
    }

    void freshProcessor()
    {
        dropProcessor();
        processor = std::make_unique<PluginProcessor>();
    }

    // An instrument of the test format, in a bundle of its own name.
    juce::File bundle(const juce::String& name)
    {
        if (const auto found = registered.find(name); found != registered.end())
            return found->second;
        const auto folder = bundles.getChildFile(name + ".vst3");
        folder.getChildFile("Contents").getChildFile("x86_64-linux").createDirectory();
        FakeFormat::Entry entry;
        entry.options.name = name;
        fake.registry().add(folder.getFullPathName(), entry);
        return registered[name] = folder;
    }

    bool isBusy(int track) const
    {
        return processor->getHostedEditorStatus(track, processor->getTopologyStamp()).busy;
    }

    juce::String childOf(int track) const
    {
        return processor->hasTrackChild(track) ? processor->getTrackChildName(track) : juce::String();
    }

    // No load runs or waits and no step waits.
    bool isQuiet() const
    {
        if (processor->hasPendingHistoryStep())
            return false;
        for (int track = 0; track < processor->getTrackCount(); ++track)
            if (isBusy(track) || processor->hasWaitingTrackPluginLoad(track))
                return false;
        return true;
    }

    // Until quiet, and, unless every choice still has its track, once the waiting loads' timer has had
    // its turns, still quiet: a waiting load whose track is gone has been dropped by then.
    bool settle(bool everyChoiceHasItsTrack = false)
    {
        for (int round = 0; round < 20; ++round)
        {
            if (!runMessageLoopUntil([this] { return isQuiet(); }, generousWaitMs))
                return false;
            if (everyChoiceHasItsTrack)
                return true;
            if (!letTimersRun(25, 2))
                return false;
            if (isQuiet())
                return true;
        }
        return false;
    }

    juce::MemoryBlock hostSave()
    {
        juce::MemoryBlock chunk;
        processor->getStateInformation(chunk);
        return chunk;
    }

    void hostLoad(const juce::MemoryBlock& chunk)
    {
        processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    }

    // The instrument on the track now, or waiting for it as a closing editor leaves it.
    bool choose(int track, const juce::String& name, bool waiting)
    {
        if (waiting)
            return processor->loadTrackPluginWhenFree(processor->getTrackKey(track), bundle(name));
        return processor->loadTrackPluginFromFile(track, processor->getTopologyStamp(), bundle(name));
    }

    void loadAndSettle(int track, const juce::String& name)
    {
        ASSERT_TRUE(choose(track, name, false));
        ASSERT_TRUE(settle());
        ASSERT_EQ(childOf(track), name);
    }

    // The instrument landed on this track and on no other.
    void expectLandedOn(int track, const juce::String& name)
    {
        EXPECT_TRUE(settle());
        for (int other = 0; other < processor->getTrackCount(); ++other)
        {
            if (other == track)
            {
                EXPECT_EQ(childOf(other), name) << "track " << other + 1;
                EXPECT_EQ(processor->getTrackStatusText(other), childStatusText::loaded(name));
            }
            else
                EXPECT_NE(childOf(other), name) << "track " << other + 1;
        }
    }
};

TEST_F(HostLoadKeys, AChoiceForATrackTheLoadRebuiltStaysWithItThroughTheNextUndoOrRedo)
{
    struct Case
    {
        const char* what;
        bool waiting;
        int direction;
    };
    const Case cases[] = {
        {"loading, undo", false, -1},
        {"loading, redo", false, 1},
        {"waiting, undo", true, -1},
        {"waiting, redo", true, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        freshProcessor();
        ASSERT_TRUE(processor->insertInstrumentTrack(0));
        processor->setStepEnabled(1, 1, true);
        const auto saved = hostSave();
        processor->setStepEnabled(1, 2, true);
        // Track 2 holds an instrument the saved state does not: the load builds the track anew.
        ASSERT_NO_FATAL_FAILURE(loadAndSettle(1, "Alpha"));
        const auto runtime = processor->getTrackRuntimeId(1);
        const auto entries = processor->getHistory().census().entryIds.size();
        hostLoad(saved);
        ASSERT_NE(processor->getTrackRuntimeId(1), runtime);
        ASSERT_EQ(processor->getHistory().census().entryIds.size(), entries) << "the history is kept";

        ASSERT_TRUE(choose(1, "Beta", c.waiting));
        ASSERT_TRUE(processor->stepHistory(c.direction));
        ASSERT_FALSE(processor->hasPendingHistoryStep());
        expectLandedOn(1, "Beta");
    }
}

TEST_F(HostLoadKeys, AChoiceAfterTheLoadNeverLandsOnTheTrackThatHadTheKeyBeforeIt)
{
    // Saved with two tracks; track 1 removed and one inserted after the other, so the tracks the load
    // restores in place are the saved ones in other places. Alpha loads on track 1 with Beta waiting.
    struct Case
    {
        const char* what;
        std::function<void(PluginProcessor&)> steps;
    };
    const Case cases[] = {
        {"an edit and an undo",
         [](PluginProcessor& p)
         {
             p.setStepEnabled(1, 5, true);
             ASSERT_TRUE(p.undo());
         }},
        {"an undo and a redo",
         [](PluginProcessor& p)
         {
             ASSERT_TRUE(p.undo());
             ASSERT_TRUE(p.redo());
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        freshProcessor();
        ASSERT_TRUE(processor->insertInstrumentTrack(0));
        processor->setStepEnabled(0, 0, true);
        processor->setStepEnabled(1, 1, true);
        const auto saved = hostSave();
        ASSERT_TRUE(processor->removeTrack(0));
        ASSERT_TRUE(processor->insertInstrumentTrack(0));
        const auto runtimes =
            std::vector<std::uint64_t>{processor->getTrackRuntimeId(0), processor->getTrackRuntimeId(1)};
        hostLoad(saved);
        ASSERT_EQ(processor->getTrackRuntimeId(0), runtimes[0]) << "restored in place";
        ASSERT_EQ(processor->getTrackRuntimeId(1), runtimes[1]) << "restored in place";
        ASSERT_GT(processor->getHistory().census().entryIds.size(), 1u) << "the history is kept";

        ASSERT_TRUE(choose(0, "Alpha", false));
        ASSERT_TRUE(isBusy(0)) << "Alpha loads";
        ASSERT_TRUE(choose(0, "Beta", true));
        ASSERT_NO_FATAL_FAILURE(c.steps(*processor));
        expectLandedOn(0, "Beta");
        EXPECT_TRUE(processor->isStepEnabled(0, 0)) << "the chosen track itself";
    }
}

TEST_F(HostLoadKeys, AChoiceWaitingWhenTheLoadComesStaysWithTheTrackTheLoadKeepsInPlace)
{
    ASSERT_TRUE(processor->insertInstrumentTrack(0));
    processor->setStepEnabled(1, 1, true);
    const auto saved = hostSave();
    ASSERT_TRUE(processor->removeTrack(0));
    ASSERT_TRUE(processor->insertInstrumentTrack(0));
    ASSERT_TRUE(choose(0, "Beta", true));
    const auto runtime = processor->getTrackRuntimeId(0);

    hostLoad(saved);
    ASSERT_EQ(processor->getTrackRuntimeId(0), runtime);
    expectLandedOn(0, "Beta");
}

TEST_F(HostLoadKeys, AHostLoadThatRebuildsATrackCopiesNoDocumentOfTheHistory)
{
    // Saved with three tracks; then track 1 is removed and another inserted in its place, under a new key,
    // so the load that lands on the saved entry rebuilds it and the whole history takes the tracks' keys.
    ASSERT_TRUE(processor->insertInstrumentTrack(0));
    ASSERT_TRUE(processor->insertInstrumentTrack(0));
    for (int step = 0; step < 6; ++step)
        processor->setStepEnabled(step % 3, step, true);
    const auto saved = hostSave();
    ASSERT_TRUE(processor->removeTrack(0));
    ASSERT_TRUE(processor->insertInstrumentTrack(0));
    for (int step = 6; step < 12; ++step)
        processor->setStepEnabled(step % 3, step, true);

    const auto& history = processor->getHistory();
    const auto before = HistoryStoreTestAccess::heldImages(history);
    hostLoad(saved);
    const auto after = HistoryStoreTestAccess::heldImages(history);
    const auto loadedRevision = static_cast<std::uint32_t>(processor->currentHostUndoRevision.load());

    // Every holder but the loaded revision's image, which the load writes anew, before and after.
    std::vector<std::pair<HistoryImagePtr, HistoryImagePtr>> holders;
    ASSERT_EQ(after.entries.size(), before.entries.size()) << "the history is kept";
    for (std::size_t i = 0; i < before.entries.size(); ++i)
        holders.emplace_back(before.entries[i], after.entries[i]);
    for (const auto& [revision, image] : before.revisions)
        if (revision != loadedRevision)
        {
            ASSERT_EQ(after.revisions.count(revision), 1u) << "revision " << revision;
            holders.emplace_back(image, after.revisions.at(revision));
        }
    const auto renamed = std::count_if(holders.begin(), holders.end(),
                                       [](const auto& holder) { return holder.first != holder.second; });
    ASSERT_GT(renamed, 0) << "the load gave the history new keys";
    for (std::size_t i = 0; i < holders.size(); ++i)
    {
        EXPECT_EQ(holders[i].second->state.getData(), holders[i].first->state.getData())
            << "holder " << i << " copied its document";
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_EQ(holders[i].second == holders[j].second, holders[i].first == holders[j].first)
                << "holders " << j << " and " << i;
    }
}

//==============================================================================
// The walk tells tracks apart by ids of its own, which the processor never sees: a track keeps its id
// through edits, an undo or redo gives each place the id its entry held, and a new or copied track gets
// a new one. It follows which ids each history entry holds by the entries' ids.
class KeyWalk
{
public:
    KeyWalk(HostLoadKeys& fixtureToUse, int seedToUse)
        : fixture(fixtureToUse), random(seedToUse), seed(seedToUse)
    {
        live = {newTrack()};
        entries[history().currentEntryId()] = live;
        learnKeys();
    }

    void run(int rounds)
    {
        for (round = 0; round < rounds; ++round)
        {
            if (random.nextInt(10) < 7)
                chooseSomewhere();
            const int actions = random.nextInt(4);
            for (int i = 0; i < actions && !stepDeferred; ++i)
                act();
            settleAndCheck();
        }
    }

    int brokenRounds() const { return static_cast<int>(roundsBroken.size()); }
    const std::vector<std::string>& faults() const { return reports; }

private:
    struct Choice
    {
        juce::String name;
        int track = 0;             // the walk's id of the track it was made for
        bool mayBeDropped = false; // its track left the list, or a host load built it anew, meanwhile
        int serial = 0;
        bool waiting = false;
    };

    PluginProcessor& processor() { return *fixture.processor; }
    HistoryStore& history() { return processor().getHistory(); }
    int trackCount() { return processor().getTrackCount(); }
    int newTrack() { return nextTrack++; }

    void fault(const std::string& what)
    {
        roundsBroken.insert(round);
        if (reports.size() < 12)
            reports.push_back("seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " +
                              what);
    }

    std::vector<std::uint64_t> keys()
    {
        std::vector<std::uint64_t> result;
        for (int track = 0; track < trackCount(); ++track)
            result.push_back(processor().getTrackKey(track));
        return result;
    }

    // Every key is the key of one track, and the key of that track only, until the next host load.
    void learnKeys()
    {
        const auto now = keys();
        if (now.size() != live.size())
        {
            fault("the walk lost count of the tracks");
            return;
        }
        if (std::set<std::uint64_t>(now.begin(), now.end()).size() != now.size())
            fault("two tracks share a key");
        for (std::size_t place = 0; place < now.size(); ++place)
        {
            const auto key = now[place];
            const int track = live[place];
            if (const auto known = keyOfTrack.find(track); known != keyOfTrack.end() && known->second != key)
                fault("track " + std::to_string(place + 1) + " changed its key");
            if (const auto known = trackOfKey.find(key); known != trackOfKey.end() && known->second != track)
                fault("track " + std::to_string(place + 1) + " took the key of another track");
            keyOfTrack[track] = key;
            trackOfKey[key] = track;
            everSeen.insert(key);
        }
    }

    // Entries the walk has not seen yet hold what the entry before them holds: only edits and child
    // loads append them behind the walk's back, and those keep the tracks.
    void learnEntries()
    {
        const auto ids = history().census().entryIds;
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (entries.count(ids[i]) == 0)
                entries[ids[i]] = i > 0 && entries.count(ids[i - 1]) != 0 ? entries[ids[i - 1]] : live;
    }

    void followCursor()
    {
        learnEntries();
        const auto current = entries.find(history().currentEntryId());
        if (current == entries.end())
            fault("the current entry is unknown");
        else
            live = current->second;
    }

    void noteAbsentTracks()
    {
        for (auto& choice : choices)
            if (std::find(live.begin(), live.end(), choice.track) == live.end())
                choice.mayBeDropped = true;
    }

    void chooseSomewhere()
    {
        const int place = random.nextInt(trackCount());
        const int track = live[static_cast<std::size_t>(place)];
        const bool pending = std::any_of(choices.begin(), choices.end(),
                                         [track](const Choice& c) { return c.track == track; });
        const bool waiting = pending || fixture.isBusy(place) || random.nextBool();
        const auto name = "Choice" + juce::String(++choiceCount);
        if (fixture.choose(place, name, waiting))
            choices.push_back({name, track, false, choiceCount, waiting});
        else
            fault("a choice was refused");
    }

    void act()
    {
        const int count = trackCount();
        const int place = random.nextInt(count);
        switch (random.nextInt(11))
        {
        case 0:
            chooseSomewhere();
            return;
        case 1:
            if (count < 6 && processor().insertInstrumentTrack(place))
                changedList([&] { live.insert(live.begin() + place + 1, newTrack()); });
            return;
        case 2:
            if (count > 1 && processor().removeTrack(place))
                changedList([&] { live.erase(live.begin() + place); });
            return;
        case 3:
            if (count < 6 && processor().duplicateTrack(place))
            {
                changedList([&] { live.insert(live.begin() + place + 1, newTrack()); });
                if (everSeenBeforeCopy.count(processor().getTrackKey(place + 1)) != 0)
                    fault("a copy took a key already used");
            }
            return;
        case 4:
            processor().setStepEnabled(place, random.nextInt(32), random.nextBool());
            afterAction();
            return;
        case 5:
        case 6:
            step(random.nextBool() ? -1 : 1);
            return;
        case 7:
        {
            const auto before = keys();
            const auto entry = history().currentEntryId();
            if (step(-1) && !stepDeferred && step(1) && !stepDeferred &&
                history().currentEntryId() == entry && keys() != before)
                fault("an undo and its redo did not give the keys back");
            return;
        }
        case 8:
            hostSave();
            return;
        default:
            if (saves.empty())
                hostSave();
            else
                hostLoad(saves[static_cast<std::size_t>(random.nextInt(static_cast<int>(saves.size())))]);
            return;
        }
    }

    template <typename Change> void changedList(Change&& change)
    {
        everSeenBeforeCopy = everSeen;
        change();
        learnEntries();
        entries[history().currentEntryId()] = live;
        afterAction();
    }

    void afterAction()
    {
        learnEntries();
        learnKeys();
        noteAbsentTracks();
    }

    // True when the step was taken or waits; a step that waits ends the round's actions.
    bool step(int direction)
    {
        if (!processor().stepHistory(direction))
            return false;
        if (processor().hasPendingHistoryStep())
        {
            stepDeferred = true;
            return true;
        }
        followCursor();
        afterAction();
        return true;
    }

    void hostSave()
    {
        saves.push_back(fixture.hostSave());
        if (saves.size() > 4)
            saves.erase(saves.begin());
    }

    void hostLoad(const juce::MemoryBlock& chunk)
    {
        std::vector<std::uint64_t> runtimes;
        for (int place = 0; place < trackCount(); ++place)
            runtimes.push_back(processor().getTrackRuntimeId(place));
        const auto before = live;
        fixture.hostLoad(chunk);

        std::vector<bool> inPlace;
        for (int place = 0; place < trackCount(); ++place)
            inPlace.push_back(static_cast<std::size_t>(place) < runtimes.size() &&
                              processor().getTrackRuntimeId(place) ==
                                  runtimes[static_cast<std::size_t>(place)]);
        const auto current = history().currentEntryId();
        if (entries.count(current) != 0)
            live = entries[current]; // an entry the history holds: its tracks
        else
        {
            // A new history: a track kept in place is still itself.
            live.clear();
            for (std::size_t place = 0; place < inPlace.size(); ++place)
                live.push_back(inPlace[place] && place < before.size() ? before[place] : newTrack());
            entries.clear();
            entries[current] = live;
        }
        // A choice goes with the track the load keeps in its place, whatever the load makes of it, and
        // may go with a track it builds anew.
        for (auto& choice : choices)
        {
            const auto at = std::find(before.begin(), before.end(), choice.track);
            if (at == before.end())
                continue;
            const auto place = static_cast<std::size_t>(at - before.begin());
            if (place < inPlace.size() && inPlace[place])
                choice.track = live[place];
            else
                choice.mayBeDropped = true;
        }
        keyOfTrack.clear();
        trackOfKey.clear();
        afterAction();
    }

    void settleAndCheck()
    {
        // A step that waited may yet take a track away.
        noteAbsentTracks();
        const bool everyChoiceHasItsTrack =
            !stepDeferred &&
            std::none_of(choices.begin(), choices.end(), [](const Choice& c) { return c.mayBeDropped; });
        stepDeferred = false;
        if (!fixture.settle(everyChoiceHasItsTrack))
        {
            fault("the loads never settled");
            return;
        }
        followCursor();
        afterAction();

        for (const auto& choice : choices)
        {
            const bool newest =
                std::none_of(choices.begin(), choices.end(),
                             [&](const Choice& other)
                             { return other.track == choice.track && other.serial > choice.serial; });
            const auto at = std::find(live.begin(), live.end(), choice.track);
            const int target = at != live.end() ? static_cast<int>(at - live.begin()) : -1;
            std::vector<int> holding;
            for (int place = 0; place < trackCount(); ++place)
                if (fixture.childOf(place) == choice.name)
                    holding.push_back(place);
            const auto what = choice.name.toStdString() + (choice.waiting ? " (waiting)" : " (loading)");

            if (!newest)
            {
                if (!holding.empty())
                    fault(what + " stayed though a newer choice followed it");
            }
            else if (target >= 0 && !choice.mayBeDropped)
            {
                if (holding != std::vector<int>{target})
                    fault(what + " was chosen for track " + std::to_string(target + 1) + " but " +
                          (holding.empty() ? std::string("is nowhere")
                                           : "is on track " + std::to_string(holding.front() + 1)));
                else if (processor().getTrackStatusText(target) != childStatusText::loaded(choice.name))
                    fault(what + ": the track's status is " +
                          processor().getTrackStatusText(target).toStdString());
            }
            else if (!holding.empty() && holding != std::vector<int>{target})
                fault(what + " landed on track " + std::to_string(holding.front() + 1) + ", not its own");
        }
        choices.clear();
    }

    HostLoadKeys& fixture;
    juce::Random random;
    const int seed;
    int round = 0;
    int nextTrack = 0;
    int choiceCount = 0;
    bool stepDeferred = false;
    std::vector<int> live;
    std::map<std::uint64_t, std::vector<int>> entries;
    std::map<int, std::uint64_t> keyOfTrack;
    std::map<std::uint64_t, int> trackOfKey;
    std::set<std::uint64_t> everSeen;
    std::set<std::uint64_t> everSeenBeforeCopy;
    std::vector<Choice> choices;
    std::vector<juce::MemoryBlock> saves;
    std::set<int> roundsBroken;
    std::vector<std::string> reports;
};

TEST_F(HostLoadKeys, ASeededWalkKeepsKeysAndChoicesWithTheirTracks)
{
    constexpr int rounds = 40;
    for (const int seed : {1, 2, 3, 4, 5, 6})
    {
        freshProcessor();
        KeyWalk walk(*this, seed);
        walk.run(rounds);
        std::ostringstream faults;
        for (const auto& line : walk.faults())
            faults << "\n  " << line;
        EXPECT_EQ(walk.brokenRounds(), 0) << "seed " << seed << ": " << walk.brokenRounds() << " of "
                                          << rounds << " rounds broke" << faults.str();
    }
}

} // namespace
} // namespace velkora
