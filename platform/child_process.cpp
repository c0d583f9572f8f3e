#include "platform/child_process.h"

#include "platform/write_all.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

extern char** environ;
#endif

namespace rovesk::platform {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

#if !defined(_WIN32)
// How long poll() waits: what is left of the time, at most a second.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}
#endif

// "30 s", "2.98 s": a time limit as the child's end reports it.
std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}

// Keeps what fits of `size` bytes in `kept`, at most `most` in all; the rest
// is read and dropped.
void Keep(std::string& kept, bool& cut, const char* bytes, std::size_t size, std::size_t most) {
    const std::size_t room = most - std::min(most, kept.size());
    cut = cut || size > room;
    kept.append(bytes, std::min(size, room));
}

// A channel's name as RunChild passes it: a number in decimal.
std::optional<std::intptr_t> ChannelNumber(std::string_view name) {
    std::intptr_t number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size() || number < 0) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

bool ReportChannel::Write(std::string_view bytes) const noexcept {
    return WriteAll(end_, bytes);
}

#if defined(_WIN32)

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string Quote(const std::string& argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* exception) {
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

// One end of a pipe that the parent reads, and what it has read of it.
struct Reading {
    HANDLE end;
    std::string& kept;
    bool& cut;
    std::size_t most;
    bool open = true;
};

// Reads what the pipe holds; false when the child has closed its end.
bool ReadAvailable(Reading& reading) {
    DWORD available = 0;
    if (!PeekNamedPipe(reading.end, nullptr, 0, nullptr, &available, nullptr)) {
        return false;
    }
    while (available > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(reading.end, buffer, std::min<DWORD>(available, sizeof buffer), &got,
                      nullptr) ||
            got == 0) {
            return false;
        }
        Keep(reading.kept, reading.cut, buffer, got, reading.most);
        available -= std::min(available, got);
    }
    return true;
}

// A child inherits every inheritable handle of its parent: while one
// thread's pipe end is inheritable, no other thread may start a child, or
// that child would hold the pipe open and its reader wait for that child to
// end too.
std::mutex startingChild;

ChildResult Run(const std::string& program, const std::vector<std::string>& arguments,
                double timeoutSeconds, std::size_t keptOutput, bool withReport) {
    // Both pipes' writing ends are inherited, their reading ends not.
    std::unique_lock<std::mutex> starting(startingChild);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outputRead = nullptr;
    HANDLE outputWrite = nullptr;
    HANDLE reportRead = nullptr;
    HANDLE reportWrite = nullptr;
    if (!CreatePipe(&outputRead, &outputWrite, &inherit, 0)) {
        throw std::runtime_error("cannot create a pipe for a child process");
    }
    if (withReport && !CreatePipe(&reportRead, &reportWrite, &inherit, 0)) {
        CloseHandle(outputRead);
        CloseHandle(outputWrite);
        throw std::runtime_error("cannot create a pipe for a child process");
    }
    SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
    std::string commandLine = Quote(program);
    for (const std::string& argument : arguments) {
        commandLine += " " + Quote(argument);
    }
    if (withReport) {
        SetHandleInformation(reportRead, HANDLE_FLAG_INHERIT, 0);
        commandLine += " " + Quote(std::string(kReportOption)) + " " +
                       std::to_string(reinterpret_cast<std::uintptr_t>(reportWrite));
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outputWrite;
    startup.hStdError = outputWrite;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    CloseHandle(outputWrite);
    if (withReport) {
        CloseHandle(reportWrite);
    }
    starting.unlock();
    if (!started) {
        CloseHandle(outputRead);
        if (withReport) {
            CloseHandle(reportRead);
        }
        throw std::runtime_error("cannot start '" + program + "': Windows error " +
                                 std::to_string(GetLastError()));
    }
    CloseHandle(process.hThread);

    ChildResult result;
    Reading readings[] = {{outputRead, result.output, result.outputCut, keptOutput},
                          {reportRead, result.report, result.reportCut, keptOutput, withReport}};
    const Clock::time_point deadline = Deadline(timeoutSeconds);
    for (;;) {
        bool open = false;
        for (Reading& reading : readings) {
            reading.open = reading.open && ReadAvailable(reading);
            open = open || reading.open;
        }
        if (!open) {
            break;  // the child closed both: it has ended
        }
        if (Clock::now() >= deadline) {
            result.timedOut = true;
            TerminateProcess(process.hProcess, 1);
            break;
        }
        Sleep(5);
    }
    CloseHandle(outputRead);
    if (withReport) {
        CloseHandle(reportRead);
    }
    // A child that closed its output may still run: it gets what is left of
    // the time.
    if (!result.timedOut) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const DWORD wait = left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
        if (WaitForSingleObject(process.hProcess, wait) == WAIT_TIMEOUT) {
            result.timedOut = true;
            TerminateProcess(process.hProcess, 1);
        }
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    if (result.timedOut) {
        result.how = "did not end within " + SecondsText(timeoutSeconds) + " and was ended";
    } else if (exitCode >= 0xC0000000u) {
        result.crashed = true;
        result.code = exitCode;
        result.how = "crashed with exception " + Hex(exitCode);
    } else {
        result.exited = true;
        result.exitCode = static_cast<int>(exitCode);
        result.how = "exited with code " + std::to_string(exitCode);
    }
    return result;
}
}  // namespace

std::optional<ReportChannel> ReportChannel::Open(std::string_view name) {
    const std::optional<std::intptr_t> number = ChannelNumber(name);
    if (!number || GetFileType(reinterpret_cast<HANDLE>(*number)) != FILE_TYPE_PIPE) {
        return std::nullopt;
    }
    return ReportChannel(*number);
}

