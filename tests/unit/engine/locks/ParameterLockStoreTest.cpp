/*
 * Exercises the store that keeps, for each parameter of a hosted child, a baseline value and the
 * steps locked to other values. The child's catalog tells the store which parameters it knows;
 * edits are checked against it, and lanes for parameters the child lacks are still kept and saved.
 * Most tests change the store through its editing calls and read it back as XML, so the writer and
 * the reader are tested along the way. Refusals are checked by comparing a text snapshot of the
 * store from before and after. The later tests cover rotation, the entries built for rendering,
 * and the rules of the XML reader.
 */
#include "engine/locks/ParameterLockStore.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velkora;

namespace
{
// A child with three parameters; "res" has no lane until a test locks it.
class ParameterLockStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The indices 3, 7 and 1 follow neither the order of this list nor the order of the ids,
        // so a mix-up of index, position and id shows. No lock is set, so every test starts
        // without lanes.
        ASSERT_TRUE(store.replaceKnownParameters({{"cutoff", 3, 0.5f}, {"res", 7, 0.2f}, {"drive", 1, 0.0f}},
                                                 false, false));
    }

    // Everything the store holds, including lanes of parameters the child lacks.
    juce::String state() const
    {
        juce::String text = store.createXml()->toString(juce::XmlElement::TextFormat().singleLine());
        // The known values are appended because the XML holds only lanes. The fallback of -1 lies
        // outside the valid range of 0 to 1, so a missing value stands out in the text.
        for (const auto& id : store.knownParameterIds())
            text << " known:" << id << "=" << juce::String(store.knownParameterValue(id).value_or(-1.0f), 7);
        return text;
    }

    // Reads the lanes back through the store's own XML. The check is a non-fatal one because a
    // fatal assertion cannot be used in a function that returns a value.
    ParameterLockLanes lanes() const
    {
        ParameterLockLanes read;
        EXPECT_TRUE(parseParameterLocksXml(store.createXml().get(), read, 256));
        return read;
    }

    // Returns null when the text is not well-formed XML, so callers check the pointer before they
    // blame the reader for a refusal.
    static std::unique_ptr<juce::XmlElement> parse(const char* text)
    {
        return juce::parseXML(juce::String(text));
    }

    ParameterLockStore store;
};
} // namespace

