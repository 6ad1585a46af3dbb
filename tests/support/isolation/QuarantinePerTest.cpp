// Linked into the test binaries that use GoogleTest's own main: every test gets a fresh quarantine
// folder of its own, as the host tests' main gives them.
#include "support/FreshQuarantinePerTest.h"

namespace
{
const bool registered = []
{
    testing::UnitTest::GetInstance()->listeners().Append(new velkora::FreshQuarantinePerTest());
    return true;
}();
} // namespace
