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
// As the cases below show, a report is an echo if it matches the newest put and that put is still
// unreported, and a stale echo if it matches an older unreported one. An older value that was
// already reported counts as repeated. Everything else is the child's own, including a second
// report of the newest value.
constexpr auto ownChange = LedgerVerdict::childsOwn;
constexpr auto echoed = LedgerVerdict::echo;
constexpr auto staleEchoed = LedgerVerdict::staleEcho;
constexpr auto repeatedOlder = LedgerVerdict::repeatedOlder;

// A step of a case: the runtime puts a value, the child reports one, or an edit is taken.
struct LedgerStep
{
    enum class Kind
    {
        put,
        report,
        edit
    };
    Kind kind;
    float value = 0.0f;
    // Time is handed to the ledger with each call instead of being read from a clock, so a case
    // can jump ahead by weeks without waiting.
    double atMs = 0.0;
    // Compared for report steps only; puts and edits leave it at its default.
    LedgerVerdict verdict = ownChange;
    // A put the child reported inside the runtime's own call.
    bool reportedInCall = false;
};

// Puts default to time 0, so several in a row share one time and only their order tells which is
// the newest.
LedgerStep put(float value, double atMs = 0.0)
{
    return {LedgerStep::Kind::put, value, atMs};
}
// The verdict is passed only to reach the last member of the aggregate; the loop does not look at
// it for a put.
LedgerStep putReportedInCall(float value, double atMs = 0.0)
{
    return {LedgerStep::Kind::put, value, atMs, ownChange, true};
}
LedgerStep report(float value, double atMs, LedgerVerdict verdict)
{
    return {LedgerStep::Kind::report, value, atMs, verdict};
}
LedgerStep edit()
{
    return {LedgerStep::Kind::edit};
}

struct LedgerCase
{
    const char* what;
    std::vector<LedgerStep> steps;
    // What the ledger gives as its newest put at the latest time used in the case: empty after an
    // edit with no put following, or once the put has outlived its lifetime.
    std::optional<float> newestAfter;
};