TEST_F(ParameterLockStoreTest, SetLockRefusesBadInputAndUnknownParameters)
{
    // Leaves a lock at the very step the bad calls aim at, so a refusal that removed or overwrote
    // it would show in the snapshot.
    ASSERT_TRUE(store.setLock("cutoff", 3, 4, 0.8f));
    const auto before = state();
    // The id and the index must belong together: index 4 is refused because the cutoff has index
    // 3. Step -1 is valid and means the value outside the locks, so the first bad step below the
    // range is -2. At the other end 256 is one past the last step.
    const struct
    {
        const char* id;
        int index;
        int step;
        float value;
    } refused[] = {
        {"", 3, 4, 0.9f},
        {"cutoff", -1, 4, 0.9f},
        {"cutoff", 4, 4, 0.9f},
        {"nope", 3, 4, 0.9f},
        {"cutoff", 3, 256, 0.9f},
        {"cutoff", 3, -2, 0.9f},
        {"cutoff", 3, 4, 1.5f},
        {"cutoff", 3, 4, -0.1f},
        {"cutoff", 3, 4, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const auto& r : refused)
    {
        EXPECT_FALSE(store.setLock(r.id, r.index, r.step, r.value))
            << r.id << " " << r.index << " " << r.step;
        EXPECT_EQ(state(), before);
    }
}

TEST_F(ParameterLockStoreTest, LockingToTheCurrentValueRemovesOrCreatesNothing)
{
    // The value is only 0.0000005 away from the known 0.5, which counts as equal. The call
    // succeeds, but stores no lock and creates no lane.
    EXPECT_TRUE(store.setLock("cutoff", 3, 4, 0.5000005f));
    EXPECT_TRUE(lanes().empty());
    EXPECT_FALSE(store.isStepLocked(4));

    EXPECT_TRUE(store.setLock("cutoff", 3, 4, 0.8f));
    EXPECT_TRUE(store.setLock("cutoff", 3, 9, 0.1f));
    EXPECT_TRUE(store.isStepLocked(4));
    ASSERT_EQ(lanes().count("cutoff"), 1u);
    EXPECT_EQ(lanes().at("cutoff").baseline, 0.5f);
    EXPECT_EQ(lanes().at("cutoff").valueAt(4), 0.8f);

    // Locking a step to the baseline is how a lock is removed. The lane stays, since step 9 still
    // holds 0.1.
    EXPECT_TRUE(store.setLock("cutoff", 3, 4, 0.5f));
    EXPECT_FALSE(store.isStepLocked(4));
    EXPECT_TRUE(store.isStepLocked(9));
    EXPECT_EQ(lanes().count("cutoff"), 1u);
}

TEST_F(ParameterLockStoreTest, ValueOutsideLocksDropsEqualLocksAndMakesEmptyLanes)
{
    ASSERT_TRUE(store.setLock("cutoff", 3, 4, 0.8f));
    ASSERT_TRUE(store.setLock("cutoff", 3, 6, 0.3f));
    ASSERT_TRUE(store.setLock("cutoff", 3, 8, 0.8f));

    // Moves the baseline from 0.5 to 0.8. Steps 4 and 8 were locked to exactly 0.8 and would no
    // longer differ, so they lose their locks, while 0.3 on step 6 stays.
    EXPECT_TRUE(store.setLock("cutoff", 3, -1, 0.8f));
    EXPECT_EQ(store.knownParameterValue("cutoff"), 0.8f);
    const auto lane = lanes().at("cutoff");
    EXPECT_EQ(lane.baseline, 0.8f);
    EXPECT_FALSE(lane.isLocked(4));
    EXPECT_FALSE(lane.isLocked(8));
    EXPECT_TRUE(lane.isLocked(6));
    EXPECT_FALSE(store.isStepLocked(4));

    // The resonance had no lane before. Setting its value outside the locks creates one that holds
    // a baseline and no locks.
    EXPECT_TRUE(store.setLock("res", 7, -1, 0.6f));
    ASSERT_EQ(lanes().count("res"), 1u);
    EXPECT_EQ(lanes().at("res").baseline, 0.6f);
    EXPECT_FALSE(lanes().at("res").hasAnyLock());
    EXPECT_EQ(store.knownParameterValue("res"), 0.6f);
}

TEST_F(ParameterLockStoreTest, NegativeZeroIsStoredAsZero)
{
    ASSERT_TRUE(store.setLock("cutoff", 3, 2, -0.0f));
    // Looks at the sign bit because -0.0f compares equal to 0.0f and an ordinary comparison would
    // pass either way. The text is checked as well, since a kept sign would be written out.
    EXPECT_FALSE(std::signbit(lanes().at("cutoff").valueAt(2)));
    EXPECT_TRUE(store.createXml()->toString().contains("value=\"0\""));
}

TEST_F(ParameterLockStoreTest, RefusedCatalogChangesNothing)
{
    ASSERT_TRUE(store.setLock("cutoff", 3, 4, 0.8f));
    const auto before = state();
    // In order: one index for two ids, one id twice, an empty id, a negative index, a value above
    // 1, and a value that is not finite.
    const std::vector<std::vector<ParameterCatalogEntry>> refused = {
        {{"a", 1, 0.1f}, {"b", 1, 0.2f}},
        {{"a", 1, 0.1f}, {"a", 2, 0.2f}},
        {{"", 1, 0.1f}},
        {{"a", -1, 0.1f}},
        {{"a", 1, 1.5f}},
        {{"a", 1, std::numeric_limits<float>::infinity()}},
    };
    for (const auto& catalog : refused)
    {
        EXPECT_FALSE(store.replaceKnownParameters(catalog, false, false));
        // The same catalog is refused in the restoring mode too, so the checks do not depend on
        // the two flags.
        EXPECT_FALSE(store.replaceKnownParameters(catalog, true, true));
        EXPECT_EQ(state(), before);
    }
}

// The two flags decide who wins when a new catalog meets existing lanes. The first lets the lanes'
// baselines prevail over the child's values, and the second also drops a lane without locks whose
// baseline equals the child's value.
TEST_F(ParameterLockStoreTest, CatalogReconcilesLanesByMode)
{
    ASSERT_TRUE(store.setLock("cutoff", 3, 4, 0.8f)); // lane with a lock, baseline 0.5
    ASSERT_TRUE(store.setLock("cutoff", 3, 5, 0.7f));
    ASSERT_TRUE(store.setLock("res", 7, -1, 0.2f)); // lane without locks, baseline 0.2

    // A different child state: its values become the baselines and equal locks disappear.
    {
        ParameterLockStore other;
        // This store has no catalog yet; lanes can be loaded before the child's parameters are
        // known and are reconciled when they arrive.
        ASSERT_TRUE(other.replaceLocksFromXml(store.createXml().get()));
        // The child reports 0.7 for the cutoff, which becomes the baseline. The lock on step 5
        // held 0.7 and goes away, and the 0.8 on step 4 remains.
        ASSERT_TRUE(other.replaceKnownParameters({{"cutoff", 3, 0.7f}, {"res", 7, 0.9f}}, false, false));
        EXPECT_EQ(other.knownParameterValue("cutoff"), 0.7f);
        EXPECT_TRUE(other.isStepLocked(4));
        EXPECT_FALSE(other.isStepLocked(5));
        const auto changes = other.baselineValues();
        EXPECT_EQ(changes, (std::vector<ParameterValueChange>{{3, 0.7f}, {7, 0.9f}}));
    }

    // A restore of the same child: saved baselines win; a bare lane at the child's value goes away.
    {
        ParameterLockStore other;
        ASSERT_TRUE(other.restoreFromXml(store.createXml().get(), 256));
        EXPECT_TRUE(other.knownParameterIds().empty());
        ASSERT_TRUE(other.replaceKnownParameters({{"cutoff", 3, 0.9f}, {"res", 7, 0.2f}}, true, true));
        // The child reported 0.9, but the saved 0.5 replaces it as the known value.
        EXPECT_EQ(other.knownParameterValue("cutoff"), 0.5f);
        EXPECT_EQ(other.knownParameterValue("res"), 0.2f);
        // The resonance is missing from the list because its lane had no locks and its baseline of
        // 0.2 matched the child. The cutoff is listed so that the child can be set to 0.5.
        EXPECT_EQ(other.baselineValues(), (std::vector<ParameterValueChange>{{3, 0.5f}}));
    }

    // Without a pending restore the bare lane stays, and its baseline still wins.
    {
        ParameterLockStore other;
        ASSERT_TRUE(other.restoreFromXml(store.createXml().get(), 256));
        ASSERT_TRUE(other.replaceKnownParameters({{"res", 7, 0.6f}}, true, false));
        // The lane's baseline of 0.2 wins over the reported 0.6, so a lane without any lock still
        // carries a value that counts.
        EXPECT_EQ(other.knownParameterValue("res"), 0.2f);
        EXPECT_EQ(other.knownParameterIds(), std::vector<juce::String>{"res"});
        // The parameter the child lacks keeps its lane and is still saved.
        EXPECT_TRUE(other.createXml()->toString().contains("id=\"cutoff\""));
        // Step 4 is locked only by the cutoff, which this catalog does not contain. The step query
        // therefore covers lanes without a matching parameter too.
        EXPECT_TRUE(other.isStepLocked(4));
    }
}

TEST_F(ParameterLockStoreTest, StepLocksRoundTripAndReplaceRefusesBeforeClearing)
{
    ASSERT_TRUE(store.setLock("cutoff", 3, 4, 0.8f));
    ASSERT_TRUE(store.setLock("drive", 1, 4, 0.3f));
    EXPECT_EQ(store.stepLocks(4), (std::vector<StepLockEntry>{{"cutoff", 0.8f}, {"drive", 0.3f}}));
    // A valid step without locks gives an empty list, while a step outside 0 to 255 gives no list
    // at all. Callers can tell the two apart.
    EXPECT_EQ(store.stepLocks(5), std::vector<StepLockEntry>{});
    EXPECT_FALSE(store.stepLocks(256).has_value());
    EXPECT_FALSE(store.stepLocks(-1).has_value());

    const auto before = state();
    // The first two rows begin with a valid entry for the cutoff. The unchanged snapshot shows
    // that the whole list is checked before the step's old locks are cleared.
    const std::vector<std::vector<StepLockEntry>> refused = {
        {{"cutoff", 0.1f}, {"res", 0.4f}}, // res has no lane
        {{"cutoff", 0.1f}, {"cutoff", 0.2f}},
        {{"", 0.1f}},
        {{"cutoff", 2.0f}},
    };
    for (const auto& entries : refused)
    {
        EXPECT_FALSE(store.replaceStepLocks(4, entries));
        EXPECT_EQ(state(), before);
    }
    EXPECT_FALSE(store.replaceStepLocks(256, {}));

    // Pasting onto step 7: the entry equal to the known value is not stored.
    ASSERT_TRUE(store.replaceStepLocks(7, {{"cutoff", 0.6f}, {"drive", 0.0f}}));
    EXPECT_EQ(store.stepLocks(7), (std::vector<StepLockEntry>{{"cutoff", 0.6f}}));
    // An empty list is valid and clears the step, leaving the other steps alone.
    ASSERT_TRUE(store.replaceStepLocks(4, {}));
    EXPECT_EQ(store.stepLocks(4), std::vector<StepLockEntry>{});
    EXPECT_FALSE(store.isStepLocked(4));
    EXPECT_TRUE(store.isStepLocked(7));
}

// Replaces the locks of all steps at once. Here an id has to be known but needs no lane: the
// resonance has none at first and gets one from the lists.
TEST_F(ParameterLockStoreTest, ReplaceAllLocksNeedsKnownIdsAndClearsEveryOtherLock)
{
    ASSERT_TRUE(store.setLock("cutoff", 3, 4, 0.8f));
    const auto before = state();

    StepLockLists unknown;
    // The good entry on step 3 must not be applied either, although the unknown id appears only
    // later, on step 9.
    unknown[3] = {{"cutoff", 0.1f}};
    unknown[9] = {{"ghost", 0.1f}};
    EXPECT_FALSE(store.replaceAllLocks(unknown));
    EXPECT_EQ(state(), before);

    StepLockLists repeated;
    repeated[2] = {{"res", 0.1f}, {"res", 0.3f}};
    EXPECT_FALSE(store.replaceAllLocks(repeated));
    EXPECT_EQ(state(), before);

    StepLockLists lists;
    // The 0.5 for the cutoff is its known value and makes no lock. Its old lock on step 4 is in
    // none of the lists and is cleared.
    lists[0] = {{"res", 0.9f}, {"cutoff", 0.5f}};
    lists[255] = {{"res", 0.1f}};
    lists[9] = {{"res", 0.2f}}; // the known value: no lock
    ASSERT_TRUE(store.replaceAllLocks(lists));
    const auto read = lanes();
    ASSERT_EQ(read.size(), 2u);
    // The cutoff's lane outlives its last lock, so its baseline is still kept and saved.
    EXPECT_FALSE(read.at("cutoff").hasAnyLock());
    EXPECT_EQ(read.at("res").baseline, 0.2f);
    EXPECT_EQ(read.at("res").valueAt(0), 0.9f);
    EXPECT_EQ(read.at("res").valueAt(255), 0.1f);
    EXPECT_FALSE(read.at("res").isLocked(9));

    StepMask expected;
    expected.add(0);
    expected.add(255);
    EXPECT_EQ(store.lockedStepMask(), expected);

    EXPECT_TRUE(store.clearStepLocks(0));
    // The result tells whether a lock was removed, so a second clear of the same step is false,
    // just like a step out of range.
    EXPECT_FALSE(store.clearStepLocks(0));
    EXPECT_FALSE(store.clearStepLocks(256));
    EXPECT_TRUE(store.clearAllLocks());
    EXPECT_FALSE(store.clearAllLocks());
    // Clearing removes the locks and keeps both lanes with their baselines.
    EXPECT_EQ(lanes().size(), 2u);
    EXPECT_EQ(store.lockedStepMask(), StepMask{});
}

TEST_F(ParameterLockStoreTest, StepValueChangesListWhatDiffersBetweenTwoSteps)
{
    ASSERT_TRUE(store.setLock("cutoff", 3, 5, 0.8f));
    ASSERT_TRUE(store.setLock("res", 7, 5, 0.9f));
    ASSERT_TRUE(store.setLock("res", 7, 6, 0.9f));
    ASSERT_TRUE(store.setLock("drive", 1, 6, 0.4f));

    using Changes = std::vector<ParameterValueChange>;
    // From step 5 to 6 the cutoff falls back from 0.8 to its 0.5, the drive goes from 0 to 0.4,
    // and the resonance is left out because it is 0.9 on both. Step -1 stands for the values
    // outside the locks. An invalid step on either side gives an empty list.
    const struct
    {
        int from;
        int to;
        Changes expected;
    } cases[] = {
        {-1, 5, Changes{{3, 0.8f}, {7, 0.9f}}},
        {5, -1, Changes{{3, 0.5f}, {7, 0.2f}}},
        {5, 6, Changes{{3, 0.5f}, {1, 0.4f}}},
        {5, 5, Changes{}},
        {300, 5, Changes{}},
        {5, -2, Changes{}},
        {-1, 7, Changes{}},
    };
    // Changes follow the parameters' id order: cutoff, drive, res.
    for (const auto& c : cases)
        EXPECT_EQ(store.stepValueChanges(c.from, c.to), c.expected) << c.from << " -> " << c.to;
}

// Direction 0 moves locks one step earlier and direction 1 one step later, wrapping around inside
// the pattern length. Other directions are refused.
TEST_F(ParameterLockStoreTest, RotationMovesLocksWithinThePatternOnly)
{
    ASSERT_TRUE(store.setLock("cutoff", 3, 0, 0.8f));
    ASSERT_TRUE(store.setLock("cutoff", 3, 5, 0.7f));
    ASSERT_TRUE(store.setLock("cutoff", 3, 20, 0.6f));

    EXPECT_FALSE(store.shiftLocks(2, 16));
    EXPECT_FALSE(store.wouldShiftChangeLocks(2, 16));
    EXPECT_TRUE(store.wouldShiftChangeLocks(0, 16));

    // With 16 steps the lock on step 0 wraps to 15 and the one on 5 moves to 4. Step 20 lies
    // beyond the pattern and keeps its 0.6.
    ASSERT_TRUE(store.shiftLocks(0, 16));
    auto lane = lanes().at("cutoff");
    EXPECT_EQ(lane.valueAt(15), 0.8f);
    EXPECT_EQ(lane.valueAt(4), 0.7f);
    EXPECT_EQ(lane.valueAt(20), 0.6f);
    EXPECT_FALSE(lane.isLocked(0));
    EXPECT_FALSE(lane.isLocked(5));
    EXPECT_TRUE(store.isStepLocked(15));

    // Turning the other way undoes the first rotation: 15 wraps to 0 and 4 returns to 5.
    ASSERT_TRUE(store.shiftLocks(1, 16));
    lane = lanes().at("cutoff");
    EXPECT_EQ(lane.valueAt(0), 0.8f);
    EXPECT_EQ(lane.valueAt(5), 0.7f);

    // A pattern of one step never changes; nor does one where every step holds the same lock.
    EXPECT_FALSE(store.wouldShiftChangeLocks(1, 1));
    ParameterLockStore uniform;
    ASSERT_TRUE(uniform.replaceKnownParameters({{"p", 0, 0.0f}}, false, false));
    for (int step = 0; step < 8; ++step)
        ASSERT_TRUE(uniform.setLock("p", 0, step, 0.5f));
    EXPECT_FALSE(uniform.wouldShiftChangeLocks(0, 8));
    // A ninth step brings in step 8, which has no lock, so the pattern is no longer uniform and a
    // rotation would change it.
    EXPECT_TRUE(uniform.wouldShiftChangeLocks(0, 9));
    ASSERT_TRUE(uniform.setLock("p", 0, 3, 0.25f));
    EXPECT_TRUE(uniform.wouldShiftChangeLocks(1, 8));
}

TEST_F(ParameterLockStoreTest, RenderEntriesCoverKnownParametersWithLocksOrRoutes)
{
    ASSERT_TRUE(store.setLock("res", 7, 2, 0.9f));
    ASSERT_TRUE(store.setLock("drive", 1, -1, 0.0f)); // a lane without locks
    ParameterRouteAmounts routes;
    // One amount for each of the eight sources, by position: source 0 has 0.5 and source 7 has
    // -0.25.
    routes["cutoff"] = {0.5f, 0, 0, 0, 0, 0, 0, -0.25f};
    routes["ghost"] = {1.0f};

    const auto entries = store.buildRenderLockEntries(routes);
    ASSERT_EQ(entries.size(), 3u); // cutoff, drive, res in id order; ghost is not a known parameter
    EXPECT_EQ(entries[0].parameterIndex, 3);
    EXPECT_EQ(entries[0].routeAmounts[7], -0.25f);
    EXPECT_EQ(entries[0].lockedSteps, StepMask{});
    // The cutoff has a route but no lane, so its known value of 0.5 fills the steps.
    EXPECT_EQ(entries[0].stepValues[2], 0.5f);
    EXPECT_EQ(entries[1].parameterIndex, 1);
    EXPECT_EQ(entries[1].routeAmounts, (std::array<float, 8>{}));
    EXPECT_EQ(entries[2].parameterIndex, 7);
    EXPECT_EQ(entries[2].baseline, 0.2f);
    EXPECT_TRUE(entries[2].lockedSteps.contains(2));
    EXPECT_EQ(entries[2].stepValues[2], 0.9f);
    EXPECT_EQ(entries[2].stepValues[3], 0.2f);

    // A lane whose parameter the child lacks yields nothing.
    ASSERT_TRUE(store.replaceKnownParameters({{"cutoff", 3, 0.5f}}, true, false));
    EXPECT_TRUE(store.buildRenderLockEntries({}).empty());
    EXPECT_EQ(store.buildRenderLockEntries(routes).size(), 1u);
}

TEST_F(ParameterLockStoreTest, IdsFollowCodePointOrder)
{
    ParameterLockStore ordered;
    ASSERT_TRUE(ordered.replaceKnownParameters(
        {{juce::CharPointer_UTF8("\xc3\xa9"), 0, 0.1f}, {"b", 1, 0.1f}, {"a", 2, 0.1f}, {"B", 3, 0.1f}},
        false, false));
    // Capital B is 0x42, a is 0x61, b is 0x62 and the accented letter is U+00E9. A comparison that
    // ignored case or followed a language's rules would give another order.
    EXPECT_EQ(ordered.knownParameterIds(),
              (std::vector<juce::String>{"B", "a", "b", juce::CharPointer_UTF8("\xc3\xa9")}));
}

TEST_F(ParameterLockStoreTest, XmlRoundTripKeepsEveryLaneAndFloat)
{
    ASSERT_TRUE(store.setLock("cutoff", 3, 4, 0.1f));
    ASSERT_TRUE(store.setLock("cutoff", 3, 200, 0.00001f));
    ASSERT_TRUE(store.setLock("res", 7, -1, 0.3f));

    const auto xml = store.createXml();
    // The exact text is pinned down because saved states depend on it. Nine significant digits are
    // enough to bring back any float unchanged, hence 0.100000001 for 0.1f. A lane without locks
    // is written as an element with no children.
    EXPECT_EQ(
        xml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()),
        "<PARAMETER_LOCKS><PARAMETER id=\"cutoff\" baseline=\"0.5\"><LOCK step=\"4\" value=\"0.100000001\"/>"
        "<LOCK step=\"200\" value=\"9.99999975e-06\"/></PARAMETER><PARAMETER id=\"res\" "
        "baseline=\"0.300000012\"/></PARAMETER_LOCKS>");

    // Written as text and read back, as the saved state does.
    const auto reparsed = juce::parseXML(xml->toString());
    ASSERT_NE(reparsed, nullptr);
    ParameterLockStore copy;
    ASSERT_TRUE(copy.restoreFromXml(reparsed.get(), 256));
    EXPECT_EQ(copy.createXml()->toString(), xml->toString());
    EXPECT_EQ(copy.lockedStepMask(), store.lockedStepMask());

    ParameterLockLanes read;
    ASSERT_TRUE(parseParameterLocksXml(reparsed.get(), read, 256));
    // Compared exactly rather than within a tolerance, since the value must survive as the same
    // float.
    EXPECT_EQ(read.at("cutoff").valueAt(4), 0.1f);
    EXPECT_FALSE(read.at("res").hasAnyLock());
}

