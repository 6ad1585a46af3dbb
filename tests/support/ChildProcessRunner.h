#pragma once

#include <map>
#include <string>
#include <vector>

namespace velkora
{

// Runs an executable in a child process, so that a child plug-in crashing or hanging inside it never
// takes the test binary down.
struct ChildProcessResult
{
    bool started = false;
    bool timedOut = false; // killed at the time limit
    bool exited = false;   // ended through exit, with exitCode
    int exitCode = -1;
    int signal = 0;     // the signal that ended it, when it did not exit
    std::string output; // standard output and standard error, interleaved
    std::string error;  // why it could not be started
};

// Runs `executable` with `arguments` and the test process's environment plus `environment` (which
// overrides names already set), waits at most `timeoutMs` and kills it after that.
ChildProcessResult runChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& environment, int timeoutMs);

} // namespace velkora
