/*
 * Checks the steps of randomizing a pattern, each as a plain function called with literal input:
 * the raw option codes are validated, a mask picks the steps, a scale gives the notes to choose
 * from, and a seed yields the values. The functions share no state, so the tests need no processor
 * and can run in any order.
 */
#include <processor/editing/StepRandomizer.h>

#include <gtest/gtest.h>

#include <string>

namespace velkora
{
namespace
{

TEST(StepRandomizerTest, OnlyNotesTakeTheScaleConstraintAndOnlyItTakesARange)
{
    struct Case
    {
        std::string name;
        std::uint8_t kind, scope, constraint, range;
        bool valid;
    };
    // Kinds end at 6, scopes and constraints at 1 and ranges at 4. Two rules tie the fields
    // together: constraint 1 goes with kind 0 alone, so velocity in scale is refused, and a range
    // other than 0 needs constraint 1.
    const std::vector<Case> cases = {
        {"velocity over all steps", 2, 0, 0, 0, true},
        {"probability over active steps", 6, 1, 0, 0, true},
        {"notes in scale, two octaves", 0, 0, 1, 2, true},
        {"notes in scale, widest window", 0, 1, 1, 4, true},
        {"kind past probability", 7, 0, 0, 0, false},
        {"unknown scope", 0, 2, 0, 0, false},
        {"unknown constraint", 0, 0, 2, 0, false},
        {"range past four octaves", 0, 0, 1, 5, false},
        {"velocity in scale", 2, 0, 1, 0, false},
        {"note range without the scale", 0, 0, 0, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidStepRandomization(c.kind, c.scope, c.constraint, c.range), c.valid) << c.name;
}

TEST(StepRandomizerTest, AllStepsCoverWholePagesAndActiveStepsTheEnabledOnes)
{
    const auto pages = [](int count)
    {
        StepMask mask;
        for (int step = 0; step < count; ++step)
            mask.add(step);
        return mask;
    };
    StepMask enabled;
    enabled.add(40);
    // A page has 32 steps, so 20 steps round up to 32 and 33 to 64. The enabled step 40 plays no
    // part here, but active scope returns it even though it lies past the length of 20.
    EXPECT_EQ(stepRandomizationMask(StepRandomizationScope::allSteps, enabled, 20), pages(32));
    EXPECT_EQ(stepRandomizationMask(StepRandomizationScope::allSteps, enabled, 33), pages(64));
    EXPECT_EQ(stepRandomizationMask(StepRandomizationScope::allSteps, enabled, 256), pages(256));
    EXPECT_EQ(stepRandomizationMask(StepRandomizationScope::activeSteps, enabled, 20), enabled);
    EXPECT_TRUE(stepRandomizationMask(StepRandomizationScope::activeSteps, StepMask{}, 20).isEmpty());
}

TEST(StepRandomizerTest, ScaleCandidatesStayInsideTheNoteWindow)
{
    const ScaleSelection chromatic{0, ScaleFamily::chromatic};
    const auto window = [](std::uint32_t from, std::uint32_t to)
    {
        std::vector<std::uint32_t> notes;
        for (auto note = from; note <= to; ++note)
            notes.push_back(note);
        return notes;
    };
    // Each octave of range reaches 6 semitones to either side of the centre, clipped to 0 to 127:
    // one octave around 125 is 119 to 131 and ends at 127, four around 60 are 36 to 84. Range 0
    // lifts the window altogether.
    EXPECT_EQ(scaleNoteCandidates(chromatic, 1, 2), window(0, 8));
    EXPECT_EQ(scaleNoteCandidates(chromatic, 1, 125), window(119, 127));
    EXPECT_EQ(scaleNoteCandidates(chromatic, 4, 60), window(36, 84));
    EXPECT_EQ(scaleNoteCandidates(chromatic, 0, 60), window(0, 127));

    // C major pentatonic one octave around D4: C D E G A, each once per pitch class in the window.
    const auto pentatonic = scaleNoteCandidates({0, ScaleFamily::majorPentatonic}, 1, 62);
    EXPECT_EQ(pentatonic, (std::vector<std::uint32_t>{57, 60, 62, 64, 67}));
}

TEST(StepRandomizerTest, DrawsAreReproducibleAndWithinEachKindsRange)
{
    const std::uint64_t seed = 0x123456789abcdefull;
    const auto probabilities = drawRandomStepValues(StepParameterKind::probability, {}, seed);
    // Literal values pin the generator and its scaling, so a change to either shows here even if
    // it still gives equal results for equal seeds.
    EXPECT_EQ(std::vector<std::uint32_t>(probabilities.begin(), probabilities.begin() + 4),
              (std::vector<std::uint32_t>{50, 26, 80, 45}));
    const auto velocities = drawRandomStepValues(StepParameterKind::velocity, {}, seed);
    EXPECT_EQ(std::vector<std::uint32_t>(velocities.begin(), velocities.begin() + 4),
              (std::vector<std::uint32_t>{64, 34, 102, 58}));
    EXPECT_EQ(drawRandomStepValues(StepParameterKind::velocity, {}, seed), velocities);
    EXPECT_NE(drawRandomStepValues(StepParameterKind::velocity, {}, seed + 1), velocities);

    struct Range
    {
        StepParameterKind kind;
        std::uint32_t low, high;
    };
    for (const auto& r :
         {Range{StepParameterKind::note, 0, 127}, Range{StepParameterKind::length, 0, 10000},
          Range{StepParameterKind::velocity, 1, 127}, Range{StepParameterKind::start, 0, 1000000},
          Range{StepParameterKind::fadeOut, 0, 10000}, Range{StepParameterKind::probability, 0, 100}})
    {
        const auto values = drawRandomStepValues(r.kind, {}, seed);
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        EXPECT_GE(*low, r.low);
        EXPECT_LE(*high, r.high);
        EXPECT_GT(*high, *low); // the draws do vary
    }

    const std::vector<std::uint32_t> candidates = {61, 63, 66};
    // A list of candidates replaces the full range of 0 to 127 that bounds a note drawn with an
    // empty list.
    for (const auto note : drawRandomStepValues(StepParameterKind::note, candidates, seed))
        EXPECT_TRUE(note == 61 || note == 63 || note == 66) << note;
}

} // namespace
} // namespace velkora
