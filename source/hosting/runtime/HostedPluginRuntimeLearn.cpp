/*
 * Finds out which parameter of the hosted plug-in is being moved, so that a caller can pick it by
 * touching it. Listener hooks run without locks and leave candidates in two atomic words, one for
 * gestures and one for value changes; polling or finishing turns the newest into a status. Both
 * words carry a sequence number above a code, so one exchange replaces the two together and order
 * does not depend on which thread wrote last. A session runs from beginParameterLearn through
 * polls to a finish or cancel, and the runtime ends it early when the parameters change or the
 * listeners detach.
 */
#include "hosting/runtime/HostedPluginRuntime.h"

#include "hosting/seams/HostingClock.h"
#include "hosting/text/StoredText.h"

#include <algorithm>
#include <thread>

namespace velkora
{

namespace
{

// A value change becomes a candidate once no further value change came for this long.
constexpr std::int32_t valueSettleMs = 75;
// After a program or state change, gestures and value changes are ignored for this long.
constexpr std::int32_t stateChangeQuietMs = 250;
// The longest wait for listener callbacks in flight to leave.
constexpr double callbackDrainLimitMs = 250.0;
// Candidate indexes must fit bits 2-31 of the gesture candidate as index + 1.
constexpr int largestCandidateIndex = 0x3FFFFFFD;

// The millisecond counter wraps after 2^32 ms; differences taken as signed 32-bit numbers survive it.
std::int32_t millisecondsSince(std::uint32_t now, std::uint32_t then) noexcept
{
    // With then at 0xFFFFFFFB and now at 5, the result is 10. It holds for distances below 2^31
    // ms; a negative result means that then still lies ahead.
    return static_cast<std::int32_t>(now - then);
}

// 0 stands for "none" in the time words, so a counter that reads 0 is stored as 1.
std::uint32_t learnClockNow() noexcept
{
    const auto now = HostingClock::millisecondCounter();
    return now == 0 ? 1u : now;
}

// The sequence sits in the upper 32 bits and the code in the lower 32. A whole word of 0 means no
// candidate.
std::uint32_t sequenceOf(std::uint64_t word) noexcept
{
    return static_cast<std::uint32_t>(word >> 32);
}

std::uint32_t codeOf(std::uint64_t word) noexcept
{
    return static_cast<std::uint32_t>(word);
}

std::uint64_t candidateWord(std::uint32_t sequence, std::uint32_t code) noexcept
{
    return (static_cast<std::uint64_t>(sequence) << 32) | code;
}

// Index 4 with kind 1 gives (5 << 2) | 1 = 21. Adding 1 to the index keeps the index part above 0
// for every valid index. Kind 1 is a gesture start, kind 2 a value change.
std::uint32_t gestureCode(int index, int kind) noexcept
{
    return (static_cast<std::uint32_t>(index + 1) << 2) | static_cast<std::uint32_t>(kind);
}

// A parameter without a hosted id gives an empty string, and fillLearnStatusLocked refuses entries
// whose id is empty.
juce::String hostedParameterId(const juce::AudioProcessorParameter* parameter)
{
    if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*>(parameter))
        return hosted->getParameterID();
    return {};
}

} // namespace

//==============================================================================
// Hooks of the listeners: the reporting thread, outside reports only, no locks.

bool HostedPluginRuntime::isLearnSessionWord(std::uint64_t seenLearnWord) const noexcept
{
    // The caller passes the word it saw earlier. If beginParameterLearn moves the word from 6 over
    // 7 to 8, a report that saw 6 or 7 is dropped and one that saw 8 counts. Odd means a session
    // is being set up.
    return learnToken.load() != 0 && (seenLearnWord & 1u) == 0 && seenLearnWord == sessionLearnWord.load() &&
           seenLearnWord == learnWord.load();
}

bool HostedPluginRuntime::isInLearnQuietPeriod() noexcept
{
    auto quietUntil = learnQuietUntil.load();
    if (quietUntil == 0)
        return false;
    if (millisecondsSince(learnClockNow(), quietUntil) < 0)
        return true;
    // Clears the end time only if it is still the one tested, so a newer quiet period set by
    // another thread survives.
    learnQuietUntil.compare_exchange_strong(quietUntil, 0);
    return false;
}

