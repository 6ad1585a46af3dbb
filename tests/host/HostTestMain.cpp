// The hosting tests run on JUCE's message thread, as a host's UI thread would. Each test gets a fresh
// quarantine folder of its own, so none reads or writes the user's markers. Windows the tests show go on
// the virtual display, which needs the window-manager atoms registered; an X error fails a test instead of
// ending the process.
#include "support/FreshQuarantinePerTest.h"
#include "support/WindowManagerAtoms.h"
#include "support/XErrorTrap.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

int main(int argc, char** argv)
{
    const velkora::XErrorTrap xErrors;
    int result = 0;
    {
        const velkora::WindowManagerAtoms windowManagerAtoms;
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        testing::InitGoogleTest(&argc, argv);
        testing::UnitTest::GetInstance()->listeners().Append(new velkora::FreshQuarantinePerTest());
        result = RUN_ALL_TESTS();
    }
    // An error while JUCE closed its display came after every test's result.
    return velkora::XErrorTrap::countOutsideTests() > 0 ? 1 : result;
}
