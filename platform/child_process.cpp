#include "platform/child_process.h"

#include <algorithm>
#include <chrono>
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

#include <cstdio>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

void Keep(std::string& output, const char* bytes, std::size_t size, std::size_t most) {
    output.append(bytes, std::min(size, most - std::min(most, output.size())));
}

}  // namespace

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

}  // namespace

// A child inherits every inheritable handle of its parent: while one
// thread's pipe end is inheritable, no other thread may start a child, or
// that child would hold the pipe open and its reader wait for that child to
// end too.
std::mutex startingChild;

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     double timeoutSeconds, std::size_t keptOutput) {
    std::unique_lock<std::mutex> starting(startingChild);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        throw std::runtime_error("cannot create a pipe for a child process");
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::string commandLine = Quote(program);
    for (const std::string& argument : arguments) {
        commandLine += " " + Quote(argument);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    starting.unlock();
    if (!started) {
        CloseHandle(readEnd);
        throw std::runtime_error("cannot start '" + program + "': Windows error " +
                                 std::to_string(GetLastError()));
    }
    CloseHandle(process.hThread);

    ChildResult result;
    const Clock::time_point deadline = Deadline(timeoutSeconds);
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) {
            break;  // the child closed its end: it has ended
        }
        if (available > 0) {
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(readEnd, buffer, std::min<DWORD>(available, sizeof buffer), &got,
                          nullptr) ||
                got == 0) {
                break;
            }
            Keep(result.output, buffer, got, keptOutput);
            continue;
        }
        if (Clock::now() >= deadline) {
            result.timedOut = true;
            TerminateProcess(process.hProcess, 1);
            break;
        }
        Sleep(5);
    }
    CloseHandle(readEnd);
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
        result.how = "did not end within " + std::to_string(timeoutSeconds) + " s and was ended";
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

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     double timeoutSeconds, std::size_t keptOutput) {
    // Both ends close on exec, so that a child that another thread starts
    // meanwhile holds neither (the child's own copy, made by dup2, stays).
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create a pipe for a child process");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        throw std::runtime_error("cannot start '" + program + "': " + std::strerror(spawned));
    }

    ChildResult result;
    const Clock::time_point deadline = Deadline(timeoutSeconds);
    for (;;) {
        pollfd readable{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready > 0) {
            char buffer[4096];
            const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;  // every writer has closed: the child has ended
            }
            Keep(result.output, buffer, static_cast<std::size_t>(got), keptOutput);
            continue;
        }
        if (Clock::now() >= deadline) {
            result.timedOut = true;
            kill(child, SIGKILL);
            break;
        }
    }
    close(pipeEnds[0]);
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
        result.how = "did not end within " + std::to_string(timeoutSeconds) + " s and was killed";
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

}  // namespace rovesk::platform
