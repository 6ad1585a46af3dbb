// The built bundle's editor as a VST 3 host opens it: in a window of the host's own on the display.
#include "editor/harness/TestWindows.h"

#include <HeadlessHost.h>
#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

TEST(BundleEditor, TheHostOpensTheEditorAtItsOpeningSizeAndClosesItCleanly)
{
    auto loaded = testhost::loadBundle(juce::File(VELKORA_BUNDLE), 44100.0, 512);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    EXPECT_TRUE(loaded.instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> window(loaded.instance->createEditorIfNeeded());
    ASSERT_NE(window, nullptr);
    showOnDesktop(*window);
    runMessageLoopUntil([&window] { return window->getWidth() == 1600 && window->getHeight() == 388; },
                        messageLoopEventTimeoutMs);
    EXPECT_EQ(window->getWidth(), 1600);
    EXPECT_EQ(window->getHeight(), 388);

    // Closing the window (which detaches the plug-in's view before its native window goes) and then the
    // instance, as a host does.
    window.reset();
    runMessageLoopUntilPostedMarkerRuns();
    loaded.instance.reset();
    runMessageLoopUntilPostedMarkerRuns();
}
