// A component library in session with the host: UDMInit with the host's
// callbacks, new instances, and the checked UDMMain64 call, which accounts
// for the call's locks and compares the guard zones after it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/callbacks.h"
#include "host/guards.h"
#include "host/instance.h"
#include "host/library.h"
#include "interface/records.h"

namespace rovesk::host {

// A UDMMain64 call as the host makes it.
struct CallOutcome {
    int code;
    bool locksBalanced;  // fixed blocks keep no lock count: true without a count
    std::array<unsigned, 4> locksBefore{};
    std::array<unsigned, 4> locksAfter{};
    std::vector<GuardBreach> breaches;  // guard zones the call changed (then restored)
    bool lockFaultFired = false;        // the lock failure armed for the call happened
    // Locks the call took less unlocks it made, on any block, where the
    // stand-in counts them (0 elsewhere).
    long long lockBalance = 0;
};

// Whether Session::Call sees every lock that a call leaves taken or ends one
// too many: with the stand-in always (it keeps the balance of each thread's
// lock calls on every block); with the system's functions on movable blocks
// only, through their lock counts, as fixed blocks keep none.
bool LocksCounted(bool movableBlocks);

// How a session registers the host with the library.
enum class Registration {
    kCallbacks,      // UDMInit with the host's two callbacks
    kNullCallbacks,  // UDMInit with two null callbacks
    kNone,           // no UDMInit at all
};

// The component and the host's callbacks, registered with UDMInit.
class Session {
  public:
    // A session with a host of its own.
    explicit Session(const std::string& libraryPath,
                     Registration registration = Registration::kCallbacks);
    // A session that reports to `host`, which must outlive it: the libraries
    // of one network share one host, whose callbacks answer for them all.
    Session(const std::string& libraryPath, Host& host,
            Registration registration = Registration::kCallbacks);

    ComponentLibrary& library() noexcept { return library_; }
    Host& host() noexcept { return *host_; }
    const ModelInitInfo& initInfo() const noexcept { return initInfo_; }
    int initResult() const noexcept { return initResult_; }
    Registration registration() const noexcept { return registration_; }

    // The texts that every instance made from now on starts with.
    void SetTexts(InstanceTexts texts) { texts_ = std::move(texts); }

    // A new instance with the declared InstanceData size, a registered name
    // and the session's texts.
    std::unique_ptr<Instance> NewInstance(const std::string& name, const BlockLayout& layout = {});
    // The same with an InstanceData size of the caller's choice.
    std::unique_ptr<Instance> NewInstance(const std::string& name, std::size_t instanceDataSize,
                                          const BlockLayout& layout);

    // Makes the nth lock of the next call yield null (1 = its first lock),
    // through the global memory stand-in's switch; the switch is disarmed as
    // the call returns, so the host's own locks never meet it. Where there
    // is no switch (the system's own functions) nothing fails.
    void FailNthLockOfNextCall(unsigned n) noexcept { failNthLock_ = n; }

    // Calls UDMMain64 for the instance, then checks the lock counts and the
    // guard zones (restoring any that the call changed).
    CallOutcome Call(Instance& instance, int callKind, const char* outputName = nullptr,
                     const double* outputIndex = nullptr, double* result = nullptr);

  private:
    ComponentLibrary library_;
    std::unique_ptr<Host> ownHost_;
    Host* host_;
    ModelInitInfo initInfo_{};
    int initResult_ = 0;
    Registration registration_;
    unsigned failNthLock_ = 0;
    InstanceTexts texts_;
};

}  // namespace rovesk::host
