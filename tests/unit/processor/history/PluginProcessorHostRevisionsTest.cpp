#include "processor/frame/PluginProcessor.h"
#include "processor/history/HistoryDocument.h"
#include "processor/state/StateContainer.h"
#include "support/HistoryStoreTestAccess.h"
#include "support/MessageLoop.h"
#include "support/MessageLoopConditions.h"
#include "support/ProcessorTrackListSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace velkora
{
namespace
{

struct HostRevisions : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();

    HistoryStore& history() { return processor->getHistory(); }
    int revisionValue() const { return processor->getHostParameters().stateRevision->get(); }
    int current() const { return processor->currentHostUndoRevision.load(); }
    int note() const { return processor->getTrackNote(0); }

    // The host writes "stateRevision", as its undo does.
    void hostWrites(int revision)
    {
        auto* parameter = processor->getHostParameters().stateRevision;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(revision)));
    }

    static bool pumpUntil(const std::function<bool()>& condition)
    {
        return runMessageLoopUntil(condition, generousWaitMs);
    }
    // What the request and its update posted has run, and what that posted in turn.
    static void pump()
    {
        EXPECT_TRUE(runPostedMessages(3));
    }

    // Notes 61 and 62 captured as revisions 1 and 2 (entries two and three).
    void captureTwoRevisions()
    {
        ASSERT_TRUE(processor->setTrackNote(0, 61));
        ASSERT_EQ(current(), 1);
        ASSERT_TRUE(processor->setTrackNote(0, 62));
        ASSERT_EQ(current(), 2);
        ASSERT_EQ(history().census().entryIds.size(), 3u);
    }

    juce::MemoryBlock hostChunk()
    {
        juce::MemoryBlock chunk;
        processor->getStateInformation(chunk);
        return chunk;
    }
};

// The saved document with its "hostUndoRevision" replaced, or removed when none is given; no samples.
juce::MemoryBlock withRevision(const juce::MemoryBlock& chunk, std::optional<int> revision)
{
    auto parsed = StateContainer::read(chunk.getData(), chunk.getSize());
    EXPECT_TRUE(parsed.has_value());
    if (!parsed)
        return {};
    if (revision)
        parsed->root->setAttribute("hostUndoRevision", *revision);
    else
        parsed->root->removeAttribute("hostUndoRevision");
    juce::MemoryBlock result;
    StateContainer::write(*parsed->root, result);
    return result;
}

TEST_F(HostRevisions, TheHostsUndoRestoresTheRevisionAndMovesTheCursorToItsEntry)
{
    captureTwoRevisions();
    const auto entries = history().census().entryIds;
    const auto runtimeId = processor->getTrackRuntimeId(0);

    hostWrites(1);
    ASSERT_TRUE(pumpUntil([this] { return current() == 1; }));
    EXPECT_EQ(note(), 61);
    EXPECT_EQ(revisionValue(), 1);
    EXPECT_EQ(history().census().entryIds, entries) << "the history is kept";
    EXPECT_EQ(history().currentEntryId(), entries[1]);
    EXPECT_EQ(processor->getTrackRuntimeId(0), runtimeId) << "restored in place";

    // And the host's redo.
    hostWrites(2);
    ASSERT_TRUE(pumpUntil([this] { return current() == 2; }));
    EXPECT_EQ(note(), 62);
    EXPECT_EQ(history().currentEntryId(), entries[2]);

    // Writing the current revision is no request at all.
    hostWrites(2);
    EXPECT_EQ(processor->getRequestedHostRevision(), -1);
}

TEST_F(HostRevisions, TheHostsUndoDuringAContinuousEditsCalmSpellKeepsThatEditForTheHostsRedo)
{
    captureTwoRevisions();
    // A scope closed as continuous, as a drag in a child's editor closes its scopes: its capture waits.
    processor->beginEditScope();
    ASSERT_TRUE(processor->setTrackNote(0, 63));
    processor->endEditScope(true);
    ASSERT_TRUE(processor->getEditScopeState().captureDeferred);

    hostWrites(1);
    ASSERT_TRUE(pumpUntil([this] { return current() == 1; }));
    EXPECT_EQ(note(), 61);

    hostWrites(2);
    ASSERT_TRUE(pumpUntil([this] { return current() == 2; }));
    EXPECT_EQ(note(), 63) << "the host's redo brings back the state it left, not the last capture";
}