TEST_F(ParameterLockStoreTest, XmlReaderRefusesTheWholeElementOnAnyViolation)
{
    // Numbers must be written strictly: a trailing blank, a plus sign, a leading blank or 5.0 as a
    // step are all refused. A repeated step is refused even when its first lock equals the
    // baseline and would have been dropped. Attribute names are case-sensitive, and unknown
    // attributes, elements or loose text refuse the whole element.
    const char* const refused[] = {
        "<PARAMETER_LOCKS><PARAMETER id=\"a\"/></PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER baseline=\"0.5\"/></PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"\" baseline=\"0.5\"/></PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"0.5 \"/></PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"1.1\"/></PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"0.5\"><LOCK step=\"5.0\" value=\"0.1\"/></PARAMETER>"
        "</PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"0.5\"><LOCK step=\"+5\" value=\"0.1\"/></PARAMETER>"
        "</PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"0.5\"><LOCK step=\" 5\" value=\"0.1\"/></PARAMETER>"
        "</PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"0.5\"><LOCK step=\"256\" value=\"0.1\"/></PARAMETER>"
        "</PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"0.5\"><LOCK "
        "step=\"5\"/></PARAMETER></PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"0.5\"><LOCK step=\"5\" value=\"0.1\"/>"
        "<LOCK step=\"5\" value=\"0.2\"/></PARAMETER></PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"0.5\"><LOCK step=\"5\" value=\"0.5\"/>"
        "<LOCK step=\"5\" value=\"0.2\"/></PARAMETER></PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"0.5\"/><PARAMETER id=\"a\" baseline=\"0.2\"/>"
        "</PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS>text<PARAMETER id=\"a\" baseline=\"0.5\"/></PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"0.5\">text</PARAMETER></PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><OTHER id=\"a\" baseline=\"0.5\"/></PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"0.5\"><OTHER step=\"5\" value=\"0.1\"/></PARAMETER>"
        "</PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER ID=\"a\" baseline=\"0.5\"/></PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"0.5\" extra=\"1\"/></PARAMETER_LOCKS>",
        "<PARAMETER_LOCKS version=\"1\"/>",
        "<LOCKS/>",
    };

    ASSERT_TRUE(store.setLock("cutoff", 3, 4, 0.8f));
    const auto before = state();
    for (const char* text : refused)
    {
        const auto element = parse(text);
        // Each text has to be well-formed, so that the refusals below come from the lock reader
        // and not from the XML parser.
        ASSERT_NE(element, nullptr) << text;
        EXPECT_FALSE(store.restoreFromXml(element.get(), 256)) << text;
        EXPECT_FALSE(store.replaceLocksFromXml(element.get())) << text;
        EXPECT_EQ(state(), before) << text;

        ParameterLockLanes kept;
        // The output starts with a lane of its own, to show that a refused read leaves the
        // caller's map as it was.
        kept["x"].baseline = 0.25f;
        EXPECT_FALSE(parseParameterLocksXml(element.get(), kept, 256)) << text;
        EXPECT_EQ(kept.size(), 1u);
    }
}

