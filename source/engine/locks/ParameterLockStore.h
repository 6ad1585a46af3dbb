#pragma once

#include "engine/locks/ParameterLockLane.h"
#include "engine/locks/RenderLockEntry.h"
#include "engine/steps/StepMask.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velkora
{

// The last known state of one child parameter.
struct KnownParameter
{
    std::int32_t parameterIndex = 0;
    float value = 0.0f;
};

// One parameter of the child as the engine reads it.
struct ParameterCatalogEntry
{
    juce::String id;
    std::int32_t parameterIndex = 0;
    float value = 0.0f;
};

// One lock of one step.
struct StepLockEntry
{
    juce::String id;
    float value = 0.0f;

    bool operator==(const StepLockEntry&) const = default;
};

// A value to set on the child.
struct ParameterValueChange
{
    std::int32_t parameterIndex = 0;
    float value = 0.0f;

    bool operator==(const ParameterValueChange&) const = default;
};

// Parameter ids are ordered by code point, case-sensitive (juce::String's own ordering).
using ParameterLockLanes = std::map<juce::String, ParameterLockLane>;
using StepLockLists = std::array<std::vector<StepLockEntry>, stepsPerPattern>;
using ParameterRouteAmounts = std::map<juce::String, std::array<float, 8>>;

// Reads a PARAMETER_LOCKS element into lanes. No element reads as no lanes. On any violation the
// whole element is refused and lanes keeps its content.
bool parseParameterLocksXml(const juce::XmlElement* element, ParameterLockLanes& lanes, int stepBound);

// A track's hosted-parameter locks with the table of the child's known parameters. Every operation
// takes the store's own (re-entrant) lock, innermost of the engine's locks, and calls nothing outside
// the store while holding it. Refused operations change nothing.
class ParameterLockStore
{
public:
    ParameterLockStore() = default;
    ParameterLockStore(const ParameterLockStore&) = delete;
    ParameterLockStore& operator=(const ParameterLockStore&) = delete;

    void clear();
    void clearKnownParameters();
    bool replaceKnownParameters(const std::vector<ParameterCatalogEntry>& catalog, bool keepBaselines,
                                bool restorePending);

    // step -1 sets the value outside locks.
    bool setLock(const juce::String& id, int parameterIndex, int step, float value);
    bool clearStepLocks(int step);
    bool clearAllLocks();

    std::optional<std::vector<StepLockEntry>> stepLocks(int step) const;
    bool replaceStepLocks(int step, const std::vector<StepLockEntry>& entries);
    bool replaceAllLocks(const StepLockLists& perStep);

    // Rotates every lane one step within the pattern: direction 0 earlier, 1 later.
    bool shiftLocks(int direction, int patternLength);
    bool wouldShiftChangeLocks(int direction, int patternLength) const;

    std::vector<ParameterValueChange> stepValueChanges(int fromStep, int toStep) const;
    std::vector<ParameterValueChange> baselineValues() const;
    std::vector<RenderLockEntry> buildRenderLockEntries(const ParameterRouteAmounts& routeAmounts) const;

    std::optional<float> knownParameterValue(const juce::String& id) const;
    std::vector<juce::String> knownParameterIds() const;
    bool isStepLocked(int step) const;
    StepMask lockedStepMask() const;

    // The locks as they stand, for an edit that must be undone whole if it fails part of the way:
    // taking one may throw (it copies the lanes), giving it back does not.
    struct Checkpoint
    {
        ParameterLockLanes lanes;
        StepMask lockedSteps;
    };
    Checkpoint checkpoint() const;
    void rollback(Checkpoint&& saved) noexcept;

    std::unique_ptr<juce::XmlElement> createXml() const;
    bool restoreFromXml(const juce::XmlElement* element, int stepBound);
    bool replaceLocksFromXml(const juce::XmlElement* element);

private:
    void recomputeLockedSteps();

    mutable std::recursive_mutex lock;
    ParameterLockLanes lanes;
    std::map<juce::String, KnownParameter> knownParameters;
    StepMask lockedSteps;
};

} // namespace velkora
