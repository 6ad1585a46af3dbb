/*
 * Keeps per-parameter lanes of step locks beside a table of the child's known parameters, and
 * derives from them what is stored, what is sent to the child and what the render side reads.
 * Lanes and table share the parameter id as key but live independently: a lane can outlast its
 * table entry, and a table entry needs no lane. Edits check their input first, change lanes under
 * the lock, then rebuild the mask of locked steps. A lock is kept only where its value differs
 * from the value outside locks. After restoring from XML the table is empty, and
 * replaceKnownParameters must fill it before setLock accepts anything.
 */
#include "engine/locks/ParameterLockStore.h"

#include "engine/locks/ParameterLockValues.h"
#include "engine/steps/StepIndex.h"
#include "hosting/text/StoredText.h"

#include <set>

namespace velkora
{

namespace
{
using Guard = std::lock_guard<std::recursive_mutex>;

// Stricter than isValidLockStep: -1, the value outside locks, is refused here because the callers
// use the step as an array index.
bool isPatternStep(int step) noexcept
{
    return step >= 0 && step < stepsPerPattern;
}

// Drops locks that no longer differ from a new baseline; with 0.5 as value, a lock at 0.5 goes and
// one at 0.6 stays.
void unlockMatching(ParameterLockLane& lane, float value) noexcept
{
    for (auto& s : lane.steps)
        if (s.locked && lockValuesEqual(s.value, value))
            s = {};
}

// The index is not checked, so callers must have validated the step; resetting the whole entry
// also zeroes its value, which keeps lane comparison by == meaningful.
void unlockStep(ParameterLockLane& lane, int step) noexcept
{
    lane.steps[static_cast<std::size_t>(step)] = {};
}

void lockStep(ParameterLockLane& lane, int step, float value) noexcept
{
    lane.steps[static_cast<std::size_t>(step)] = {value, true};
}

// Checks a list of one step's locks before anything is touched.
bool isValidLockList(const std::vector<StepLockEntry>& entries)
{
    // A second insert of the same id reports false, so one list cannot carry two values for one
    // parameter.
    std::set<juce::String> seen;
    for (const auto& entry : entries)
        if (entry.id.isEmpty() || !isValidLockValue(entry.value) || !seen.insert(entry.id).second)
            return false;
    return true;
}

// Equal count plus presence of each name leaves no room for an extra attribute, provided the names
// passed in are distinct.
bool hasExactAttributes(const juce::XmlElement& element, std::initializer_list<const char*> names)
{
    if (element.getNumAttributes() != static_cast<int>(names.size()))
        return false;
    for (const char* name : names)
        if (!element.hasAttribute(name))
            return false;
    return true;
}

bool isElementNamed(const juce::XmlElement& element, const char* tag)
{
    // Tags compare without regard to case; hasTagName would accept that too but complains about it.
    return !element.isTextElement() && element.getTagName().equalsIgnoreCase(tag);
}

// Reads one lane, or nothing if any child element is malformed. Text between the LOCK elements
// also counts as malformed, since isElementNamed rejects text elements.
std::optional<ParameterLockLane> parseParameterElement(const juce::XmlElement& parameter, int stepBound)
{
    const auto baseline = parseLockFloat(parameter.getStringAttribute("baseline"));
    if (!baseline)
        return std::nullopt;

    ParameterLockLane lane;
    lane.baseline = *baseline;
    std::array<bool, stepsPerPattern> seen{};
    for (const auto* child : parameter.getChildIterator())
    {
        if (!isElementNamed(*child, "LOCK") || !hasExactAttributes(*child, {"step", "value"}))
            return std::nullopt;
        const auto step = parseLockStep(child->getStringAttribute("step"), stepBound);
        const auto value = parseLockFloat(child->getStringAttribute("value"));
        // The order matters: step is dereferenced as an index only once it is known to hold a
        // value.
        if (!step || !value || seen[static_cast<std::size_t>(*step)])
            return std::nullopt;
        // Marked before the baseline comparison, so a repeated step is refused even when its first
        // lock was dropped as redundant.
        seen[static_cast<std::size_t>(*step)] = true;
        // With baseline 0.5, a stored lock of 0.5 is accepted but leaves the step unlocked, while
        // 0.7 locks it.
        if (!lockValuesEqual(*value, lane.baseline))
            lockStep(lane, *step, *value);
    }
    return lane;
}
} // namespace

bool parseParameterLocksXml(const juce::XmlElement* element, ParameterLockLanes& lanes, int stepBound)
{
    if (element == nullptr)
    {
        lanes.clear();
        return true;
    }
    if (!isElementNamed(*element, "PARAMETER_LOCKS") || element->getNumAttributes() != 0)
        return false;

    // Lanes are collected aside and moved over at the end, so a bad element late in the list
    // cannot leave the caller with half a result.
    ParameterLockLanes read;
    for (const auto* child : element->getChildIterator())
    {
        if (!isElementNamed(*child, "PARAMETER") || !hasExactAttributes(*child, {"id", "baseline"}))
            return false;
        const auto id = child->getStringAttribute("id");
        if (id.isEmpty() || !isStorableText(id) || read.count(id) != 0)
            return false;
        auto lane = parseParameterElement(*child, stepBound);
        if (!lane)
            return false;
        read.emplace(id, *lane);
    }
    lanes = std::move(read);
    return true;
}

// Called with the lock held, after lanes change. The mask is rebuilt from scratch because clearing
// a step in one lane says nothing about the other lanes that may still lock it.
void ParameterLockStore::recomputeLockedSteps()
{
    StepMask mask;
    for (const auto& [id, lane] : lanes)
        for (int step = 0; step < stepsPerPattern; ++step)
            if (lane.isLocked(step))
                mask.add(step);
    lockedSteps = mask;
}

void ParameterLockStore::clear()
{
    const Guard guard(lock);
    lanes.clear();
    knownParameters.clear();
    lockedSteps = {};
}

// Lanes stay, so baselines and locks can be matched by id against the next catalogue; until then
// setLock refuses every id.
void ParameterLockStore::clearKnownParameters()
{
    const Guard guard(lock);
    knownParameters.clear();
}

// Installs a new table and reconciles existing lanes with it. Lanes whose id is missing from the
// catalogue are left as they are. Say a lane has baseline 0.3 and a lock at 0.5, and the child
// reports 0.5: without keepBaselines the baseline becomes 0.5 and that lock disappears; with it
// the lane is untouched and the table records 0.3.
bool ParameterLockStore::replaceKnownParameters(const std::vector<ParameterCatalogEntry>& catalog,
                                                bool keepBaselines, bool restorePending)
{
    // The whole catalogue is checked before the lock is taken; an id or an index that appears
    // twice refuses it all.
    std::set<juce::String> ids;
    std::set<std::int32_t> indices;
    for (const auto& entry : catalog)
        if (entry.id.isEmpty() || !isStorableText(entry.id) || entry.parameterIndex < 0 ||
            !isValidLockValue(entry.value) || !ids.insert(entry.id).second ||
            !indices.insert(entry.parameterIndex).second)
            return false;

    const Guard guard(lock);
    // Work happens on copies, so an exception while they are built leaves the store as it was.
    auto reconciled = lanes;
    std::map<juce::String, KnownParameter> table;
    for (const auto& entry : catalog)
    {
        float value = normaliseLockValue(entry.value);
        if (const auto found = reconciled.find(entry.id); found != reconciled.end())
        {
            auto& lane = found->second;
            if (!keepBaselines)
            {
                lane.baseline = value;
                unlockMatching(lane, value);
            }
            else if (restorePending && !lane.hasAnyLock() && lockValuesEqual(lane.baseline, value))
            {
                // A restore that left the parameter where the child already is needs no lane.
                reconciled.erase(found);
            }
            else
            {
                // The saved baseline wins over whatever the freshly loaded child reports.
                value = lane.baseline;
            }
        }
        // Holds the lane's baseline where one was kept, otherwise the child's reported value;
        // later lock comparisons use this number.
        table[entry.id] = {entry.parameterIndex, value};
    }
    lanes = std::move(reconciled);
    knownParameters = std::move(table);
    recomputeLockedSteps();
    return true;
}

// Sets a lock, or with step -1 the value outside locks. Returns true for any accepted request,
// including one that changes nothing, such as locking a step to the known value when no lane
// exists.
bool ParameterLockStore::setLock(const juce::String& id, int parameterIndex, int step, float value)
{
    if (id.isEmpty() || parameterIndex < 0 || !isValidLockStep(step) || !isValidLockValue(value))
        return false;
    value = normaliseLockValue(value);

    const Guard guard(lock);
    const auto known = knownParameters.find(id);
    // The id and the index must agree with the table, so a request made against an earlier
    // catalogue with other indices is refused.
    if (known == knownParameters.end() || known->second.parameterIndex != parameterIndex)
        return false;

    const auto found = lanes.find(id);
    if (step < 0)
    {
        // Table value and lane baseline are moved together, since both stand for the value outside
        // locks.
        known->second.value = value;
        if (found != lanes.end())
        {
            found->second.baseline = value;
            unlockMatching(found->second, value);
        }
        else
        {
            // A lane without locks is created on purpose: createXml and baselineValues walk lanes
            // only, so the value would otherwise be missing from both.
            lanes[id].baseline = value;
        }
    }
    else if (found != lanes.end())
    {
        // Locking a step to the value it would have anyway removes its lock. With a known value of
        // 0.4, setting 0.4 unlocks the step and setting 0.9 locks it.
        if (lockValuesEqual(value, known->second.value))
            unlockStep(found->second, step);
        else
            lockStep(found->second, step, value);
    }
    else if (!lockValuesEqual(value, known->second.value))
    {
        auto& lane = lanes[id];
        // The new lane needs its baseline set explicitly, because a default lane would claim 0
        // outside the locked step.
        lane.baseline = known->second.value;
        lockStep(lane, step, value);
    }
    recomputeLockedSteps();
    return true;
}

// True only if a lock was removed, so false covers both an invalid step and a step without locks.
// The emptied lanes stay and keep their baselines.
bool ParameterLockStore::clearStepLocks(int step)
{
    if (!isPatternStep(step))
        return false;
    const Guard guard(lock);
    bool removed = false;
    for (auto& [id, lane] : lanes)
    {
        // Must be read before the unlock below, which erases the evidence.
        removed = removed || lane.isLocked(step);
        unlockStep(lane, step);
    }
    recomputeLockedSteps();
    return removed;
}

bool ParameterLockStore::clearAllLocks()
{
    const Guard guard(lock);
    bool removed = false;
    for (auto& [id, lane] : lanes)
    {
        removed = removed || lane.hasAnyLock();
        lane.steps = {};
    }
    recomputeLockedSteps();
    return removed;
}

// No value means the step is out of range; an empty list means a valid step without locks.
std::optional<std::vector<StepLockEntry>> ParameterLockStore::stepLocks(int step) const
{
    if (!isPatternStep(step))
        return std::nullopt;
    const Guard guard(lock);
    std::vector<StepLockEntry> entries;
    for (const auto& [id, lane] : lanes)
        if (lane.isLocked(step))
            entries.push_back({id, lane.valueAt(step)});
    return entries;
}

// Makes entries the complete set of locks for one step: parameters not listed lose their lock
// there. Each id must already have a lane, though not necessarily a table entry.
bool ParameterLockStore::replaceStepLocks(int step, const std::vector<StepLockEntry>& entries)
{
    if (!isPatternStep(step) || !isValidLockList(entries))
        return false;

    const Guard guard(lock);
    // Checked for all entries before the first unlock, so a refusal leaves the step intact and
    // lanes.at below cannot fail.
    for (const auto& entry : entries)
        if (lanes.count(entry.id) == 0)
            return false;

    for (auto& [id, lane] : lanes)
        unlockStep(lane, step);
    for (const auto& entry : entries)
    {
        auto& lane = lanes.at(entry.id);
        const auto known = knownParameters.find(entry.id);
        // The table's value decides whether a lock is redundant; the lane's baseline stands in
        // when the parameter is not in the table.
        const float reference = known != knownParameters.end() ? known->second.value : lane.baseline;
        const float value = normaliseLockValue(entry.value);
        if (!lockValuesEqual(value, reference))
            lockStep(lane, step, value);
    }
    recomputeLockedSteps();
    return true;
}

// Replaces the locks of every step at once. Unlike replaceStepLocks it requires each id in the
// table, and in return creates missing lanes, with the table's value as baseline.
bool ParameterLockStore::replaceAllLocks(const StepLockLists& perStep)
{
    for (const auto& entries : perStep)
        if (!isValidLockList(entries))
            return false;

    const Guard guard(lock);
    // Editing a copy lets an unknown id found late in the lists refuse the call without trace.
    auto replaced = lanes;
    for (const auto& entries : perStep)
        for (const auto& entry : entries)
        {
            const auto known = knownParameters.find(entry.id);
            if (known == knownParameters.end())
                return false;
            if (replaced.count(entry.id) == 0)
                replaced[entry.id].baseline = known->second.value;
        }

    // Old locks go only after all ids have been resolved; lanes that no list mentions remain, with
    // a baseline and no locks.
    for (auto& [id, lane] : replaced)
        lane.steps = {};
    for (int step = 0; step < stepsPerPattern; ++step)
        for (const auto& entry : perStep[static_cast<std::size_t>(step)])
        {
            const float value = normaliseLockValue(entry.value);
            if (!lockValuesEqual(value, knownParameters.at(entry.id).value))
                lockStep(replaced.at(entry.id), step, value);
        }
    lanes = std::move(replaced);
    recomputeLockedSteps();
    return true;
}

bool ParameterLockStore::shiftLocks(int direction, int patternLength)
{
    if (direction != 0 && direction != 1)
        return false;
    const Guard guard(lock);
    for (auto& [id, lane] : lanes)
        rotatePatternSteps(lane.steps, direction, patternLength);
    recomputeLockedSteps();
    return true;
}

// A one-step rotation changes a lane exactly when some step differs from its neighbour in the
// cycle, so comparing neighbours answers without copying anything.
bool ParameterLockStore::wouldShiftChangeLocks(int direction, int patternLength) const
{
    if (direction != 0 && direction != 1)
        return false;
    const Guard guard(lock);
    for (const auto& [id, lane] : lanes)
        for (int n = 0; n < stepsPerPattern; ++n)
        {
            const auto& a = lane.steps[static_cast<std::size_t>(n)];
            const auto& b = lane.steps[static_cast<std::size_t>(wrapStepIndex(n, direction, patternLength))];
            // Values compare exactly, not within the lock tolerance, and the value of an unlocked
            // step is ignored.
            if (a.locked != b.locked || (a.locked && a.value != b.value))
                return true;
        }
    return false;
}

// Lists the parameters to set when moving between two steps, where -1 means outside any step. With
// a known value of 0.2 and step 3 locked at 0.7, going from -1 to 3 yields 0.7, from 3 to an
// unlocked step yields 0.2, and between two unlocked steps yields nothing.
std::vector<ParameterValueChange> ParameterLockStore::stepValueChanges(int fromStep, int toStep) const
{
    std::vector<ParameterValueChange> changes;
    if (!isValidLockStep(fromStep) || !isValidLockStep(toStep))
        return changes;

    const Guard guard(lock);
    for (const auto& entry : knownParameters)
    {
        const auto& known = entry.second;
        const auto lane = lanes.find(entry.first);
        const auto valueAt = [&](int step) {
            return lane != lanes.end() && lane->second.isLocked(step) ? lane->second.valueAt(step)
                                                                      : known.value;
        };
        const float from = valueAt(fromStep);
        const float to = valueAt(toStep);
        if (!lockValuesEqual(from, to))
            changes.push_back({known.parameterIndex, to});
    }
    return changes;
}

std::vector<ParameterValueChange> ParameterLockStore::baselineValues() const
{
    const Guard guard(lock);
    std::vector<ParameterValueChange> values;
    // Lanes without a table entry are skipped, as there is no parameter index to address them by.
    for (const auto& [id, lane] : lanes)
        if (const auto known = knownParameters.find(id); known != knownParameters.end())
            values.push_back({known->second.parameterIndex, lane.baseline});
    return values;
}

// Produces one entry per known parameter that has a lane or route amounts, in id order. A
// parameter with routes alone gets the known value on every step and no locked steps.
std::vector<RenderLockEntry>
ParameterLockStore::buildRenderLockEntries(const ParameterRouteAmounts& routeAmounts) const
{
    const Guard guard(lock);
    std::vector<RenderLockEntry> entries;
    for (const auto& [id, known] : knownParameters)
    {
        const auto lane = lanes.find(id);
        const auto amounts = routeAmounts.find(id);
        if (lane == lanes.end() && amounts == routeAmounts.end())
            continue;

        RenderLockEntry entry;
        entry.parameterIndex = known.parameterIndex;
        entry.baseline = known.value;
        for (int step = 0; step < stepsPerPattern; ++step)
        {
            const bool locked = lane != lanes.end() && lane->second.isLocked(step);
            if (locked)
                entry.lockedSteps.add(step);
            // Every step is filled, locked or not, so a reader can index by step without looking
            // for a fallback.
            entry.stepValues[static_cast<std::size_t>(step)] =
                locked ? lane->second.valueAt(step) : known.value;
        }
        if (amounts != routeAmounts.end())
            entry.routeAmounts = amounts->second;
        entries.push_back(entry);
    }
    return entries;
}

std::optional<float> ParameterLockStore::knownParameterValue(const juce::String& id) const
{
    const Guard guard(lock);
    if (const auto known = knownParameters.find(id); known != knownParameters.end())
        return known->second.value;
    return std::nullopt;
}

std::vector<juce::String> ParameterLockStore::knownParameterIds() const
{
    const Guard guard(lock);
    std::vector<juce::String> ids;
    ids.reserve(knownParameters.size());
    for (const auto& [id, known] : knownParameters)
        ids.push_back(id);
    return ids;
}

bool ParameterLockStore::isStepLocked(int step) const
{
    const Guard guard(lock);
    return lockedSteps.contains(step);
}

StepMask ParameterLockStore::lockedStepMask() const
{
    const Guard guard(lock);
    return lockedSteps;
}

// Copies lanes and mask but not the table of known parameters, so rollback leaves that table as it
// is then.
ParameterLockStore::Checkpoint ParameterLockStore::checkpoint() const
{
    const Guard guard(lock);
    return {lanes, lockedSteps};
}

void ParameterLockStore::rollback(Checkpoint&& saved) noexcept
{
    const Guard guard(lock);
    lanes = std::move(saved.lanes);
    // The mask was saved with these lanes and still matches them, so no recompute is needed.
    lockedSteps = saved.lockedSteps;
}

// Writes the layout parseParameterLocksXml accepts, with those exact attributes. A lane without
// locks is still written, for its baseline.
std::unique_ptr<juce::XmlElement> ParameterLockStore::createXml() const
{
    const Guard guard(lock);
    auto element = std::make_unique<juce::XmlElement>("PARAMETER_LOCKS");
    for (const auto& [id, lane] : lanes)
    {
        auto* parameter = element->createNewChildElement("PARAMETER");
        parameter->setAttribute("id", id);
        parameter->setAttribute("baseline", formatLockFloat(lane.baseline));
        for (int step = 0; step < stepsPerPattern; ++step)
            if (lane.isLocked(step))
            {
                auto* lockElement = parameter->createNewChildElement("LOCK");
                lockElement->setAttribute("step", step);
                lockElement->setAttribute("value", formatLockFloat(lane.valueAt(step)));
            }
    }
    return element;
}

// For a newly restored state: the table is emptied because its values belong to the previous
// lanes. A null element succeeds and leaves no lanes.
bool ParameterLockStore::restoreFromXml(const juce::XmlElement* element, int stepBound)
{
    ParameterLockLanes read;
    if (!parseParameterLocksXml(element, read, stepBound))
        return false;
    const Guard guard(lock);
    lanes = std::move(read);
    knownParameters.clear();
    recomputeLockedSteps();
    return true;
}

// Swaps the lanes while the table stays, so the parameters remain addressable by setLock without a
// new catalogue.
bool ParameterLockStore::replaceLocksFromXml(const juce::XmlElement* element)
{
    ParameterLockLanes read;
    if (!parseParameterLocksXml(element, read, stepsPerPattern))
        return false;
    const Guard guard(lock);
    lanes = std::move(read);
    recomputeLockedSteps();
    return true;
}

} // namespace velkora
