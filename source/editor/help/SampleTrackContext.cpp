/*
 * Climbs from the component through its parents to the first SampleTrackContext; a null component
 * skips the loop and gives false.
 */
#include "editor/help/SampleTrackContext.h"

namespace velkora
{

bool isSampleTrackContext(const juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (const auto* context = dynamic_cast<const SampleTrackContext*>(c))
            return context->isShowingSampleTrack();
    return false;
}

} // namespace velkora