// A MOD or OUTPUT change moves no host revision; the revision in force during it stands for the state
// after it, so the host's undo of a later edit does not take the knob back as well.
TEST_F(HostRevisions, TheHostsUndoOfAnEditAfterAKnobChangeRevertsOnlyThatEdit)
{
    struct Case
    {
        const char* name;
        std::function<void(PluginProcessor&)> turn;
        float mod1;
        float outputDb;
    };
    const Case cases[] = {
        {"a single MOD 1 change", [](PluginProcessor& p) { p.setModulationSourceValue(0, 0.5f); }, 0.5f,
         0.0f},
        {"an OUTPUT drag",
         [](PluginProcessor& p)
         {
             p.beginOutputGainGesture();
             p.setOutputGainDecibels(-6.0f);
             p.setOutputGainDecibels(-12.0f);
             p.endOutputGainGesture();
         },
         0.0f, -12.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        processor = std::make_unique<PluginProcessor>();
        ASSERT_TRUE(processor->setTrackNote(0, 61));
        ASSERT_EQ(current(), 1);
        c.turn(*processor);
        const auto knobEntry = history().currentEntryId();
        ASSERT_TRUE(processor->setTrackNote(0, 62));
        ASSERT_EQ(current(), 2);

        hostWrites(1);
        ASSERT_TRUE(pumpUntil([this] { return current() == 1; }));
        EXPECT_EQ(note(), 61);
        EXPECT_FLOAT_EQ(processor->getModulationSourceValue(0), c.mod1);
        EXPECT_NEAR(processor->getOutputGainDecibels(), c.outputDb, 1.0e-4);
        EXPECT_EQ(history().currentEntryId(), knobEntry) << "the cursor is on the knob's entry";

        // The editor's undo goes on from there to the state before the knob.
        ASSERT_TRUE(processor->undo());
        EXPECT_EQ(note(), 61);
        EXPECT_FLOAT_EQ(processor->getModulationSourceValue(0), 0.0f);
        EXPECT_NEAR(processor->getOutputGainDecibels(), 0.0f, 1.0e-4);
    }
}

TEST_F(HostRevisions, ARequestThatCannotBeServedSetsTheParameterBackAndChangesNothing)
{
    captureTwoRevisions();
    // An image that the reader refuses, stored under a revision of its own.
    const juce::MemoryBlock malformed("VC2!\x05\x00\x00\x00<oops\x00", 13);
    ASSERT_NE(history().makeHistoryImage(900, malformed, {}), nullptr);

    struct Case
    {
        const char* name;
        int revision;
        bool holdAuthoring;
    };
    const Case cases[] = {
        {"revision without an image", 777, false},
        {"image the reader refuses", 900, false},
        {"authoring mutex held by another thread", 1, true},
    };
    for (const auto& c : cases)
    {
        const auto census = history().census();
        const auto loads = processor->stateLoadCounter.load();
        const auto chunk = hostChunk();
        bool applied = true;
        {
            std::optional<HeldAuthoringMutex> held;
            if (c.holdAuthoring)
                held.emplace(*processor);
            processor->onHostUndoRevisionChanged(c.revision);
            EXPECT_EQ(processor->getRequestedHostRevision(), c.revision) << c.name;
            applied = processor->applyHostRevisionRequest();
        }
        EXPECT_FALSE(applied) << c.name;
        EXPECT_EQ(processor->getRequestedHostRevision(), -1) << c.name << ": dropped, not retried";
        EXPECT_EQ(current(), 2) << c.name;
        EXPECT_EQ(revisionValue(), 2) << c.name << ": the parameter is back on the current revision";
        EXPECT_EQ(note(), 62) << c.name;
        EXPECT_EQ(hostChunk(), chunk) << c.name;
        EXPECT_EQ(history().census().entryIds, census.entryIds) << c.name;
        EXPECT_EQ(history().census().cursor, census.cursor) << c.name;
        EXPECT_FALSE(processor->restoringState.load()) << c.name;
        EXPECT_EQ(processor->stateLoadCounter.load(), loads) << c.name << ": nothing was read";
    }
}

TEST_F(HostRevisions, ARequestWaitsForAnOpenScopeAndARestoreThenAppliesOrIsDropped)
{
    captureTwoRevisions();

    // An open scope keeps the request waiting; its close lets the update apply it.
    processor->beginEditScope();
    hostWrites(1);
    EXPECT_FALSE(processor->applyHostRevisionRequest());
    pump();
    EXPECT_EQ(processor->getRequestedHostRevision(), 1);
    EXPECT_EQ(note(), 62);
    processor->endEditScope(false);
    ASSERT_TRUE(pumpUntil([this] { return current() == 1; }));
    EXPECT_EQ(note(), 61);

    // During a restore even the current revision counts as a request. One for another revision is
    // applied after the restore; one for the revision the restore adopted is dropped.
    juce::MemoryBlock document;
    std::vector<std::shared_ptr<const SampleAsset>> assets;
    processor->writeState(document, &assets, false);
    struct Case
    {
        const char* name;
        int requested;
        int expected;
    };
    const Case cases[] = {{"another revision", 2, 2}, {"the adopted revision", 1, 1}};
    for (const auto& c : cases)
    {
        processor->beginStateRestore();
        processor->onHostUndoRevisionChanged(c.requested);
        EXPECT_FALSE(processor->applyHostRevisionRequest()) << c.name;
        processor->adoptLoadedRevision(1, document, assets);
        const auto loads = processor->stateLoadCounter.load();
        processor->endStateRestore();
        ASSERT_TRUE(pumpUntil([this] { return processor->getRequestedHostRevision() == -1; })) << c.name;
        pump();
        EXPECT_EQ(current(), c.expected) << c.name;
        EXPECT_EQ(revisionValue(), c.expected) << c.name;
        EXPECT_EQ(processor->stateLoadCounter.load(), loads + (c.expected == 1 ? 0u : 1u)) << c.name;
        // Back to revision 1 for the next case.
        processor->onHostUndoRevisionChanged(1);
        processor->applyHostRevisionRequest();
        ASSERT_EQ(current(), 1) << c.name;
    }

    // A host load drops a request that waits; a restore for a request keeps the one it serves.
    processor->beginEditScope();
    hostWrites(2);
    const auto chunk = hostChunk();
    processor->endEditScope(false);
    processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    EXPECT_EQ(processor->getRequestedHostRevision(), -1);
    pump();
    EXPECT_EQ(current(), 1);
}

TEST_F(HostRevisions, ALoadMovesTheCursorToTheEntryThatHoldsItOrRestartsTheHistory)
{
    captureTwoRevisions();
    ASSERT_TRUE(processor->setTrackNote(0, 61));
    ASSERT_EQ(current(), 3);
    const auto atThree = hostChunk(); // note 61 under revision 3
    ASSERT_TRUE(processor->setTrackNote(0, 62));
    ASSERT_EQ(current(), 4);
    const auto full = history().census().entryIds; // revisions 0 to 4
    ASSERT_EQ(full.size(), 5u);

    // Revision 7 names revision 1's entry, whose image still carries revision 1, as after a restamp.
    const auto imageOfOne = history().findHistoryImageForRevision(1);
    ASSERT_NE(imageOfOne, nullptr);
    ASSERT_NE(history().makeHistoryImage(7, imageOfOne->state, imageOfOne->assets), nullptr);
    history().bindRevisionToHistoryEntry(7, full[1]);

    // Revisions 1 and 3 both hold note 61: the revision, not the content alone, names the entry. The
    // cases run in order; the history is kept until the first case that restarts it.
    struct Case
    {
        const char* name;
        juce::MemoryBlock chunk;
        int revision;
        int keptCursor; // index of the current entry in the kept history; -1: restarted
    };
    const Case cases[] = {
        {"names revision 7, image equal but for its revision", withRevision(atThree, 7), 7, 1},
        {"names revision 1, equal image", withRevision(atThree, 1), 1, 1},
        {"names revision 3, equal image", atThree, 3, 3},
        {"names revision 2, another image", withRevision(atThree, 2), 2, -1},
        {"names a revision without an entry", withRevision(atThree, 40), 40, -1},
        {"names no revision", withRevision(atThree, std::nullopt), 0, -1},
    };
    for (const auto& c : cases)
    {
        processor->setStateInformation(c.chunk.getData(), static_cast<int>(c.chunk.getSize()));
        EXPECT_EQ(current(), c.revision) << c.name;
        EXPECT_EQ(revisionValue(), c.revision) << c.name;
        EXPECT_EQ(note(), 61) << c.name;
        const auto after = history().census().entryIds;
        if (c.keptCursor >= 0)
        {
            EXPECT_EQ(after, full) << c.name;
            EXPECT_EQ(history().currentEntryId(), full[static_cast<std::size_t>(c.keptCursor)]) << c.name;
        }
        else
        {
            ASSERT_EQ(after.size(), 1u) << c.name;
            EXPECT_EQ(history().boundEntry(static_cast<std::uint32_t>(c.revision)), after[0]) << c.name;
        }
    }
}

// The saved document with "schemaVersion" written with as many leading zeros (which the reader takes) as
// put the first byte of the "hostUndoRevision" value at `valueOffset` in the container's text.
juce::MemoryBlock withRevisionValueAt(const juce::MemoryBlock& chunk, std::size_t valueOffset)
{
    const auto writeWithZeros = [&chunk](std::size_t zeros)
    {
        auto parsed = StateContainer::read(chunk.getData(), chunk.getSize());
        EXPECT_TRUE(parsed.has_value());
        juce::MemoryBlock result;
        if (!parsed)
            return result;
        parsed->root->setAttribute("schemaVersion",
                                   juce::String::repeatedString("0", static_cast<int>(zeros)) +
                                       parsed->root->getStringAttribute("schemaVersion"));
        StateContainer::write(*parsed->root, result);
        return result;
    };
    const auto valueStart = [](const juce::MemoryBlock& block)
    {
        const std::string bytes(static_cast<const char*>(block.getData()), block.getSize());
        const std::string name = "hostUndoRevision=\"";
        const auto at = bytes.find(name);
        return at == std::string::npos ? std::size_t{0} : at + name.size() - 8;
    };
    const auto plain = valueStart(writeWithZeros(0));
    EXPECT_GT(valueOffset, plain);
    const auto padded = writeWithZeros(valueOffset - plain);
    EXPECT_EQ(valueStart(padded), valueOffset);
    return padded;
}

// A project read with its root's attributes running past the part of the text first looked through: a
// reload of it, with the history holding it, lands on its entry wherever that part ends within the
// revision's attribute. Its revision's own image names another state (as after an OUTPUT change while it
// was in force, which the revision then stood for), so that only the search of the entries finds it.
TEST_F(HostRevisions, AReloadLandsOnTheEntryHoldingItWhereverTheFirstLookEnds)
{
    captureTwoRevisions();
    const auto saved = hostChunk(); // revision 2
    const auto cut = static_cast<std::size_t>(HistoryDocument::firstReadBytes);
    // Where the revision's value starts, from its name cut to just after its opening quote.
    for (const auto valueOffset : {cut - 12, cut - 2, cut - 1, cut, cut + 1, cut + 2})
    {
        SCOPED_TRACE("value at " + std::to_string(valueOffset));
        const auto padded = withRevisionValueAt(saved, valueOffset);
        processor->setStateInformation(padded.getData(), static_cast<int>(padded.getSize()));
        ASSERT_EQ(current(), 2);
        const auto loadedEntry = history().currentEntryId();
        const auto before = history().census().entryIds.size();
        ASSERT_TRUE(processor->setTrackNote(0, 70));
        ASSERT_TRUE(processor->setTrackNote(0, 71));
        const auto edited = history().census().entryIds;
        ASSERT_EQ(edited.size(), before + 2);
        const auto now = history().findHistoryImageForRevision(static_cast<std::uint32_t>(current()));
        ASSERT_NE(now, nullptr);
        ASSERT_NE(history().makeHistoryImage(2, now->state, now->assets), nullptr);

        processor->setStateInformation(padded.getData(), static_cast<int>(padded.getSize()));
        EXPECT_EQ(history().census().entryIds, edited) << "the history is kept";
        EXPECT_EQ(history().currentEntryId(), loadedEntry);
        EXPECT_EQ(current(), 2);
        EXPECT_EQ(note(), 62);
    }
}

TEST_F(HostRevisions, EveryImageTellsItsRevisionByItsRootsOpeningTagAlone)
{
    // Documents longer than the part of a block read first: 40 tracks with steps set.
    ASSERT_EQ(appendTracks(*processor, 39).size(), 39u);
    for (int track = 0; track < 40; ++track)
        processor->setStepEnabled(track, track % 16, true);
    const auto saved = hostChunk();
    ASSERT_TRUE(processor->setTrackNote(0, 61));
    ASSERT_TRUE(processor->undo());
    ASSERT_TRUE(processor->redo());
    ASSERT_TRUE(processor->undo());
    processor->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));

    // The images of edits, of the states an undo or a redo left, of their restamped targets and of a host
    // load: each is passed over for any revision but its own.
    const auto held = HistoryStoreTestAccess::heldImages(history());
    auto images = held.entries;
    for (const auto& [revision, image] : held.revisions)
        images.push_back(image);
    const auto isLong = [](const HistoryImagePtr& image)
    { return image->state.getSize() > 4u * HistoryDocument::firstReadBytes; };
    const auto longImages = std::count_if(images.begin(), images.end(), isLong);
    ASSERT_GE(longImages, 7) << "the construction state alone is short";
    for (const auto& image : images)
    {
        const auto root = HistoryDocument::decode(image->state.getData(), image->state.getSize());
        ASSERT_NE(root, nullptr);
        const auto revision = HistoryDocument::revisionOf(*root);
        ASSERT_TRUE(revision.has_value());
        const auto& state = image->state;
        for (const int asked : {*revision - 1, *revision, *revision + 1})
            EXPECT_EQ(HistoryDocument::mayCarryRevision(state.getData(), state.getSize(), asked),
                      asked == *revision)
                << "revision " << *revision << ", asked " << asked;
    }
}