void HostedPluginRuntime::noteLearnGestureStart(int index, std::uint64_t seenLearnWord)
{
    // The generation check makes sure the index refers to the table that the session started with.
    if (!isLearnSessionWord(seenLearnWord) || learnTableGeneration.load() != parameterMapGeneration.load())
        return;
    if (isInLearnQuietPeriod() || index < 0)
        return;

    const auto token = learnToken.load();
    // Read before the candidate is recorded, so that a state change arriving at any point after
    // this is noticed below.
    const auto stateChanges = learnStateChangeSerial.load();
    // Adding 1 makes the first sequence 1. A sequence of 0 could never replace an empty candidate,
    // which also reads as 0.
    const auto sequence = learnSequence.fetch_add(1) + 1;
    recordLearnCandidate(index, 1, sequence, token);

    // A state change that came meanwhile made this gesture part of it.
    if (learnStateChangeSerial.load() != stateChanges)
    {
        // Withdraws exactly the word recorded above; a candidate that has replaced it since stays.
        auto expected = candidateWord(sequence, gestureCode(index, 1));
        gestureCandidate.compare_exchange_strong(expected, 0);
    }
}

void HostedPluginRuntime::noteLearnValueChange(int index, std::uint64_t seenLearnWord)
{
    if (!isLearnSessionWord(seenLearnWord) || learnTableGeneration.load() != parameterMapGeneration.load())
        return;
    if (isInLearnQuietPeriod() || index < 0 || index > largestCandidateIndex)
        return;

    // 0 means no value change and 1 an ambiguous one, so index 4 is stored as 6.
    const auto code = static_cast<std::uint32_t>(index + 2);
    const auto sequence = learnSequence.fetch_add(1) + 1;
    const auto token = learnToken.load();
    // Goes round again when another thread changed the candidate first, and stops once the session
    // is over.
    while (learnToken.load() == token)
    {
        auto current = valueCandidate.load();
        const auto then = lastValueChangeTime.load();
        const auto now = learnClockNow();
        auto nextCode = code;
        // Another parameter moving within the settling time makes the change ambiguous.
        if (current != 0 && then != 0 && millisecondsSince(now, then) < valueSettleMs)
            nextCode = codeOf(current) == code ? code : 1u;
        lastValueChangeTime = now;
        // Threads may get here in another order than they drew their sequences; the maximum keeps
        // the stored one from going back.
        const auto nextWord = candidateWord(std::max(sequence, sequenceOf(current)), nextCode);
        if (valueCandidate.compare_exchange_strong(current, nextWord))
            return;
    }
}

// Discards what was seen so far, because a program or state change can move many parameters that
// nobody touched.
void HostedPluginRuntime::noteLearnStateChange(std::uint64_t seenLearnWord)
{
    if (!isLearnSessionWord(seenLearnWord))
        return;

    // Raised before the gesture candidate is cleared, so a gesture start running at the same time
    // either is cleared here or withdraws itself.
    ++learnStateChangeSerial;
    const auto now = learnClockNow();
    const auto quietUntil = now + static_cast<std::uint32_t>(stateChangeQuietMs);
    // 0 would mean no quiet period. If now is 0xFFFFFF06, adding 250 wraps to exactly 0 and 1 is
    // stored instead.
    learnQuietUntil = quietUntil == 0 ? 1u : quietUntil;
    gestureCandidate = 0;
    gestureCandidateTime = 0;
    const auto sequence = learnSequence.fetch_add(1) + 1;
    lastValueChangeTime = now;
    // Code 1 with a new sequence makes the next settled poll, or a finish, treat every older
    // gesture as outdated.
    valueCandidate = candidateWord(sequence, 1u);
}

// Puts a candidate in place by its sequence, not by its time of arrival. A token that is no longer
// current or an index out of range is ignored.
void HostedPluginRuntime::recordLearnCandidate(int index, int kind, std::uint32_t sequence,
                                               std::uint64_t token)
{
    if (index < 0 || index > largestCandidateIndex || token == 0 || token != learnToken.load())
        return;

    const auto next = candidateWord(sequence, gestureCode(index, kind));
    auto current = gestureCandidate.load();
    // An equal or newer candidate is never replaced.
    while (sequenceOf(current) < sequence && learnToken.load() == token)
    {
        if (gestureCandidate.compare_exchange_weak(current, next))
        {
            gestureCandidateTime = learnClockNow();
            return;
        }
    }
}

// Leaves learnSequence alone; beginParameterLearn restarts it together with this call.
void HostedPluginRuntime::clearLearnCandidates() noexcept
{
    gestureCandidate = 0;
    gestureCandidateTime = 0;
    valueCandidate = 0;
    lastValueChangeTime = 0;
    learnQuietUntil = 0;
}

