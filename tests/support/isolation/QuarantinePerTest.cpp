// Linked into the test binaries that use GoogleTest's own main: every test gets a fresh quarantine
// folder of its own, so a restore or load that a test starts never reads or writes the user's markers
// (a marker a test leaves held becomes stale once the process ends).
#include "support/ScopedQuarantineDirectory.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class FreshQuarantinePerTest final : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override
    {
        directory = std::make_unique<velkora::ScopedQuarantineDirectory>();
    }
    void OnTestEnd(const testing::TestInfo&) override { directory.reset(); }

    std::unique_ptr<velkora::ScopedQuarantineDirectory> directory;
};

const bool registered = []
{
    testing::UnitTest::GetInstance()->listeners().Append(new FreshQuarantinePerTest());
    return true;
}();
} // namespace
