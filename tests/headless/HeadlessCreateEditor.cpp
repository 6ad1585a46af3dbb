// The sanitizer trees build the library without its editor layer: the stress tests and the fuzz target
// they run drive the processor alone. There the processor makes no editor.
#include "processor/frame/PluginProcessor.h"

namespace velkora
{

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return nullptr;
}

} // namespace velkora
