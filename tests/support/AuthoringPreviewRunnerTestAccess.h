#pragma once

#include <hosting/preview/AuthoringPreviewRunner.h>

namespace velkora
{

// Preview turns made on the test's own thread, one at a time, exactly as the runner's thread makes them:
// what a turn does can then be watched without racing the thread (allocations, markers, positions).
struct AuthoringPreviewRunnerTestAccess
{
    // Takes the settings start would take and enables the runner without starting its thread.
    static void enableWithoutThread(AuthoringPreviewRunner& runner, double sampleRate, int channels,
                                    int blockSize)
    {
        jassert(!runner.isThreadRunning());
        runner.takeSettings(sampleRate, channels, blockSize);
        runner.enabled = true;
    }

    // One turn; false when it rendered nothing.
    static bool turn(AuthoringPreviewRunner& runner) { return runner.renderTurn(); }
};

} // namespace velkora
