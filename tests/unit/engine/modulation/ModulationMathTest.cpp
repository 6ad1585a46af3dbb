/*
 * Checks the arithmetic that turns modulation sources into parameter values, and the rules for the
 * route records that feed it. Contributions are scaled by a destination's full scale and summed in
 * a ModulationAccumulator; the apply and modulate functions then divide such a sum by the same
 * full scale and move a base value within its range. Broken numbers must leave the value where it
 * was instead of spreading. The route tests cover validity, identity matching and equality, mostly
 * by changing one thing in a good record.
 */
#include "engine/modulation/ModulationMath.h"
#include "engine/modulation/ModulationRoute.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace velkora;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

// A positive amount covers that share of the distance up to max, a negative one that share of the
// distance down to min. So 60 by 0.5 in 0..127 gives 60 + 0.5 * 67 = 93.5, and -12 by -0.5 in
// -24..24 gives -12 - 0.5 * 12 = -18.
TEST(ModulationMath, BipolarRuleMovesIntoTheRoomAboveOrBelow)
{
    struct Case
    {
        float value, amount, min, max, expected;
    };
    // The base value is brought into range before it moves: -infinity in -10..10 starts at -10,
    // and half of the 20 above it leads to 0. An infinite or NaN amount counts as no movement,
    // while a finite one beyond -1..1 ends at the limit.
    const Case cases[] = {
        {0.5f, 0.5f, 0, 1, 0.75f},
        {0.5f, -0.5f, 0, 1, 0.25f},
        {0.5f, 2, 0, 1, 1},
        {0.5f, -3, 0, 1, 0},
        {notANumber, 0.3f, 0, 1, 0.3f},
        {0.5f, infinity, 0, 1, 0.5f},
        {0.5f, notANumber, 0, 1, 0.5f},
        {7, 0, 0, 1, 1},
        {-7, 0, 0, 1, 0},
        {0.2f, 1, 0, 1, 1},
        {0.9f, -1, 0, 1, 0},
        {-infinity, 0.5f, -10, 10, 0},
        {60, 0.5f, 0, 127, 93.5f},
        {-12, -0.5f, -24, 24, -18},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(applyBipolarModulation(c.value, c.amount, c.min, c.max), c.expected)
            << c.value << " by " << c.amount << " in " << c.min << ".." << c.max;

    // Scaled: the accumulated sum over the magnitude of the full scale.
    EXPECT_FLOAT_EQ(applyScaledBipolarModulation(0, 12, -24, 24, 24), 12);
    // The sign of the full scale is dropped, so -24 behaves as 24: 12 / 24 is 0.5, and half of the
    // room from 0 to 24 is 12.
    EXPECT_FLOAT_EQ(applyScaledBipolarModulation(0, 12, -24, 24, -24), 12);
    // A full scale of zero or NaN cannot be divided by, so the value stays at 6. The same holds
    // for an infinite sum.
    EXPECT_FLOAT_EQ(applyScaledBipolarModulation(6, 12, -24, 24, 0), 6);
    EXPECT_FLOAT_EQ(applyScaledBipolarModulation(6, 12, -24, 24, notANumber), 6);
    EXPECT_FLOAT_EQ(applyScaledBipolarModulation(6, infinity, -24, 24, 24), 6);
    EXPECT_FLOAT_EQ(applyScaledBipolarModulation(30, 0, -24, 24, 24), 24);
}

// The accumulated sum is divided by the full scale first, then the bipolar rule applies, and
// rounding comes last. For 60 with a sum of -24 over 48 the share is -0.5, which gives 60 - 30 =
// 30.
TEST(ModulationMath, IntegerFormsRoundHalvesAwayFromZeroAndStayInRange)
{
    struct Case
    {
        std::int32_t value;
        float accumulated;
        std::int32_t min, max;
        float fullScale;
        std::int32_t expected;
    };
    // The negative rows show that halves go away from zero and not simply upwards: -1 + 0.5 * 101
    // = 49.5 becomes 50, but -1 - 0.5 * 99 = -50.5 becomes -51. With limits upside down, 100 and
    // 20, the result is max. Values pass through float even without an amount, so 16777217 comes
    // back as 16777216.
    const Case cases[] = {
        {60, 24, 0, 127, 48, 94}, // 93.5 rounds away from zero
        {60, -24, 0, 127, 48, 30},
        {60, 24, 0, 127, -48, 94}, // a negative full scale acts as its
                                   // magnitude
        {60, 1e9f, 0, 127, 48, 127},
        {200, 5, 0, 127, 0, 127}, // no full scale: the value, kept in range
        {-3, 5, 0, 127, notANumber, 0},
        {60, notANumber, 0, 127, 48, 60},
        {60, -infinity, 0, 127, 48, 60},
        {0, -50, -100, 100, 100, -50},
        {-1, 0.5f, -100, 100, 1, 50},   // 49.5
        {-1, -0.5f, -100, 100, 1, -51}, // -50.5
        {16, 31, 1, 32, 31, 32},
        // No amount: the value kept in range, as the float steps leave it.
        {200, 0, 0, 127, 48, 127},
        {-7, -0.0f, 0, 127, 48, 0},
        {-50, 0, -100, 100, 100, -50},
        {50, 0, 100, 20, 10, 20},                // upside down
        {16777217, 0, 0, 20000000, 1, 16777216}, // beyond what a float holds exactly
        {-16777217, 0, -20000000, 0, 1, -16777216},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applyBipolarModulationInt(c.value, c.accumulated, c.min, c.max, c.fullScale), c.expected)
            << c.value << " by " << c.accumulated << "/" << c.fullScale;
}

// The share is taken of the logarithmic distance to the limit, so equal amounts give equal ratios
// and not equal differences. From 20 half way to 20000 the factor is the square root of 1000,
// about 31.6, which gives 632; a linear move would give 10010.
TEST(ModulationMath, CutsMoveOnALogarithmicScale)
{
    struct Case
    {
        std::int32_t value;
        float accumulated;
        std::int32_t min, max;
        float fullScale;
        std::int32_t expected;
    };
    // Zero has no logarithm, hence the lower limit of at least 1. A negative full scale again
    // counts as its magnitude, and a zero one leaves the value alone. Unlike the linear integer
    // form, which ends at max when the limits are upside down, this one ends at min.
    const Case cases[] = {
        {20, 10, 20, 20000, 10, 20000},
        {500, 0, 20, 20000, 10, 500},
        {5, 0, 20, 20000, 10, 20},
        {20000, -10, 20, 20000, 10, 20},
        {20, 5, 20, 20000, 10, 632}, // half way in octaves: sqrt(20 * 20000)
        {20000, -5, 20, 20000, 10, 632},
        {1000, 100, 20, 20000, 10, 20000},
        {1000, notANumber, 20, 20000, 10, 1000},
        {1000, 5, 20, 20000, 0, 1000},
        {1000, 5, 20, 20000, -10, 4472}, // sqrt(1000 * 20000)
        {0, 0, 0, 8, 10, 1},             // the range starts at 1 at least
        {4, 10, 0, 8, 10, 8},
        {50, 10, 100, 20, 10, 100}, // an upside-down range collapses to min
    };
    for (const auto& c : cases)
        EXPECT_EQ(applyLogBipolarModulationInt(c.value, c.accumulated, c.min, c.max, c.fullScale), c.expected)
            << c.value << " by " << c.accumulated;
}

// A length splits into a whole part, the value divided by 100, and two sub digits. The whole part
// follows the bipolar rule in 0..10000, while the sub digits shrink with the size of the amount in
// either direction. For 500099 by -5000 the whole part goes from 5000 to 2500 and 99 becomes 50,
// giving 250050.
TEST(ModulationMath, FreeLengthsMoveTheirWholePartAndFadeTheirSubDigits)
{
    // At full amount the sub digits are gone, so the upper limit is hit exactly at 1000000.
    // Lengths outside 0..1000000 are pulled back even when nothing modulates them.
    const std::tuple<std::int32_t, float, std::int32_t> cases[] = {
        {500099, 0, 500099},          {500099, 5000, 750050}, // whole 7500, sub digits 99 * 0.5 = 49.5 -> 50
        {500099, 10000, 1000000},     {500099, -5000, 250050},
        {500099, -10000, 0},          {500099, 30000, 1000000}, // saturates
        {500099, notANumber, 500099}, {-5, 0, 0},
        {2000000, 0, 1000000},        {1000000, -2500, 750000},
    };
    for (const auto& [fine, accumulated, expected] : cases)
        EXPECT_EQ(applyLengthModulation(fine, accumulated), expected) << fine << " by " << accumulated;
}

// Unlike the bipolar rule, an index shifts by a fixed number of positions wherever it stands: 24
// for a full preset amount, 25 for start and 30 for instrument lengths. Preset 6 by 2500 of 10000
// moves 6 positions to 12.
TEST(ModulationMath, SyncIndicesMoveByWholePositions)
{
    struct Case
    {
        const char* name;
        // Holding the function in the row lets the three index kinds share one table and one loop.
        std::function<std::int32_t(std::int32_t, float)> modulate;
        std::int32_t index;
        float accumulated;
        std::int32_t expected;
    };
    // The upper limit depends on where the index starts. Preset 6 stops at 24, but preset 30 may
    // go on to 54; start 1 stops at 25, but start 26 reaches 51. Indices near the top of the
    // integer range must saturate, since adding the shift would overflow. An index of -1 comes
    // back unchanged whatever the amount, while -5 is raised to 0.
    const Case cases[] = {
        {"preset", modulateLengthPresetIndex, 6, 10000, 24},
        {"preset", modulateLengthPresetIndex, 6, -5000, 0},
        {"preset", modulateLengthPresetIndex, 6, 2500, 12},
        {"preset", modulateLengthPresetIndex, 30, -10000, 6},
        {"preset", modulateLengthPresetIndex, 30, 10000, 54}, // bar lengths keep their large limit
        {"preset", modulateLengthPresetIndex, 2147483645, 10000, 2147483645},
        {"preset", modulateLengthPresetIndex, -1, 10000, -1},
        {"preset", modulateLengthPresetIndex, -5, 0, 0},
        {"preset", modulateLengthPresetIndex, 10, notANumber, 10},
        {"preset", modulateLengthPresetIndex, 10, 1e9f, 24},
        {"start", modulateStartSyncIndex, 1, 1000000, 25},
        {"start", modulateStartSyncIndex, 26, 1000000, 51},
        {"start", modulateStartSyncIndex, 26, -1000000, 1},
        {"start", modulateStartSyncIndex, 2147483646, 1000000, 2147483646},
        {"start", modulateStartSyncIndex, -1, -1000000, -1},
        {"instrument", modulateInstrumentLengthIndex, 10, 5000, 25},
        {"instrument", modulateInstrumentLengthIndex, 10, 10000, 30},
        {"instrument", modulateInstrumentLengthIndex, 31, 0, 30},
        {"instrument", modulateInstrumentLengthIndex, 10, -1e9f, 0},
        {"instrument", modulateInstrumentLengthIndex, -1, 5000, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.modulate(c.index, c.accumulated), c.expected)
            << c.name << " " << c.index << " by " << c.accumulated;

    // Halves of a position round away from zero.
    EXPECT_EQ(modulateLengthPresetIndex(6, 625.0f), 8);  // 1.5 positions
    // 625 / 10000 * 24 is 1.5, which becomes 2 positions in either direction, so 6 ends at 8 or 4.
    EXPECT_EQ(modulateLengthPresetIndex(6, -625.0f), 4); // -1.5 positions
    // 20000 / 1000000 * 25 is 0.5, which becomes one whole position.
    EXPECT_EQ(modulateStartSyncIndex(6, 20000.0f), 7);   // 0.5 positions
}

// Speeds follow the bipolar rule over rows 0..24, not a fixed shift: from 18 a sum of 12 out of 24
// takes half of the 6 rows above and lands on 21. A speed that is not in the table, such as 200,
// falls back to row 18.
TEST(ModulationMath, StepSpeedMovesAlongTheTableRows)
{
    const std::tuple<int, float, int> cases[] = {
        {200, 0, 18}, {18, 24, 24},  {18, -24, 0},         {18, 12, 21},
        {0, 12, 12},  {24, 100, 24}, {18, notANumber, 18},
    };
    for (const auto& [speed, accumulated, expected] : cases)
        EXPECT_EQ(static_cast<int>(modulateStepSpeed(static_cast<StepSpeed>(speed), accumulated)), expected)
            << speed << " by " << accumulated;
}

// Each source is multiplied by the amount at the same index, and the sum then moves the base value
// by the bipolar rule in 0..1. A lock switches the sources off but not the range check.
TEST(ModulationMath, HostedParametersSumTheirSourcesUnlessLocked)
{
    // The sum is 0.5 - 0.25 + 0 = 0.25. The third source is 0, so its full amount adds nothing,
    // and the NaN amount in the last place is skipped instead of spoiling the sum.
    std::array<float, 8> amounts{0.5f, -0.25f, 1.0f, 0, 0, 0, 0, notANumber};
    std::array<float, 8> sources{1.0f, 1.0f, 0.0f, 1, 1, 1, 1, 1};

    EXPECT_FLOAT_EQ(modulateHostedParameterValue(0.5f, amounts, sources, false), 0.5f + 0.5f * 0.25f);
    sources[0] = 2.0f;       // sources are clamped to 0..1
    // Now the first source counts as 1 and the second as 0, so the sum is 0.5 and the result 0.5 +
    // 0.5 * 0.5 = 0.75.
    sources[1] = notANumber; // and a broken one counts as 0
    EXPECT_FLOAT_EQ(modulateHostedParameterValue(0.5f, amounts, sources, false), 0.75f);
    amounts = {3.0f, 0, 0, 0, 0, 0, 0, 0}; // amounts are not clamped: the sum saturates the range
    EXPECT_FLOAT_EQ(modulateHostedParameterValue(0.1f, amounts, sources, false), 1.0f);
    // Locked, the value passes through without the amount of 3, yet 1.5 is still cut to 1 and NaN
    // becomes 0.
    EXPECT_FLOAT_EQ(modulateHostedParameterValue(0.1f, amounts, sources, true), 0.1f);
    EXPECT_FLOAT_EQ(modulateHostedParameterValue(1.5f, amounts, sources, true), 1.0f);
    EXPECT_FLOAT_EQ(modulateHostedParameterValue(notANumber, amounts, sources, true), 0.0f);
}

// Each call adds amount * source * full scale to the destination's slot and returns the new sum.
// The full scales in the table must match the ones the apply functions divide by, or a full route
// would no longer cover the whole range.
TEST(ModulationMath, AccumulatorSumsScaledContributionsPerDestination)
{
    struct Case
    {
        ModulationDestination destination;
        int slot;
        float fullScale;
    };
    const Case table[] = {
        {ModulationDestination::NOTE, 0, 48},        {ModulationDestination::LENGTH, 1, 10000},
        {ModulationDestination::VELOCITY, 2, 126},   {ModulationDestination::PROBABILITY, 3, 100},
        {ModulationDestination::VOLUME, 4, 24},      {ModulationDestination::PAN, 5, 100},
        {ModulationDestination::LOWCUT, 6, 10},      {ModulationDestination::HIGHCUT, 7, 10},
        {ModulationDestination::TRLENGTH, 8, 31},    {ModulationDestination::SPEED, 9, 24},
        {ModulationDestination::START, 10, 1000000}, {ModulationDestination::FADEIN, 11, 10000},
        {ModulationDestination::FADEOUT, 12, 10000},
    };
    for (const auto& entry : table)
    {
        // A fresh accumulator per row keeps the sums apart. For NOTE the first call gives 0.5 * 48
        // = 24; the second is clamped to -1 * 1 and adds -48, which leaves -24, the expected -0.5
        // * 48.
        ModulationAccumulator accumulator;
        EXPECT_FLOAT_EQ(accumulateDestinationModulation(entry.destination, 0.5f, 1.0f, accumulator),
                        0.5f * entry.fullScale);
        // A full route moves by the full scale at most: amount and source are clamped.
        EXPECT_FLOAT_EQ(accumulateDestinationModulation(entry.destination, -2.0f, 3.0f, accumulator),
                        -0.5f * entry.fullScale);
        EXPECT_FLOAT_EQ(accumulator.amounts[static_cast<std::size_t>(entry.slot)], -0.5f * entry.fullScale);
        EXPECT_FLOAT_EQ(accumulator.amountFor(entry.destination), -0.5f * entry.fullScale);
        EXPECT_EQ(modulationDestinationSlot(entry.destination), entry.slot);
    }

    ModulationAccumulator accumulator;
    // This leaves 0.25 * 0.5 * 48 = 6 in the slot. The calls that follow must not change it: a NaN
    // on either side adds nothing, and a source of -1 is clamped to 0.
    accumulateDestinationModulation(ModulationDestination::NOTE, 0.25f, 0.5f, accumulator);
    EXPECT_FLOAT_EQ(
        accumulateDestinationModulation(ModulationDestination::NOTE, notANumber, 1.0f, accumulator), 6.0f);
    EXPECT_FLOAT_EQ(
        accumulateDestinationModulation(ModulationDestination::NOTE, 1.0f, notANumber, accumulator), 6.0f);
    EXPECT_FLOAT_EQ(accumulateDestinationModulation(ModulationDestination::NOTE, 1.0f, -1.0f, accumulator),
                    6.0f);
    // An unknown destination returns 0 and must not write anywhere, which the total over the slots
    // confirms by still being 6.
    EXPECT_EQ(
        accumulateDestinationModulation(static_cast<ModulationDestination>(13), 1.0f, 1.0f, accumulator),
        0.0f);
    EXPECT_EQ(accumulator.amountFor(static_cast<ModulationDestination>(200)), 0.0f);
    float total = 0;
    for (const float amount : accumulator.amounts)
        total += amount;
    EXPECT_FLOAT_EQ(total, 6.0f);

    // A route record works directly.
    ModulationRoute route;
    route.destination = ModulationDestination::VOLUME;
    route.amount = -1.0f;
    // Gives -1 * 0.5 * 24 = -12. The 6 already stored for NOTE does not leak into the VOLUME sum.
    EXPECT_FLOAT_EQ(accumulateDestinationModulation(route, 0.5f, accumulator), -12.0f);
}

namespace
{
// Fills in every plug-in id as well as the names, so that a case can blank or alter one field and
// see the effect of that field alone.
HostedParameterIdentity completeIdentity()
{
    HostedParameterIdentity identity;
    identity.pluginFormat = "VST3";
    identity.pluginManufacturer = "Maker";
    identity.pluginName = "Synth";
    identity.pluginIdentifier = "/plugins/Synth.vst3";
    identity.pluginUniqueId = 1234;
    identity.pluginDeprecatedUid = 99;
    identity.pluginIsInstrument = true;
    identity.parameterStableId = "cutoff";
    identity.parameterName = "Cutoff";
    return identity;
}

// Source 7, track 2 and amount 1 are the highest values that pass when there are three tracks, so
// the cases can step just past each limit.
ModulationRoute trackRoute()
{
    ModulationRoute route;
    route.id = 1;
    route.source = 7;
    route.track = 2;
    route.destination = ModulationDestination::PROBABILITY;
    route.amount = 1.0f;
    return route;
}
} // namespace

// Id, source, amount and kind are checked on a fresh copy of the valid route, as are the parts
// that depend on the kind: a track and destination for a track route, a track and complete
// identity for a hosted one.
TEST(ModulationRoute, ValidityDependsOnTheTargetKind)
{
    using Change = std::function<void(ModulationRoute&)>;
    const std::tuple<const char*, Change, bool> cases[] = {
        {"track route", [](auto&) {}, true},
        {"amount -1", [](auto& r) { r.amount = -1.0f; }, true},
        {"amount 1.0001", [](auto& r) { r.amount = 1.0001f; }, false},
        {"amount NaN", [](auto& r) { r.amount = notANumber; }, false},
        {"amount infinite", [](auto& r) { r.amount = -infinity; }, false},
        {"id 0", [](auto& r) { r.id = 0; }, false},
        {"negative id", [](auto& r) { r.id = -4; }, false},
        {"source 8", [](auto& r) { r.source = 8; }, false},
        {"track -1", [](auto& r) { r.track = -1; }, false},
        {"track 3 of 3", [](auto& r) { r.track = 3; }, false},
        {"destination 13", [](auto& r) { r.destination = static_cast<ModulationDestination>(13); }, false},
        {"unassigned anywhere",
         [](auto& r)
         {
             // With no target there is nothing for the track or destination to point at, so even
             // nonsense in them is accepted.
             r.targetKind = ModulationTargetKind::unassigned;
             r.track = -9;
             r.destination = static_cast<ModulationDestination>(99);
         },
         true},
        {"unassigned still needs an id",
         [](auto& r)
         {
             r.targetKind = ModulationTargetKind::unassigned;
             r.id = 0;
         },
         false},
        {"hosted complete",
         [](auto& r)
         {
             r.targetKind = ModulationTargetKind::hostedParameter;
             r.identity = completeIdentity();
             // The destination applies to track routes only; a hosted route is judged by its
             // identity and ignores it.
             r.destination = static_cast<ModulationDestination>(99);
         },
         true},
        {"hosted incomplete", [](auto& r) { r.targetKind = ModulationTargetKind::hostedParameter; }, false},
        {"hosted on a missing track",
         [](auto& r)
         {
             r.targetKind = ModulationTargetKind::hostedParameter;
             r.identity = completeIdentity();
             r.track = 5;
         },
         false},
        {"unknown kind", [](auto& r) { r.targetKind = static_cast<ModulationTargetKind>(3); }, false},
    };
    for (const auto& [name, change, expected] : cases)
    {
        auto route = trackRoute();
        change(route);
        EXPECT_EQ(isRouteValid(route, 3), expected) << name;
    }
    // Without tracks, or with a negative count, no track index can fit, so even the good route
    // fails.
    EXPECT_FALSE(isRouteValid(trackRoute(), 0));
    EXPECT_FALSE(isRouteValid(trackRoute(), -5));
}

TEST(ModulationRoute, IdentitiesCompareThePluginAndTheParameterExactly)
{
    using Change = std::function<void(HostedParameterIdentity&)>;
    // A complete identity needs the format, the parameter's stable id and at least one of three
    // plug-in ids: unique, deprecated or identifier. Names are not needed.
    const std::tuple<const char*, Change, bool> completeness[] = {
        {"all set", [](auto&) {}, true},
        {"only the unique id",
         [](auto& i)
         {
             i.pluginDeprecatedUid = 0;
             i.pluginIdentifier = {};
         },
         true},
        {"only the deprecated id",
         [](auto& i)
         {
             i.pluginUniqueId = 0;
             i.pluginIdentifier = {};
         },
         true},
        {"only the identifier",
         [](auto& i)
         {
             i.pluginUniqueId = 0;
             i.pluginDeprecatedUid = 0;
         },
         true},
        {"no plug-in id",
         [](auto& i)
         {
             i.pluginUniqueId = 0;
             i.pluginDeprecatedUid = 0;
             i.pluginIdentifier = {};
         },
         false},
        {"no format", [](auto& i) { i.pluginFormat = {}; }, false},
        {"no parameter", [](auto& i) { i.parameterStableId = {}; }, false},
    };
    for (const auto& [name, change, expected] : completeness)
    {
        auto identity = completeIdentity();
        change(identity);
        EXPECT_EQ(identity.isComplete(), expected) << name;
    }

    // The two flags are the expected isSamePlugin and isSameParameter. Display names may change
    // without breaking a match, but the ids are compared with case, and a different plug-in also
    // means a different parameter even when the stable id agrees.
    const std::tuple<const char*, Change, bool, bool> sameness[] = {
        {"names differ",
         [](auto& i)
         {
             i.pluginName = "Other";
             i.parameterName = "Other";
             i.pluginManufacturer = "Other";
         },
         true, true},
        {"format case", [](auto& i) { i.pluginFormat = "vst3"; }, false, false},
        {"identifier", [](auto& i) { i.pluginIdentifier = "/plugins/synth.vst3"; }, false, false},
        {"unique id", [](auto& i) { i.pluginUniqueId = 1; }, false, false},
        {"deprecated id", [](auto& i) { i.pluginDeprecatedUid = 1; }, false, false},
        {"instrument flag", [](auto& i) { i.pluginIsInstrument = false; }, false, false},
        {"parameter", [](auto& i) { i.parameterStableId = "Cutoff"; }, true, false},
    };
    for (const auto& [name, change, samePlugin, sameParameter] : sameness)
    {
        auto other = completeIdentity();
        change(other);
        EXPECT_EQ(completeIdentity().isSamePlugin(other), samePlugin) << name;
        EXPECT_EQ(completeIdentity().isSameParameter(other), sameParameter) << name;
        // Asked the other way round, the answer must be the same.
        EXPECT_EQ(other.isSameParameter(completeIdentity()), sameParameter) << name;
    }
}

// Equality is stricter than isSameParameter: a changed display name already makes two routes
// differ, and so does the destination of a hosted route, although validity ignores it.
TEST(ModulationRoute, RoutesCompareByValueAndTheAmountsBits)
{
    auto hosted = trackRoute();
    hosted.targetKind = ModulationTargetKind::hostedParameter;
    hosted.identity = completeIdentity();

    using Change = std::function<void(ModulationRoute&)>;
    const std::tuple<const char*, Change, bool> cases[] = {
        {"copy", [](auto&) {}, true},
        {"plug-in name", [](auto& r) { r.identity.pluginName = "Renamed"; }, false},
        {"manufacturer", [](auto& r) { r.identity.pluginManufacturer = "Renamed"; }, false},
        {"parameter name", [](auto& r) { r.identity.parameterName = "Renamed"; }, false},
        {"parameter id", [](auto& r) { r.identity.parameterStableId = "res"; }, false},
        {"plug-in id", [](auto& r) { r.identity.pluginUniqueId = 5; }, false},
        {"amount sign of zero", [](auto& r) { r.amount = -0.0f; }, false},
        {"bypassed", [](auto& r) { r.bypassed = true; }, false},
        {"source", [](auto& r) { r.source = 1; }, false},
        {"track", [](auto& r) { r.track = 0; }, false},
        {"destination", [](auto& r) { r.destination = ModulationDestination::PAN; }, false},
        {"kind", [](auto& r) { r.targetKind = ModulationTargetKind::unassigned; }, false},
        {"id", [](auto& r) { r.id = 2; }, false},
    };
    // The amount must be zero before the loop so that the sign-of-zero case changes nothing but
    // the sign. An ordinary float comparison would call 0.0 and -0.0 equal; comparing the bits
    // tells them apart.
    hosted.amount = 0.0f;
    for (const auto& [name, change, expected] : cases)
    {
        auto other = hosted;
        change(other);
        EXPECT_EQ(hosted == other, expected) << name;
    }

    auto broken = hosted;
    broken.amount = notANumber;
    // NaN never equals itself as a float, so with a plain comparison such a route would differ
    // even from its own copy.
    EXPECT_TRUE(broken == broken); // the same bits are the same route, even when they are not a number
}
