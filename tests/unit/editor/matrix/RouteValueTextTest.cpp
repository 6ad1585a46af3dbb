// The modulation matrix's texts: destination names, every destination's VALUE text, hosted values, pan
// and the AMOUNT percentages, each against a table.
#include "editor/matrix/RouteValueText.h"

#include "engine/timing/TimingLabels.h"
#include "engine/timing/TimingTables.h"

#include <gtest/gtest.h>

using namespace velkora;

namespace
{
using D = ModulationDestination;
} // namespace

// The numbers are cast to the enum, so the table pins which value carries which name. Changing the
// enum's order would fail here even if the texts stayed the same. The values 13, the first one
// past PROB, and 255 have no name and read as a question mark.
TEST(RouteValueText, DestinationNames)
{
    const std::pair<int, const char*> cases[]{
        {0, "NOTE"},       {1, "LENGTH"},     {2, "VELOCITY"}, {3, "VOL"},      {4, "PAN"},
        {5, "LOW CUT"},    {6, "HIGH CUT"},   {7, "TR LENGTH"}, {8, "SPEED"},   {9, "START"},
        {10, "FADE IN"},   {11, "FADE OUT"},  {12, "PROB"},    {13, "?"},       {255, "?"}};
    for (const auto& [value, name] : cases)
        EXPECT_EQ(modulationDestinationName(static_cast<D>(value)), name) << value;
}

