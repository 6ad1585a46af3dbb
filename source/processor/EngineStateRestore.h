#pragma once

#include "engine/TrackEngine.h"
#include "processor/SavedTrackState.h"
#include "processor/StateRoot.h"
#include "processor/TrackStateElement.h"

#include <juce_core/juce_core.h>

#include <concepts>
#include <cstdint>
#include <optional>

namespace velkora
{

// The engine's side of a restore: a kept engine takes a state in place, a new one restores its child from
// it, and the writer takes an engine's content as a state. The engine offers these operations with its
// state restore; while an engine type lacks them its tracks cannot take a read state, and the read is
// refused before anything changes.
template <typename Engine>
concept StateRestoringEngine = requires(Engine& engine, const SavedTrackState& state, SavedTrackState owned,
                                        juce::XmlElement& element)
{
    {
        engine.canApplySavedTrackState(state)
        } -> std::convertible_to<bool>;
    {
        engine.beginStateRestore(state)
        } -> std::convertible_to<bool>;
    {
        engine.getRestoreStartChangeCount()
        } -> std::convertible_to<std::uint64_t>;
    {
        engine.restoreTrackStateInPlace(state)
        } -> std::convertible_to<bool>;
    engine.endStateRestore();
    engine.restoreChildFromState(std::move(owned));
    {
        engine.getChildStateChangeCount()
        } -> std::convertible_to<std::uint64_t>;
    writeTrackState(engine, element);
};

inline constexpr bool engineRestoresState = StateRestoringEngine<TrackEngine>;

// The calls the state reader makes on a track's engine.
struct EngineStateRestore
{
    template <typename Engine> static bool canApply(Engine& engine, const SavedTrackState& state)
    {
        if constexpr (StateRestoringEngine<Engine>)
            return engine.canApplySavedTrackState(state);
        return false;
    }

    template <typename Engine> static bool beginRestore(Engine& engine, const SavedTrackState& state)
    {
        if constexpr (StateRestoringEngine<Engine>)
            return engine.beginStateRestore(state);
        return false;
    }

    template <typename Engine> static std::uint64_t restoreStartChangeCount(Engine& engine)
    {
        if constexpr (StateRestoringEngine<Engine>)
            return engine.getRestoreStartChangeCount();
        return 0;
    }

    template <typename Engine> static bool restoreInPlace(Engine& engine, const SavedTrackState& state)
    {
        if constexpr (StateRestoringEngine<Engine>)
            return engine.restoreTrackStateInPlace(state);
        return false;
    }

    template <typename Engine> static void endRestore(Engine& engine)
    {
        if constexpr (StateRestoringEngine<Engine>)
            engine.endStateRestore();
    }

    template <typename Engine> static void restoreChild(Engine& engine, SavedTrackState state)
    {
        if constexpr (StateRestoringEngine<Engine>)
            engine.restoreChildFromState(std::move(state));
    }

    template <typename Engine> static std::optional<std::uint64_t> childStateChangeCount(Engine& engine)
    {
        if constexpr (StateRestoringEngine<Engine>)
            return engine.getChildStateChangeCount();
        return std::nullopt;
    }

    template <typename Engine> static std::optional<SavedTrackState> captureContent(Engine& engine)
    {
        if constexpr (StateRestoringEngine<Engine>)
        {
            juce::XmlElement track("TRACK");
            writeTrackState(engine, track);
            return readTrackState(track, StateRoot::writtenSchemaVersion);
        }
        return std::nullopt;
    }
};

} // namespace velkora
