#include "processor/frame/PluginProcessor.h"

#include "engine/track/TrackEngine.h"

namespace velkora
{

// A track that is gone answers as settled and refuses a learn; a learn result for it is "ended" when a
// token was given (the session it names has nothing left to learn), else empty.

bool PluginProcessor::isTrackAuthoringSettled(int index) const
{
    const auto runtime = getTrackRuntime(index);
    return runtime == nullptr || runtime->engine->getRuntime().isAuthoringSettled();
}

std::uint64_t PluginProcessor::beginTrackParameterLearn(int index)
{
    const auto runtime = getTrackRuntime(index);
    return runtime != nullptr ? runtime->engine->beginParameterLearn() : 0;
}

bool PluginProcessor::cancelTrackParameterLearn(int index, std::uint64_t token)
{
    const auto runtime = getTrackRuntime(index);
    return runtime != nullptr && runtime->engine->cancelParameterLearn(token);
}

namespace
{
HostedPluginRuntime::ParameterLearnStatus learnStatusWithoutTrack(std::uint64_t token)
{
    HostedPluginRuntime::ParameterLearnStatus status;
    status.state = token != 0 ? 4 : 0;
    status.token = token;
    return status;
}
} // namespace

HostedPluginRuntime::ParameterLearnStatus PluginProcessor::pollTrackParameterLearn(int index,
                                                                                   std::uint64_t token)
{
    const auto runtime = getTrackRuntime(index);
    return runtime != nullptr ? runtime->engine->pollParameterLearn(token) : learnStatusWithoutTrack(token);
}

HostedPluginRuntime::ParameterLearnStatus PluginProcessor::finishTrackParameterLearn(int index,
                                                                                     std::uint64_t token)
{
    const auto runtime = getTrackRuntime(index);
    return runtime != nullptr ? runtime->engine->finishParameterLearn(token) : learnStatusWithoutTrack(token);
}

} // namespace velkora
