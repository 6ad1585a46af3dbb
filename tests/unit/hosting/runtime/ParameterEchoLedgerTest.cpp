// The values the runtime put on a child parameter, and which of the child's later reports echo them.
#include "hosting/runtime/ParameterEchoLedger.h"

#include <gtest/gtest.h>

#include <vector>

namespace velkora
{
namespace
{

struct Report
{
    float value;
    std::uint32_t atMs;
    bool echo;
};

struct Case
{
    const char* what;
    std::vector<std::pair<float, std::uint32_t>> put; // value, when
    std::vector<Report> reports;
    bool emptyAfter;
};

TEST(ParameterEchoLedger, AReportEchoesOnlyAValuePutAndNotYetReported)
{
    constexpr auto life = ParameterEchoLedger::lifetimeMs;
    const Case cases[] = {
        {"each value put, reported in order", {{0.5f, 0}, {0.79f, 0}, {0.66f, 0}},
         {{0.5f, 10, true}, {0.79f, 20, true}, {0.66f, 30, true}}, false},
        {"a state's value and one set over it, their reports crossed", {{0.5f, 0}, {0.79f, 0}},
         {{0.79f, 10, true}, {0.5f, 20, true}}, false},
        {"a value put before a reported one is an echo up to its lifetime", {{0.5f, 0}, {0.79f, 0}},
         {{0.79f, 10, true}, {0.5f, life + 1, false}}, true},
        {"a value reported twice, as a child that reports it by two ways", {{0.79f, 0}},
         {{0.79f, 10, true}, {0.79f, 20, true}, {0.3f, 30, false}}, false},
        {"the child's own value leaves what was put an echo", {{0.5f, 0}, {0.79f, 0}},
         {{0.3f, 10, false}, {0.79f, 20, true}, {0.5f, 30, true}}, false},
        {"the value shown right after a write is the same put, its lifetime from the later",
         {{0.79f, 0}, {0.79f, 100}}, {{0.79f, life + 50, true}}, false},
        {"within a millionth is the same value", {{0.25f, 0}}, {{0.25f + 5.0e-7f, 10, true}}, false},
        {"a value unreported for the lifetime is forgotten", {{0.79f, 0}}, {{0.79f, life + 1, false}}, true},
        {"up to the lifetime it is still expected", {{0.79f, 0}}, {{0.79f, life, true}}, false},
        {"the lifetime counts from the value's own put", {{0.5f, 0}, {0.79f, 100}},
         {{0.79f, life + 50, true}, {0.5f, life + 50, false}}, false},
        {"across the counter's wrap", {{0.79f, 0xfffffff0u}}, {{0.79f, 0x10u, true}}, false},
        {"nothing put, nothing echoes", {}, {{0.5f, 0, false}}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParameterEchoLedger ledger;
        for (const auto& [value, at] : c.put)
            ledger.expect(value, at);
        for (const auto& report : c.reports)
            EXPECT_EQ(ledger.settleReport(report.value, report.atMs), report.echo) << report.value;
        EXPECT_EQ(ledger.isEmpty(), c.emptyAfter);
    }
}

TEST(ParameterEchoLedger, ItKeepsTheNewestValuesWhenFull)
{
    const int put = ParameterEchoLedger::capacity + 2;
    ParameterEchoLedger full;
    for (int index = 0; index < put; ++index)
        full.expect(static_cast<float>(index) / 100.0f, 0);
    // The two oldest went to make room: a report of one is the child's own value.
    EXPECT_FALSE(full.settleReport(0.01f, 0));
    EXPECT_TRUE(full.settleReport(0.02f, 0));
    EXPECT_TRUE(full.settleReport(static_cast<float>(put - 1) / 100.0f, 0));
    EXPECT_FALSE(full.isEmpty());
    EXPECT_FALSE(full.settleReport(0.03f, ParameterEchoLedger::lifetimeMs + 1));
    EXPECT_TRUE(full.isEmpty());

    full.expect(0.5f, 0);
    full.clear();
    EXPECT_FALSE(full.settleReport(0.5f, 0));
}

} // namespace
} // namespace velkora
