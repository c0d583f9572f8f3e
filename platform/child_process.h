// Running a program as a child process with a time limit, its output
// captured: fork and exec with waitpid on POSIX systems, CreateProcess on
// Windows. A child that crashes, aborts or hangs is told apart from one that
// exits, and the parent goes on.
//
// A child can also get a report channel of its own, a pipe apart from its
// standard output and error: whatever the child's code (or a library it
// loads) prints there never mixes with what the child reports. The child
// finds the channel by the name that RunChildWithReport appends to its
// arguments (kReportOption NAME): a file descriptor number on POSIX systems,
// the value of an inherited handle on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rovesk::platform {

// What the parent keeps of a child's output unless told otherwise; the rest
// is read and dropped, so that a child that writes without end cannot
// exhaust the parent.
inline constexpr std::size_t kKeptOutput = std::size_t{4} << 20;

struct ChildResult {
    std::string output;  // what the child wrote to stdout and stderr, in order, as kept
    std::string report;  // what the child wrote to its report channel, as kept
    // Whether the parent dropped what did not fit.
    bool outputCut = false;
    bool reportCut = false;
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
// Keeps at most `keptOutput` bytes of its output. Throws std::runtime_error
// when the child cannot be started. Several threads may run children at
// once.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     double timeoutSeconds, std::size_t keptOutput = kKeptOutput);

// The option that names the report channel on the child's command line.
inline constexpr std::string_view kReportOption = "--report";

// RunChild with a report channel: the child's arguments end with
// kReportOption and the channel's name, and what it writes there is the
// result's `report` (at most `keptOutput` bytes of it, too).
ChildResult RunChildWithReport(const std::string& program,
                               const std::vector<std::string>& arguments, double timeoutSeconds,
                               std::size_t keptOutput = kKeptOutput);

// The child's end of its report channel.
class ReportChannel {
  public:
    // The channel that `name` (as RunChildWithReport passed it) names;
    // nothing when the name is not one.
    static std::optional<ReportChannel> Open(std::string_view name);

    // Writes all of `bytes`; false when the channel fails (the parent is
    // gone). Safe to call from any thread, one write at a time.
    bool Write(std::string_view bytes) const noexcept;

  private:
    explicit ReportChannel(std::intptr_t end) : end_(end) {}
    std::intptr_t end_;  // a file descriptor, or a HANDLE's value
};

// The path of the running executable, so that it can start itself.
std::string ExecutablePath();

// Makes a crash of this process end it at once with the exception code as
// its exit code, without an error dialog or a debugger; nothing elsewhere.
void ExitOnCrash();

}  // namespace rovesk::platform
