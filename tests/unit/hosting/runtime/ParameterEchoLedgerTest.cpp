// The values the runtime put on a child parameter, and which of the child's later reports echo them.
#include "hosting/runtime/ParameterEchoLedger.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velkora
{
namespace
{

using LedgerVerdict = ParameterEchoLedger::Report;
constexpr auto ownChange = LedgerVerdict::childsOwn;
constexpr auto echoed = LedgerVerdict::echo;
constexpr auto staleEchoed = LedgerVerdict::staleEcho;

struct LedgerReport
{
    float value;
    std::uint32_t atMs;
    LedgerVerdict verdict;
};

struct LedgerCase
{
    const char* what;
    std::vector<std::pair<float, std::uint32_t>> put; // value, when
    std::vector<LedgerReport> reports;
    std::optional<float> newestAfter;
};

TEST(ParameterEchoLedger, AReportEchoesAValuePutWithinItsLifetimeAndIsStaleWhenANewerOneWasPut)
{
    constexpr auto life = ParameterEchoLedger::lifetimeMs;
    const LedgerCase cases[] = {
        {"each value put, reported in order", {{0.5f, 0}, {0.79f, 0}, {0.66f, 0}},
         {{0.5f, 10, staleEchoed}, {0.79f, 20, staleEchoed}, {0.66f, 30, echoed}}, 0.66f},
        {"a state's value and one set over it, their reports crossed", {{0.5f, 0}, {0.79f, 0}},
         {{0.79f, 10, echoed}, {0.5f, 20, staleEchoed}}, 0.79f},
        {"a value reported twice, as a child that reports it by two ways", {{0.79f, 0}},
         {{0.79f, 10, echoed}, {0.79f, 20, echoed}, {0.3f, 30, ownChange}}, 0.79f},
        {"the child's own value leaves what was put an echo", {{0.5f, 0}, {0.79f, 0}},
         {{0.3f, 10, ownChange}, {0.79f, 20, echoed}, {0.5f, 30, staleEchoed}}, 0.79f},
        {"a value put again after another is the newest again", {{0.5f, 0}, {0.79f, 0}, {0.5f, 0}},
         {{0.5f, 10, echoed}, {0.79f, 20, staleEchoed}}, 0.5f},
        {"the value shown right after a write is the same put, its lifetime from the later",
         {{0.79f, 0}, {0.79f, 100}}, {{0.79f, life + 50, echoed}}, 0.79f},
        {"within a millionth is the same value", {{0.25f, 0}}, {{0.25f + 5.0e-7f, 10, echoed}}, 0.25f},
        {"a value unreported for the lifetime is forgotten", {{0.79f, 0}}, {{0.79f, life + 1, ownChange}}, std::nullopt},
        {"up to the lifetime it is still expected", {{0.79f, 0}}, {{0.79f, life, echoed}}, 0.79f},
        {"the lifetime counts from the value's own put", {{0.5f, 0}, {0.79f, 100}},
         {{0.79f, life + 50, echoed}, {0.5f, life + 50, ownChange}}, 0.79f},
        {"across the counter's wrap", {{0.79f, 0xfffffff0u}}, {{0.79f, 0x10u, echoed}}, 0.79f},
        {"nothing put, nothing echoes", {}, {{0.5f, 0, ownChange}}, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParameterEchoLedger ledger;
        std::uint32_t last = 0;
        for (const auto& [value, at] : c.put)
            ledger.expect(value, at);
        for (const auto& report : c.reports)
        {
            EXPECT_EQ(ledger.classify(report.value, report.atMs), report.verdict) << report.value;
            last = report.atMs;
        }
        EXPECT_EQ(ledger.newest(last), c.newestAfter);
    }
}

TEST(ParameterEchoLedger, ItKeepsTheNewestValuesWhenFull)
{
    const int put = ParameterEchoLedger::capacity + 2;
    ParameterEchoLedger full;
    for (int index = 0; index < put; ++index)
        full.expect(static_cast<float>(index) / 100.0f, 0);
    // The two oldest went to make room: a report of one is the child's own value.
    EXPECT_EQ(full.classify(0.01f, 0), ownChange);
    EXPECT_EQ(full.classify(0.02f, 0), staleEchoed);
    EXPECT_EQ(full.classify(static_cast<float>(put - 1) / 100.0f, 0), echoed);
    EXPECT_FALSE(full.isEmpty());
    EXPECT_EQ(full.classify(0.03f, ParameterEchoLedger::lifetimeMs + 1), ownChange);
    EXPECT_TRUE(full.isEmpty());
}

} // namespace
} // namespace velkora