// Drops the session for a new mapping. The token is not entered in lastEndedLearnToken here, in
// contrast to the ends below that the runtime causes.
void HostedPluginRuntime::resetParameterLearnForMapping()
{
    learnToken = 0;
    sessionLearnWord = 0;
    parameterInfoChanged = false;
    clearLearnCandidates();
}

// Ends the session only if it is still the given one. Noting the token lets later polls answer
// with state 4 instead of 0.
bool HostedPluginRuntime::endLearnSessionByRuntime(std::uint64_t token)
{
    auto expected = token;
    if (token == 0 || !learnToken.compare_exchange_strong(expected, 0))
        return false;
    lastEndedLearnToken = token;
    sessionLearnWord = 0;
    return true;
}

void HostedPluginRuntime::endParameterLearnForDetach()
{
    if (const auto ended = learnToken.exchange(0); ended != 0)
        lastEndedLearnToken = ended;
    sessionLearnWord = 0;
    // The next beginParameterLearn then has to refresh the names before it can start.
    parameterInfoChanged = true;
    clearLearnCandidates();
}

void HostedPluginRuntime::noteParameterInfoChange()
{
    // The count goes up before the flag is set; refreshLearnNamesLocked relies on this order to
    // notice a change that overlaps with it.
    ++parameterInfoChangeCount;
    parameterInfoChanged = true;
    if (const auto ended = learnToken.exchange(0); ended != 0)
        lastEndedLearnToken = ended;
    sessionLearnWord = 0;
}

//==============================================================================
// The session (message thread).