// Replays each case on its own ledger and checks the verdict of every report, then the newest
// value that is left.
TEST(ParameterEchoLedger, AReportEchoesAValuePutUntilTheChildReportsItOrAnEditComes)
{
    constexpr auto life = ParameterEchoLedger::lifetimeMs;
    // Times are milliseconds. With puts at 0 and 100, a report at the lifetime plus 50 finds the
    // first put 50 too old and the second with 50 to spare. The two far jumps aim at 32-bit
    // arithmetic: an age of 4294967296 + 10 would wrap to 10 and look fresh, and one of 2147483648
    // + 100 would turn negative if signed.
    const LedgerCase cases[] = {
        {"each value put, reported in order",
         {put(0.5f), put(0.79f), put(0.66f), report(0.5f, 10, staleEchoed), report(0.79f, 20, staleEchoed),
          report(0.66f, 30, echoed)},
         0.66f},
        {"a state's value and one set over it, their reports crossed",
         {put(0.5f), put(0.79f), report(0.79f, 10, echoed), report(0.5f, 20, staleEchoed)},
         0.79f},
        {"a value reported once is an echo once: the same report again is the child's",
         {put(0.79f), report(0.79f, 10, echoed), report(0.79f, 20, ownChange)},
         0.79f},
        {"an older value reported again is told apart by who reported it",
         {put(0.5f), put(0.79f), report(0.5f, 10, staleEchoed), report(0.5f, 20, repeatedOlder)},
         0.79f},
        {"an edit ends every expectation: back to the newest put is the child's",
         {put(0.25f), report(0.75f, 10, ownChange), edit(), report(0.25f, 20, ownChange)},
         std::nullopt},
        {"an edit ends every expectation: an older put is the child's too",
         {put(0.5f), put(0.79f), edit(), report(0.5f, 20, ownChange)},
         std::nullopt},
        {"a value put after an edit is expected again",
         {put(0.5f), edit(), put(0.79f), report(0.79f, 10, echoed)},
         0.79f},
        {"a value put again after another is the newest again, expected again",
         {put(0.5f), report(0.5f, 5, echoed), put(0.79f), put(0.5f), report(0.5f, 10, echoed),
          report(0.79f, 20, staleEchoed)},
         0.5f},
        {"put again right after itself, and after its report: expected once more",
         {put(0.79f), report(0.79f, 5, echoed), put(0.79f, 6), report(0.79f, 10, echoed),
          report(0.79f, 20, ownChange)},
         0.79f},
        {"the value shown right after a write is the same put, its lifetime from the later",
         {put(0.79f, 0), put(0.79f, 100), report(0.79f, life + 50, echoed)},
         0.79f},
        {"within a millionth is the same value", {put(0.25f), report(0.25f + 5.0e-7f, 10, echoed)}, 0.25f},
        {"a value unreported for the lifetime is forgotten",
         {put(0.79f), report(0.79f, life + 1, ownChange)},
         std::nullopt},
        {"up to the lifetime it is still expected", {put(0.79f), report(0.79f, life, echoed)}, 0.79f},
        {"the lifetime counts from the value's own put",
         {put(0.5f, 0), put(0.79f, 100), report(0.79f, life + 50, echoed),
          report(0.5f, life + 50, ownChange)},
         0.79f},
        {"far later than a 32-bit millisecond counter wraps, a value is still forgotten",
         {put(0.79f, 1000.0), report(0.79f, 1000.0 + 4294967296.0 + 10.0, ownChange)},
         std::nullopt},
        {"and after 24.8 days it is not expected again",
         {put(0.79f, 0.0), report(0.79f, 2147483648.0 + 100.0, ownChange)},
         std::nullopt},
        {"nothing put, nothing echoes", {report(0.5f, 0, ownChange)}, std::nullopt},
        {"a value put unreported and later again reported in the call: the child has shown it",
         {put(0.5f), putReportedInCall(0.75f), putReportedInCall(0.5f), putReportedInCall(0.75f),
          report(0.5f, 10, repeatedOlder)},
         0.75f},
        {"the same with the newest put unreported: the earlier one is still shown",
         {put(0.5f), putReportedInCall(0.75f), putReportedInCall(0.5f), put(0.75f),
          report(0.5f, 10, repeatedOlder), report(0.75f, 20, echoed)},
         0.75f},
        {"a report covers every put of its value before it, not those after",
         {put(0.5f), put(0.75f), put(0.5f), report(0.5f, 10, echoed), put(0.75f),
          report(0.5f, 20, repeatedOlder), put(0.5f), report(0.5f, 30, echoed)},
         0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParameterEchoLedger ledger;
        // The latest time seen, needed since the newest value depends on the time asked for.
        // Taking the maximum keeps it from falling back when a step with the default time 0
        // follows a later one, as in the case that reports at 5 and then puts again.
        double last = 0.0;
        for (const auto& step : c.steps)
            switch (step.kind)
            {
            case LedgerStep::Kind::put:
                ledger.expect(step.value, step.atMs, step.reportedInCall);
                last = std::max(last, step.atMs);
                break;
            case LedgerStep::Kind::report:
                // Classifying changes the ledger: a matched report uses up its expectation, so the
                // same report can get another verdict the next time. Each step must therefore
                // classify exactly once.
                EXPECT_EQ(ledger.classify(step.value, step.atMs), step.verdict) << step.value << " at " << step.atMs;
                last = std::max(last, step.atMs);
                break;
            case LedgerStep::Kind::edit: ledger.endEchoes(); break;
            }
        EXPECT_EQ(ledger.newest(last), c.newestAfter);
    }
}

// Puts two values more than fit, at indices 0 to capacity + 1 and a hundredth apart, far beyond
// the tolerance for equal values. Indices 0 and 1 are dropped, so 0.01 is unknown while 0.02 is
// the oldest one kept.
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
    // All values were put at time 0, so one millisecond past the lifetime this call finds nothing
    // to match and also clears out the expired entries. The emptiness check takes no time of its
    // own and sees the result only after such a call.
    EXPECT_EQ(full.classify(0.03f, ParameterEchoLedger::lifetimeMs + 1), ownChange);
    EXPECT_TRUE(full.isEmpty());
}

} // namespace
} // namespace velkora
