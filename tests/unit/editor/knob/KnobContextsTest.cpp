// A knob's menu contexts: what each stores and when its revision grows.
#include "editor/knob/KnobContexts.h"

#include <gtest/gtest.h>

using namespace velkora;

TEST(KnobContexts, TheRevisionGrowsOnlyWhenAStoredFieldChanges)
{
    // A fresh context already holds false, -1 and 0, so storing those values must neither report a
    // change nor raise the revision.
    KnobLockContext lock;
    EXPECT_FALSE(lock.store(false, -1, 0)) << "the defaults are already stored";
    EXPECT_EQ(lock.revision, 0u);
    EXPECT_TRUE(lock.store(true, 7, 1));
    EXPECT_FALSE(lock.store(true, 7, 1));
    EXPECT_TRUE(lock.store(true, 7, 2)) << "a new serial alone is a change";
    EXPECT_TRUE(lock.store(true, 8, 2));
    EXPECT_EQ(lock.revision, 3u);

    KnobModulationContext modulation;
    EXPECT_TRUE(modulation.store(true, 3, 0b100, 9));
    EXPECT_FALSE(modulation.store(true, 3, 0b100, 9));
    EXPECT_TRUE(modulation.store(true, 3, 0b110, 9));
    EXPECT_EQ(modulation.revision, 2u);
}

TEST(KnobContexts, RandomizeKeepsAScaleOnlyForNotesAndDropsUnknownKinds)
{
    struct Case
    {
        bool offered;
        int kind;
        int scale;
        bool storedOffered;
        StepParameterKind storedKind;
        int storedScale;
    };
    // The scale is kept from 0 to 192 for notes and becomes 0 otherwise. An unknown kind withdraws
    // the offer and is stored as note before the scale is judged, which is why kind 7 still keeps
    // scale 25.
    const Case cases[]{
        {true, 0, 25, true, StepParameterKind::note, 25},
        {true, 0, 192, true, StepParameterKind::note, 192},
        {true, 0, 193, true, StepParameterKind::note, 0},
        {true, 0, -4, true, StepParameterKind::note, 0},
        {true, 2, 25, true, StepParameterKind::velocity, 0},
        {true, 6, 25, true, StepParameterKind::probability, 0},
        {true, 7, 25, false, StepParameterKind::note, 25},
        {true, 200, 0, false, StepParameterKind::note, 0},
    };
    for (const auto& c : cases)
    {
        // A new context for each case keeps values stored by the previous one out of the result.
        KnobRandomizeContext context;
        context.store(c.offered, 4, static_cast<StepParameterKind>(c.kind), c.scale, 1);
        EXPECT_EQ(context.offered, c.storedOffered) << c.kind;
        EXPECT_EQ(context.kind, c.storedKind) << c.kind;
        EXPECT_EQ(context.scale, c.storedScale) << c.kind << " " << c.scale;
    }

    KnobRandomizeContext context;
    EXPECT_TRUE(context.store(true, 4, StepParameterKind::velocity, 25, 1));
    // The comparison uses the values after they are reduced, so 25 and 30 both count as 0 and the
    // revision stays put.
    EXPECT_FALSE(context.store(true, 4, StepParameterKind::velocity, 30, 1))
        << "both scales are stored as none for a velocity";
}

TEST(KnobContexts, AModulationContextThatIsNotOfferedForgetsIdentityAndSources)
{
    KnobModulationContext context;
    context.store(true, 12, 0xff, 5);
    // Withdrawing the offer resets identity to -1 and the mask to 0 but keeps the serial. The
    // later call with 40 and 0x0f reduces to the same stored fields, so it is no change.
    EXPECT_TRUE(context.store(false, 12, 0xff, 5));
    EXPECT_FALSE(context.offered);
    EXPECT_EQ(context.identity, -1);
    EXPECT_EQ(context.sourceMask, 0);
    EXPECT_EQ(context.serial, 5u);
    EXPECT_FALSE(context.store(false, 40, 0x0f, 5)) << "identity and mask of a withdrawn offer do not count";
}
