// Running a program as a child process with a time limit, its output
// captured: fork and exec with waitpid on POSIX systems, CreateProcess on
// Windows. A child that crashes, aborts or hangs is told apart from one that
// exits, and the parent goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rovesk::platform {

// What the parent keeps of a child's output unless told otherwise; the rest
// is read and dropped, so that a child that writes without end cannot
// exhaust the parent.
inline constexpr std::size_t kKeptOutput = std::size_t{4} << 20;

struct ChildResult {
    std::string output;  // what the child wrote to stdout and stderr, in order, as kept
    bool timedOut = false;
    bool exited = false;  // ended by exiting (on Windows: any end but a crash)
    int exitCode = 0;
    bool crashed = false;    // a signal (POSIX) or an exception code (Windows)
    int signal = 0;          // POSIX: the signal
    std::uint32_t code = 0;  // Windows: the exception code, e.g. 0xC0000005
    std::string how;         // "exited with code 1", "killed by signal 11 (SIGSEGV)", ...
};

// Runs `program` with `arguments` (not including the program itself) and
// waits at most `timeoutSeconds`; a child still running then is killed.
// Throws std::runtime_error when the child cannot be started. Several
// threads may run children at once.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     double timeoutSeconds, std::size_t keptOutput = kKeptOutput);

// The path of the running executable, so that it can start itself.
std::string ExecutablePath();

// Makes a crash of this process end it at once with the exception code as
// its exit code, without an error dialog or a debugger; nothing elsewhere.
void ExitOnCrash();

}  // namespace rovesk::platform