std::string ExecutablePath() {
    char path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        throw std::runtime_error("cannot find udm-host's own path");
    }
    return std::string(path, length);
}

void ExitOnCrash() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&EndOnCrash);
}

#else

namespace {

// The number of the report channel in the child.
constexpr int kChildReportChannel = 3;

// A descriptor above the child's standard ones and its report channel, so
// that no dup2 the spawn makes for the child lands on one still to be made.
int AboveChildOwn(int fd) {
    if (fd > kChildReportChannel || fd < 0) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kChildReportChannel + 1);
    close(fd);
    return moved;
}

struct Pipe {
    int read = -1;
    int write = -1;
};

// Both ends close on exec, so that a child that another thread starts
// meanwhile holds neither (the child's own copies, made by dup2, stay).
Pipe MakePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create a pipe for a child process");
    }
    const Pipe made{AboveChildOwn(ends[0]), AboveChildOwn(ends[1])};
    if (made.read < 0 || made.write < 0) {
        close(made.read);
        close(made.write);
        throw std::runtime_error("cannot create a pipe for a child process");
    }
    return made;
}

// One end of a pipe that the parent reads, and what it has read of it.
struct Reading {
    int end;
    std::string& kept;
    bool& cut;
    std::size_t most;
};

ChildResult Run(const std::string& program, const std::vector<std::string>& arguments,
                double timeoutSeconds, std::size_t keptOutput, bool withReport) {
    const Pipe output = MakePipe();
    const Pipe report = withReport ? MakePipe() : Pipe{};
    // The child's standard output and error, and its report channel under
    // a number of its own; every other end closes as it starts.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write, STDERR_FILENO);
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (withReport) {
        posix_spawn_file_actions_adddup2(&actions, report.write, kChildReportChannel);
        all.emplace_back(kReportOption);
        all.push_back(std::to_string(kChildReportChannel));
    }
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output.write);
    if (withReport) {
        close(report.write);
    }
    if (spawned != 0) {
        close(output.read);
        if (withReport) {
            close(report.read);
        }
        throw std::runtime_error("cannot start '" + program + "': " + std::strerror(spawned));
    }

    ChildResult result;
    Reading readings[] = {{output.read, result.output, result.outputCut, keptOutput},
                          {report.read, result.report, result.reportCut, keptOutput}};
    const Clock::time_point deadline = Deadline(timeoutSeconds);
    for (;;) {
        // poll() passes over the ends already closed, at -1.
        pollfd readable[std::size(readings)];
        bool open = false;
        for (std::size_t k = 0; k < std::size(readings); ++k) {
            readable[k] = {readings[k].end, POLLIN, 0};
            open = open || readings[k].end >= 0;
        }
        if (!open) {
            break;  // every writer has closed both: the child has ended
        }
        const int ready = poll(readable, std::size(readable), MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            break;
        }
        for (std::size_t k = 0; k < std::size(readings); ++k) {
            Reading& reading = readings[k];
            if (readable[k].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(reading.end, buffer, sizeof buffer);
            if (got > 0) {
                Keep(reading.kept, reading.cut, buffer, static_cast<std::size_t>(got),
                     reading.most);
            } else if (got == 0 || errno != EINTR) {
                close(reading.end);
                reading.end = -1;
            }
        }
        if (ready == 0 && Clock::now() >= deadline) {
            result.timedOut = true;
            kill(child, SIGKILL);
            break;
        }
    }
    for (const Reading& reading : readings) {
        if (reading.end >= 0) {
            close(reading.end);
        }
    }
    // A child that closed its output may still run: it gets what is left of
    // the time.
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, result.timedOut ? 0 : WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            break;
        }
        if (ended == 0 && Clock::now() >= deadline) {
            result.timedOut = true;
            kill(child, SIGKILL);
        } else if (ended == 0) {
            poll(nullptr, 0, 5);
        }
    }
    if (result.timedOut) {
        result.how = "did not end within " + SecondsText(timeoutSeconds) + " and was killed";
    } else if (WIFSIGNALED(status)) {
        result.crashed = true;
        result.signal = WTERMSIG(status);
        const char* name = sigabbrev_np(result.signal);
        result.how = "killed by signal " + std::to_string(result.signal) +
                     (name != nullptr ? " (SIG" + std::string(name) + ")" : std::string());
    } else {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
        result.how = "exited with code " + std::to_string(result.exitCode);
    }
    return result;
}
}  // namespace

std::optional<ReportChannel> ReportChannel::Open(std::string_view name) {
    const std::optional<std::intptr_t> number = ChannelNumber(name);
    if (!number || *number > INT_MAX || fcntl(static_cast<int>(*number), F_GETFD) == -1) {
        return std::nullopt;
    }
    return ReportChannel(*number);
}

std::string ExecutablePath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
        throw std::runtime_error("cannot find udm-host's own path");
    }
    return std::string(path, static_cast<std::size_t>(length));
}

void ExitOnCrash() {}

#endif

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     double timeoutSeconds, std::size_t keptOutput) {
    return Run(program, arguments, timeoutSeconds, keptOutput, false);
}

ChildResult RunChildWithReport(const std::string& program,
                               const std::vector<std::string>& arguments, double timeoutSeconds,
                               std::size_t keptOutput) {
    return Run(program, arguments, timeoutSeconds, keptOutput, true);
}

}  // namespace rovesk::platform
