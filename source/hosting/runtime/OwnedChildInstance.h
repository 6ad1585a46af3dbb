#pragma once

#include "hosting/threads/MessageThreadHandoff.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace velkora
{

// A child instance as the runtime holds it. Whoever drops it last (a load stage, the graph, a retired
// record, an editor window that outlived the child's unload), it is destroyed in a message queued behind
// every report the framework already posted for it, never inside the message that made it obsolete.
// Shared copies made from it keep that deleter.
using OwnedChildInstance =
    std::unique_ptr<juce::AudioPluginInstance, MessageThreadHandoff::QueuedDeleter<juce::AudioPluginInstance>>;

} // namespace velkora
