/*
 * Starts an executable with posix_spawn, collects its standard output and error through one pipe,
 * and reports how it ended. The parent alternates between draining the pipe and checking for the
 * child's exit until the time limit, then kills it. The child is reaped on either path before its
 * status is decoded.
 */
#include "support/ChildProcessRunner.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velkora
{

namespace
{
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides)
{
    std::vector<std::string> merged;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        // An entry without an equals sign counts as a name in full, since substr then takes the
        // whole text.
        const std::string text(*entry);
        const auto name = text.substr(0, text.find('='));
        if (overrides.find(name) == overrides.end())
            merged.push_back(text);
    }
    for (const auto& [name, value] : overrides)
        merged.push_back(name + "=" + value);
    return merged;
}

// The pointers lead into the given strings, which must stay alive and unchanged until the spawn.
// The closing null is how argv and envp mark their end.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

void readAvailable(int fd, std::string& output)
{
    char buffer[4096];
    for (;;)
    {
        // Stops at end of file, on an error, or when a non-blocking pipe is empty. On a blocking
        // descriptor it would hang here and the time limit would go unchecked.
        const auto n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            return;
        output.append(buffer, (size_t)n);
    }
}
} // namespace

ChildProcessResult runChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& environment, int timeoutMs)
{
    ChildProcessResult result;
    int pipeEnds[2];
    // Close-on-exec keeps both original pipe ends out of the child; the copies made by dup2 for
    // output and error stay open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        result.error = std::strerror(errno);
        return result;
    }

    std::vector<std::string> argumentTexts{executable};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    auto environmentTexts = mergedEnvironment(environment);
    auto argv = pointersTo(argumentTexts);
    auto envp = pointersTo(environmentTexts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // posix_spawn returns its error number, so errno is not consulted here.
    if (spawned != 0)
    {
        ::close(pipeEnds[0]);
        result.error = std::strerror(spawned);
        return result;
    }
    result.started = true;
    ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;)
    {
        // Draining on each turn keeps a talkative child from blocking on a full pipe and never
        // exiting.
        readAvailable(pipeEnds[0], result.output);
        const auto waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        pollfd readable{pipeEnds[0], POLLIN, 0};
        ::poll(&readable, 1, 10);
    }
    // Picks up what the child wrote between the last drain and its end.
    readAvailable(pipeEnds[0], result.output);
    ::close(pipeEnds[0]);

    if (WIFEXITED(status))
    {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

} // namespace velkora
