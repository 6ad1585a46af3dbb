// The hosting tests run on JUCE's message thread, as a host's UI thread would. Each test gets a fresh
// quarantine folder of its own, so none reads or writes the user's markers. Windows the tests show go on
// the virtual display, which needs the window-manager atoms registered.
#include "support/ScopedQuarantineDirectory.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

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
} // namespace

int main(int argc, char** argv)
{
    velkora::WindowManagerAtoms windowManagerAtoms;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshQuarantinePerTest());
    return RUN_ALL_TESTS();
}
