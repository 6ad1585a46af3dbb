// The processor makes its editor here, in the editor's layer, so that the processor's own sources never
// include anything from above them.
#include "editor/frame/PluginEditor.h"
#include "processor/frame/PluginProcessor.h"

namespace velkora
{

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new PluginEditor(*this);
}

} // namespace velkora
