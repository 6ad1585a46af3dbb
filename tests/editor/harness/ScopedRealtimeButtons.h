#pragma once

#include <hosting/seams/RealtimeModifiers.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkora::editortest
{

// The real-time modifier and mouse-button query replaced for one scope by a fixed answer (the harness's
// own answer follows the synthetic input): for a windowing system that already knows of a release the
// component has not been sent yet.
class ScopedRealtimeButtons
{
public:
    explicit ScopedRealtimeButtons(int flags)
    {
        answer = flags;
        previous = RealtimeModifiers::setQueryForTests([] { return juce::ModifierKeys(answer); });
    }
    ~ScopedRealtimeButtons() { RealtimeModifiers::setQueryForTests(previous); }

    ScopedRealtimeButtons(const ScopedRealtimeButtons&) = delete;
    ScopedRealtimeButtons& operator=(const ScopedRealtimeButtons&) = delete;

private:
    static inline int answer = 0;
    RealtimeModifiers::Query previous;
};

// The product's own real-time reads for one scope, from the display server, in place of the harness's answer
// from the synthetic input: for input the server makes (ServerInput).
class ScopedServerRealtimeReads
{
public:
    ScopedServerRealtimeReads() : previous(RealtimeModifiers::setQueryForTests(nullptr)) {}
    ~ScopedServerRealtimeReads() { RealtimeModifiers::setQueryForTests(previous); }

    ScopedServerRealtimeReads(const ScopedServerRealtimeReads&) = delete;
    ScopedServerRealtimeReads& operator=(const ScopedServerRealtimeReads&) = delete;

private:
    RealtimeModifiers::Query previous;
};

} // namespace velkora::editortest
