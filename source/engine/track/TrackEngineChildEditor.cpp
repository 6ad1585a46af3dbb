#include "engine/track/TrackEngine.h"

namespace velkora
{

// The child's editor window and the modulation learn of a child parameter reach the runtime through
// these. Most forward unchanged; opening a session and starting a learn wait until no child operation
// runs, and the two authoring setters report a latency they changed.

std::unique_ptr<juce::AudioProcessorEditor> TrackEngine::createCurrentEditor(std::uint64_t sessionToken)
{
    return runtime.createCurrentEditor(sessionToken);
}

std::uint64_t TrackEngine::beginParameterLearn()
{
    // A learn begun over changes the child has not rendered yet would take them for the user's move.
    if (busy.load() != 0 || !runtime.isAuthoringSettled())
        return 0;
    return runtime.beginParameterLearn();
}

bool TrackEngine::cancelParameterLearn(std::uint64_t token)
{
    return runtime.cancelParameterLearn(token);
}

HostedPluginRuntime::ParameterLearnStatus TrackEngine::pollParameterLearn(std::uint64_t token)
{
    return runtime.pollParameterLearn(token);
}

HostedPluginRuntime::ParameterLearnStatus TrackEngine::finishParameterLearn(std::uint64_t token)
{
    return runtime.finishParameterLearn(token);
}

bool TrackEngine::setAuthoringProgram(int programIndex)
{
    if (!runtime.setAuthoringProgram(programIndex))
        return false;
    updateReportedLatency();
    return true;
}

bool TrackEngine::setAuthoringParameterValue(const juce::String& parameterId, float value)
{
    if (!runtime.setAuthoringParameterValue(parameterId, value))
        return false;
    updateReportedLatency();
    return true;
}

} // namespace velkora