TEST(RouteValueText, EachDestinationInItsOwnUnit)
{
    struct Case
    {
        D destination;
        double value;
        RouteValueFormat format;
        const char* expected;
    };
    const RouteValueFormat instrument{};
    // The first flag turns NOTE from a pitch name into a distance from 60: 72 gives 72 - 60 = 12
    // ST and 53 gives -7 ST. It also gives LENGTH four decimals, so 2500.5 hundredths of a percent
    // read 25.0050% rather than a whole percentage.
    const RouteValueFormat sample{true, false, false, false};
    // Scales differ by destination: START divides by 10000, so 1000000 is 100.0000%, while the
    // fades divide by 100, so 2500 is 25.0%. LOWCUT at 20 and HIGHCUT at 20000 read OFF. An
    // unknown destination gives an empty text, unlike its name, which is a question mark.
    const Case cases[]{
        {D::NOTE, 60.0, instrument, "C4"},
        {D::NOTE, 0.0, instrument, "C-1"},
        {D::NOTE, 127.4, instrument, "G9"},
        {D::NOTE, 200.0, instrument, "G9"}, // clamped
        {D::NOTE, 61.0, instrument, "C#4"},
        {D::NOTE, 60.0, sample, "0 ST"},
        {D::NOTE, 72.0, sample, "12 ST"},
        {D::NOTE, 53.0, sample, "-7 ST"},
        {D::NOTE, 60.5, sample, "0 ST"}, // halves to even
        {D::LENGTH, 10000.0, sample, "100.0000%"},
        {D::LENGTH, 2500.5, sample, "25.0050%"},
        {D::LENGTH, 5000.0, instrument, "50%"},
        {D::VELOCITY, 99.5, instrument, "100"},
        {D::TRLENGTH, 32.0, instrument, "32"},
        {D::VOLUME, -6.0, instrument, "-6.0 dB"},
        {D::VOLUME, 3.0, instrument, "+3.0 dB"},
        {D::PAN, -30.0, instrument, "L 30"},
        {D::PAN, 0.0, instrument, "CENTER"},
        {D::PAN, 100.0, instrument, "R 100"},
        {D::LOWCUT, 20.0, instrument, "OFF"},
        {D::HIGHCUT, 20000.0, instrument, "OFF"},
        {D::LOWCUT, 440.4, instrument, "440"},
        {D::SPEED, -3.0, instrument, "4/1"}, // clamped into the table
        {D::SPEED, 99.0, instrument, stepSpeedTable.back().label},
        {D::START, 1000000.0, sample, "100.0000%"},
        {D::START, 0.0, sample, "0.0000%"},
        {D::FADEIN, 2500.0, sample, "25.0%"},
        {D::FADEOUT, 0.0, sample, "0.0%"},
        {D::PROBABILITY, 75.0, instrument, "75%"},
        {static_cast<D>(40), 1.0, instrument, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatRouteDestinationValueText(c.destination, c.value, c.format), c.expected)
            << modulationDestinationName(c.destination) << " " << c.value;
}

// Each format sets one index flag. The expected labels mostly come from the timing label
// functions, so this checks which label source a flag selects and not the wording itself. A LENGTH
// preset index of -1 is the exception and reads FREE.
TEST(RouteValueText, IndexFlagsReadTheValuesAsPresets)
{
    const RouteValueFormat lengthPresets{true, true, false, false};
    const RouteValueFormat ladder{false, false, true, false};
    const RouteValueFormat startSync{true, false, false, true};
    EXPECT_EQ(formatRouteDestinationValueText(D::LENGTH, 4.0, lengthPresets), lengthPresetDisplayLabel(4));
    EXPECT_EQ(formatRouteDestinationValueText(D::LENGTH, -1.0, lengthPresets), "FREE");
    EXPECT_EQ(formatRouteDestinationValueText(D::LENGTH, 7.0, ladder), instrumentLengthDisplayLabel(7));
    EXPECT_EQ(formatRouteDestinationValueText(D::START, 0.0, startSync), startSyncDisplayLabel(0));
    // The flags belong to their destination only.
    EXPECT_EQ(formatRouteDestinationValueText(D::START, 0.0, lengthPresets), "0.0000%");
}

// Both halves go through the same unit rules as a single value. Hosted values are fractions of
// one, shown with one decimal: 0.625 becomes 62.5%.
TEST(RouteValueText, BaseAndModulatedValues)
{
    const RouteValueFormat sample{true, false, false, false};
    EXPECT_EQ(formatRouteDestinationValue(D::NOTE, 60.0, 72.0, sample), "BASE 0 ST  >  12 ST");
    EXPECT_EQ(formatRouteDestinationValue(D::PAN, -30.0, 0.0, sample), "BASE L 30  >  CENTER");
    EXPECT_EQ(formatRouteDestinationValue(D::PROBABILITY, 100.0, 75.0, sample), "BASE 100%  >  75%");
    EXPECT_EQ(formatHostedRouteValue(0.5f, 0.625f), "BASE 50.0%  >  62.5%");
    EXPECT_EQ(formatHostedRouteValue(0.0f, 1.0f), "BASE 0.0%  >  100.0%");
}

TEST(RouteValueText, PanText)
{
    const std::pair<int, const char*> cases[]{{0, "CENTER"}, {-25, "L 25"}, {25, "R 25"}, {-100, "L 100"}};
    for (const auto& [pan, text] : cases)
        EXPECT_EQ(formatPanText(pan), text) << pan;
}

TEST(RouteValueText, AmountIsAWholePercentOnTheKnobsGrid)
{
    // The sign depends on the amount after it is put on a grid of thousandths, before it becomes a
    // percentage. So 0.001 stays positive and reads +0%, while 0.0004999 falls to zero and reads
    // 0% without a sign. Halves round away from zero: 0.025 is 2.5% and reads +3%, and -0.025
    // reads -3%.
    const std::pair<double, const char*> cases[]{
        {0.25, "+25%"}, {-0.5, "-50%"}, {0.0, "0%"},   {0.004, "+0%"},  {0.001, "+0%"},
        {0.025, "+3%"}, {-0.025, "-3%"}, {1.0, "+100%"}, {-1.0, "-100%"},
        // The knob's snapped 0.025 is not exact; read on the grid it is 0.025.
        {0.02499999999999991, "+3%"}, {0.0004999, "0%"}, {-0.0004, "0%"}};
    for (const auto& [amount, text] : cases)
        EXPECT_EQ(formatRouteAmountText(amount), text) << amount;
}
