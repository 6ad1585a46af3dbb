#include "editor/harness/GuiSession.h"

#include "editor/harness/TestProject.h"

#include <hosting/seams/RealtimeModifiers.h>

namespace velkora::editortest
{
namespace
{
// Under a virtual display nobody presses real keys, so the modifiers that synthetic events set are the
// whole truth.
juce::ModifierKeys syntheticModifiers()
{
    return juce::ModifierKeys::currentModifiers;
}
} // namespace

GuiSession::GuiSession() : juce(std::make_unique<juce::ScopedJuceInitialiser_GUI>())
{
    RealtimeModifiers::setQueryForTests(&syntheticModifiers);
}

GuiSession::~GuiSession()
{
    RealtimeModifiers::setQueryForTests(nullptr);
    juce::ModifierKeys::currentModifiers = {};
    testSampleFolder().deleteRecursively();
}

} // namespace velkora::editortest