bool HostedPluginRuntime::waitForListenerCallbacks() const
{
    // A bounded wait in real time, whatever clock the tests set.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + callbackDrainLimitMs;
    // Bits 48 to 62 count the callbacks in flight. The mask leaves out bit 63, which tells that an
    // editor session is mounted.
    while (((editorSessionWord.load() >> 48) & 0x7fffu) != 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Needs parameterTableLock held. Updates names and values in place without rebuilding the table,
// and returns false if the table no longer fits the instance or the parameters changed again
// during the work.
bool HostedPluginRuntime::refreshLearnNamesLocked()
{
    const auto changesBefore = parameterInfoChangeCount.load();
    const auto instance = mappedAuthoringInstance;
    if (instance == nullptr)
        return false;
    const auto& parameters = instance->getParameters();
    if (static_cast<std::size_t>(parameters.size()) != parameterTable.size() ||
        parameterObjects.size() != parameterTable.size())
        return false;

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        auto& entry = parameterTable[static_cast<std::size_t>(i)];
        // An entry that no longer matches its parameter by object, index or id keeps its old name
        // and value; the others are still refreshed.
        if (parameter == nullptr || parameter != parameterObjects[static_cast<std::size_t>(i)] ||
            parameter->getParameterIndex() != i || hostedParameterId(parameter) != entry.parameterId)
            continue;
        // A new name that would not read back whole leaves the one the parameter was mapped with.
        if (auto name = parameter->getName(128); isStorableText(name))
            entry.name = std::move(name);
        entry.value = std::clamp(parameter->getValue(), 0.0f, 1.0f);
    }

    // Cleared before the count is compared. A change whose flag is wiped here has already raised
    // the count and is caught below; a later one sets the flag again by itself.
    parameterInfoChanged = false;
    if (parameterInfoChangeCount.load() != changesBefore)
    {
        // Changed again while refreshing: the names may already be stale.
        parameterInfoChanged = true;
        return false;
    }
    // Anything that remembered the old generation now counts as stale. beginParameterLearn takes
    // the new one after this call.
    ++parameterMapGeneration;
    return true;
}

// Returns a token, or 0 if learning cannot start now. Any session still running is ended once the
// setup has been claimed, even if a later step fails.
std::uint64_t HostedPluginRuntime::beginParameterLearn()
{
    const auto sessionMounted = [this] { return (editorSessionWord.load() >> 63) != 0; };
    if (!isAuthoringSettled() || authoringStateChanged.load() || sessionMounted())
        return 0;

    auto word = learnWord.load();
    do
    {
        // Odd means another call is already setting up a session. The exchange adds 1 to claim the
        // setup, and every way out below stores the next even number, so 6 becomes 7 and then 8.
        if ((word & 1u) != 0)
            return 0;
    } while (!learnWord.compare_exchange_weak(word, word + 1));
    const auto sessionWord = word + 2;

    if (const auto ended = learnToken.exchange(0); ended != 0)
        lastEndedLearnToken = ended;
    sessionLearnWord = 0;

    const auto fail = [this, sessionWord]() -> std::uint64_t
    {
        sessionLearnWord = 0;
        // Leaves the odd value on failure too; otherwise no later call could begin.
        learnWord = sessionWord;
        return 0;
    };

    // Callbacks still inside may carry an older word, so they leave before the sequence and
    // candidates are reset. The wait comes before the table lock is taken, as it can last 250 ms.
    if (!waitForListenerCallbacks())
        return fail();

    const juce::ScopedLock tableScope(parameterTableLock);
    learnSequence = 0;
    clearLearnCandidates();
    // Tested again because the wait above gave all of this time to change.
    if (!isAuthoringSettled() || authoringStateChanged.load() || sessionMounted() ||
        listenersDetached.load() || captureSlots == nullptr || parameterTable.empty())
        return fail();
    if (parameterInfoChanged.load() && !refreshLearnNamesLocked())
        return fail();

    auto token = ++learnTokenCounter;
    if (token == 0)
        token = ++learnTokenCounter;
    learnTableGeneration = parameterMapGeneration.load();
    sessionLearnWord = sessionWord;
    learnToken = token;
    // Stored last: until the word is even and equal to sessionLearnWord, the hooks refuse every
    // report, so none sees a half-built session.
    learnWord = sessionWord;
    return token;
}

// Needs parameterTableLock held. Writes to the status only when the candidate names a usable
// parameter; on false it is unchanged.
bool HostedPluginRuntime::fillLearnStatusLocked(std::uint64_t candidate, std::uint64_t tableGeneration,
                                                ParameterLearnStatus& status) const
{
    const auto code = codeOf(candidate);
    const auto kind = code & 3u;
    // Undoes gestureCode: 21 gives kind 1 and index (21 >> 2) - 1 = 4. The signed type lets a code
    // without an index come out as -1.
    const auto index = static_cast<std::int64_t>(code >> 2) - 1;
    if ((kind != 1 && kind != 2) || parameterMapGeneration.load() != tableGeneration || index < 0 ||
        index >= static_cast<std::int64_t>(parameterTable.size()))
        return false;

    const auto& entry = parameterTable[static_cast<std::size_t>(index)];
    if (!entry.mapped || entry.index != index || entry.parameterId.isEmpty())
        return false;

    status.state = 2;
    status.kind = static_cast<std::uint8_t>(kind);
    status.sequence = static_cast<std::int32_t>(sequenceOf(candidate));
    status.parameterId = entry.parameterId;
    status.name = entry.name;
    status.index = entry.index;
    return true;
}

// State 0 means an unknown token, 1 nothing yet, 2 a learned parameter, 3 an ambiguous change and
// 4 an ended session or unusable candidate. A learned candidate is not consumed, so further polls
// return it until something newer replaces or outdates it.
HostedPluginRuntime::ParameterLearnStatus HostedPluginRuntime::pollParameterLearn(std::uint64_t token)
{
    ParameterLearnStatus status;
    status.token = token;
    if (token == 0)
        return status;

    const auto active = learnToken.load();
    if (active != token)
    {
        status.state = (active != 0 || token == lastEndedLearnToken.load()) ? 4 : 0;
        return status;
    }

    const auto tableGeneration = learnTableGeneration.load();
    status.tableGeneration = tableGeneration;
    // The indexes in the candidates can no longer be relied on, so the session ends here and the
    // caller has to begin again.
    if (listenersDetached.load() || parameterInfoChanged.load() ||
        parameterMapGeneration.load() != tableGeneration)
    {
        endLearnSessionByRuntime(token);
        status.state = 4;
        return status;
    }

    // A value change that stayed alone for the settling time becomes a candidate; an ambiguous one
    // outdates every gesture seen before it.
    std::uint32_t ambiguity = 0;
    auto value = valueCandidate.load();
    auto valueTime = lastValueChangeTime.load();
    // The exchange takes the change out only if it is still the one read above. A newer one stays
    // and has to settle by its own time.
    if (value != 0 && valueTime != 0 && millisecondsSince(learnClockNow(), valueTime) >= valueSettleMs &&
        valueCandidate.compare_exchange_strong(value, 0))
    {
        lastValueChangeTime.compare_exchange_strong(valueTime, 0);
        const auto code = codeOf(value);
        if (code == 1)
            ambiguity = sequenceOf(value);
        else if (code >= 2)
            recordLearnCandidate(static_cast<int>(code - 2), 2, sequenceOf(value), token);
    }

    if (ambiguity != 0)
    {
        auto gesture = gestureCandidate.load();
        // An ambiguity with sequence 5 removes a gesture with sequence 3 but leaves one with 6.
        while (gesture != 0 && sequenceOf(gesture) < ambiguity &&
               !gestureCandidate.compare_exchange_weak(gesture, 0))
        {
        }
    }

    const auto candidate = gestureCandidate.load();
    if (candidate == 0)
    {
        // The ambiguous change was taken out above, so only this poll reports it; the next returns
        // to state 1 if nothing else came.
        status.state = ambiguity != 0 ? 3 : 1;
        status.kind = ambiguity != 0 ? 2 : 0;
        status.sequence = static_cast<std::int32_t>(ambiguity);
        return status;
    }

    const juce::ScopedLock tableScope(parameterTableLock);
    // Filling a copy keeps status free of the parameter's details for the returns below that do
    // not report it.
    auto learned = status;
    if (learnToken.load() != token || !fillLearnStatusLocked(candidate, tableGeneration, learned))
    {
        // The session goes on: the caller may still see a valid candidate later.
        status.state = 4;
        return status;
    }
    // A newer candidate arrived meanwhile: the next poll reports it.
    if (gestureCandidate.load() != candidate)
    {
        status.state = 1;
        return status;
    }
    return learned;
}

// Ends the session and gives its final result. The token is cleared first so that the hooks take
// no new reports, then callbacks in flight leave, and after that the candidates are read.
HostedPluginRuntime::ParameterLearnStatus HostedPluginRuntime::finishParameterLearn(std::uint64_t token)
{
    ParameterLearnStatus status;
    status.token = token;
    if (token == 0)
        return status;

    auto expected = token;
    if (!learnToken.compare_exchange_strong(expected, 0))
    {
        // The failed exchange left the current token in expected; if it is not 0, another session
        // has replaced this one.
        status.state = (expected != 0 || token == lastEndedLearnToken.load()) ? 4 : 0;
        return status;
    }
    sessionLearnWord = 0;

    const auto tableGeneration = learnTableGeneration.load();
    status.tableGeneration = tableGeneration;
    if (!waitForListenerCallbacks() || listenersDetached.load() || parameterInfoChanged.load() ||
        parameterMapGeneration.load() != tableGeneration)
    {
        status.state = 4;
        return status;
    }

    auto candidate = gestureCandidate.load();
    const auto value = valueCandidate.load();
    bool ambiguous = false;
    if (value != 0 && sequenceOf(value) > sequenceOf(candidate))
    {
        // The newest observation wins, settled or not.
        const auto code = codeOf(value);
        // A gesture with sequence 3 and a value change with sequence 5 and code 6 give index 4
        // with kind 2. The upper bound keeps the index within what gestureCode can pack.
        if (code >= 2 && code - 2 <= static_cast<std::uint32_t>(largestCandidateIndex))
            candidate = candidateWord(sequenceOf(value), gestureCode(static_cast<int>(code - 2), 2));
        else
            ambiguous = true;
    }

    if (candidate == 0 || ambiguous)
    {
        // A non-zero value here means that the newest report was ambiguous; with 0 nothing was
        // seen at all.
        status.state = value != 0 ? 3 : 1;
        status.kind = value != 0 ? 2 : 0;
        status.sequence = static_cast<std::int32_t>(sequenceOf(value));
        return status;
    }

    const juce::ScopedLock tableScope(parameterTableLock);
    // The table may have changed since the check above, so the generation is compared again under
    // the lock.
    if (!fillLearnStatusLocked(candidate, tableGeneration, status))
        status.state = 4;
    return status;
}

// Ends the session without a result. The token is not entered in lastEndedLearnToken, so a later
// poll of it gives state 0 as long as no other session runs. Candidates stay behind until the next
// begin clears them.
bool HostedPluginRuntime::cancelParameterLearn(std::uint64_t token)
{
    auto expected = token;
    if (token == 0 || !learnToken.compare_exchange_strong(expected, 0))
        return false;
    sessionLearnWord = 0;
    return true;
}

} // namespace velkora
