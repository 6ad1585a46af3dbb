#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace velkora
{

// Ties parameter indices of a child to the render child's parameter objects, so that the audio thread
// sets render parameters and reads the newest captured value of the step being edited without looking
// anything up. The references keep the render node and the capture words alive while a binding that
// was made before a remap is still in use.
struct RenderParameterBinding
{
    struct Entry
    {
        // The render counterpart of the authoring parameter; null when it has none.
        juce::AudioProcessorParameter* renderParameter = nullptr;
        // The newest capture word for the audio thread: bits 0-31 the value as a float, bits 32-47 the
        // step tag (0xFFFF for none), bits 48-63 a sequence that keeps a published word from being 0.
        const std::atomic<std::uint64_t>* renderWord = nullptr;

        // Audio thread. True when the word holds a capture tagged with step; value receives it clamped
        // to 0..1.
        bool readCapturedValueForStep(int step, float& value) const noexcept;
        float capturedValueOr(int step, float fallback) const noexcept;
    };

    juce::AudioProcessorGraph::Node::Ptr renderNode;
    juce::AudioPluginInstance* renderChild = nullptr;
    // Whatever owns the capture words the entries point at.
    std::shared_ptr<const void> captureWords;
    // One per requested parameter index, in request order.
    std::vector<Entry> entries;
};

} // namespace velkora
