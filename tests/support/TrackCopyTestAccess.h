/*
 * Lets a test check, try and capture track parameter images directly on an engine it does not own,
 * with the engine's two locks held around each call.
 */
#pragma once

#include <engine/track/TrackEngine.h>

namespace velkora
{

// Reaches the track-wide image checks and the engine's model lock, as a concurrent edit would hold it.
struct TrackCopyTestAccess
{
    explicit TrackCopyTestAccess(TrackEngine& e) : engine(e) {}
    TrackEngine& engine;

    bool isImageValid(const TrackParamsImage& image)
    {
        // childStateLock comes first here and in the methods below; threads taking the two in
        // opposite orders could deadlock.
        const juce::ScopedLock childState(engine.childStateLock);
        const juce::ScopedLock model(engine.modelLock);
        return engine.isTrackParamsImageValid(image);
    }
    bool canApplyImage(const TrackParamsImage& image)
    {
        const juce::ScopedLock childState(engine.childStateLock);
        const juce::ScopedLock model(engine.modelLock);
        return engine.canApplyTrackParamsImage(image);
    }
    TrackParamsImage captureImage(std::uint8_t scope)
    {
        const juce::ScopedLock childState(engine.childStateLock);
        const juce::ScopedLock model(engine.modelLock);
        return engine.captureTrackParamsImage(scope);
    }
    // Returned without being taken; while another thread holds it, the methods above wait.
    juce::CriticalSection& modelLock() { return engine.modelLock; }
};

} // namespace velkora
