#include "processor/editing/EditScopeGuard.h"
#include "processor/frame/PluginProcessor.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velkora
{
namespace
{

TEST(EditScopeGuard, ClosesItsScopeOnEveryWayOut)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;

    const auto edit = [&processor](bool continuous, bool fail)
    {
        processor.beginEditScope();
        const EditScopeGuard guard(processor, continuous);
        processor.beginEditScope();
        const EditScopeGuard inner(processor, false);
        EXPECT_EQ(processor.getEditScopeState().depth, 2);
        processor.markEdited(false);
        if (fail)
            throw std::runtime_error("edit refused");
    };

    EXPECT_THROW(edit(false, true), std::runtime_error);
    EXPECT_EQ(processor.getEditScopeState().depth, 0);
    // Closed on the message thread: the change became a history entry at once.
    EXPECT_FALSE(processor.getEditScopeState().editedSinceCapture);
    EXPECT_EQ(processor.getHistory().census().entryIds.size(), 2u);

    // The outer guard's flag decides how the outermost scope closes.
    edit(true, false);
    EXPECT_EQ(processor.getEditScopeState().depth, 0);
    EXPECT_TRUE(processor.getEditScopeState().captureDeferred);
}

} // namespace
} // namespace velkora