TEST_F(HostRevisions, ALoadedRevisionRaisesTheNextOneHandedOut)
{
    struct Case
    {
        const char* name;
        bool imageAt501;
        int expected;
    };
    const Case cases[] = {{"501 is free", false, 501}, {"501 has an image", true, 502}};
    for (const auto& c : cases)
    {
        processor = std::make_unique<PluginProcessor>();
        ASSERT_TRUE(processor->setTrackNote(0, 61));
        ASSERT_LT(history().getLastHostUndoRevision(), 500u);
        const auto chunk = withRevision(hostChunk(), 500);
        processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        EXPECT_EQ(current(), 500) << c.name;
        EXPECT_EQ(history().getLastHostUndoRevision(), 500u) << c.name;
        if (c.imageAt501)
            ASSERT_NE(history().makeHistoryImage(501, chunk, {}), nullptr);
        ASSERT_TRUE(processor->setTrackNote(0, 70));
        EXPECT_EQ(current(), c.expected) << c.name;
        EXPECT_EQ(revisionValue(), c.expected) << c.name;
    }
}

TEST_F(HostRevisions, EveryRestoreRaisesTheStampOnceAndARebuildTwice)
{
    const auto oneTrack = hostChunk();
    ASSERT_EQ(appendTracks(*processor, 1).size(), 1u);
    const auto twoTracks = hostChunk();
    const auto runtimeIds = [this]
    { return std::make_pair(processor->getTrackRuntimeId(0), processor->getTrackRuntimeId(1)); };

    struct Case
    {
        const char* name;
        const juce::MemoryBlock* chunk;
        std::uint64_t raised;
        bool runtimesKept;
    };
    const juce::MemoryBlock refused("VC2!\xff\xff\xff\x7fnot xml", 16);
    const Case cases[] = {
        {"in place", &twoTracks, 1, true},
        {"rebuilt", &oneTrack, 2, false},
        {"refused", &refused, 0, true},
    };
    for (const auto& c : cases)
    {
        const auto stamp = processor->getTopologyStamp();
        const auto loads = processor->stateLoadCounter.load();
        const auto ids = runtimeIds();
        const bool read = processor->readState(c.chunk->getData(), c.chunk->getSize());
        EXPECT_EQ(read, c.raised != 0) << c.name;
        EXPECT_EQ(processor->getTopologyStamp(), stamp + c.raised) << c.name;
        EXPECT_EQ(processor->stateLoadCounter.load(), loads + (read ? 1u : 0u)) << c.name;
        EXPECT_EQ(runtimeIds() == ids, c.runtimesKept) << c.name;
        EXPECT_FALSE(processor->restoringState.load()) << c.name;
    }
}

} // namespace
} // namespace velkora