TEST_F(ParameterLockStoreTest, XmlReaderAcceptsItsLenientCases)
{
    // Tag case does not matter; minus zero is step 0; a lock equal to its baseline is dropped.
    const auto element = parse("<parameter_locks><Parameter id=\"a\" baseline=\"0.5\">"
                               "<lock step=\"-0\" value=\"0.25\"/><LOCK step=\"31\" value=\"0.5000001\"/>"
                               "</Parameter></parameter_locks>");
    ASSERT_NE(element, nullptr);
    ParameterLockLanes read;
    // With a limit of 32 steps, 31 is the last one allowed. Its value differs from the baseline by
    // only about 0.0000001, so it is read without complaint and then not kept.
    ASSERT_TRUE(parseParameterLocksXml(element.get(), read, 32));
    EXPECT_EQ(read.at("a").valueAt(0), 0.25f);
    EXPECT_FALSE(read.at("a").isLocked(31));
    EXPECT_TRUE(read.at("a").hasAnyLock());

    // Old states allow only the first 32 steps.
    const auto old = parse("<PARAMETER_LOCKS><PARAMETER id=\"a\" baseline=\"0.5\"><LOCK step=\"32\" "
                           "value=\"0.1\"/></PARAMETER></PARAMETER_LOCKS>");
    EXPECT_FALSE(parseParameterLocksXml(old.get(), read, 32));
    EXPECT_TRUE(parseParameterLocksXml(old.get(), read, 256));

    // No element at all reads as no locks; a restore also forgets the known parameters.
    ASSERT_TRUE(store.setLock("cutoff", 3, 4, 0.8f));
    // Replacing the locks keeps the catalog: three parameters stay known, though the only lane now
    // belongs to an id that is not among them. The old lock on step 4 is gone.
    ASSERT_TRUE(store.replaceLocksFromXml(element.get()));
    EXPECT_EQ(store.knownParameterIds().size(), 3u);
    EXPECT_TRUE(store.isStepLocked(0));
    EXPECT_FALSE(store.isStepLocked(4));
    ASSERT_TRUE(store.restoreFromXml(nullptr, 256));
    EXPECT_TRUE(store.knownParameterIds().empty());
    EXPECT_TRUE(lanes().empty());
    EXPECT_EQ(store.lockedStepMask(), StepMask{});
}
