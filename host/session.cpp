/*
 * Loads a library, registers the host with it once in the constructor, and then makes instances
 * and checked calls. Call wraps each UDMMain64 call: it points the host at the instance, arms any
 * lock failure, runs the component, and afterwards settles the lock counts and guard zones into
 * one CallOutcome.
 */
#include "host/session.h"

#include <utility>

#include "host/lock_accounting.h"

namespace rovesk::host {
namespace {

int Register(ComponentLibrary& library, Registration registration, ModelInitInfo& info) {
    switch (registration) {
        case Registration::kCallbacks:
            return library.udmInit(&Host::OnMessage, &Host::OnQuery, &info);
        case Registration::kNullCallbacks:
            return library.udmInit(nullptr, nullptr, &info);
        case Registration::kNone:
            break;
    }
    // Without registration 0 stands for the result, and `info` stays as the session initialised
    // it.
    return 0;
}

}  // namespace

Session::Session(const std::string& libraryPath, Registration registration)
    : library_(libraryPath),
      ownHost_(std::make_unique<Host>()),
      host_(ownHost_.get()),
      registration_(registration) {
    // Runs in the body, once library_ and host_ are set. ownHost_ is declared before host_, so the
    // pointer taken from it in the initialiser list is already valid.
    initResult_ = Register(library_, registration, initInfo_);
}

Session::Session(const std::string& libraryPath, Host& host, Registration registration)
    : library_(libraryPath), host_(&host), registration_(registration) {
    initResult_ = Register(library_, registration, initInfo_);
}

std::unique_ptr<Instance> Session::NewInstance(const std::string& name, const BlockLayout& layout) {
    return NewInstance(name, initInfo_.instanceDataSize, layout);
}

std::unique_ptr<Instance> Session::NewInstance(const std::string& name,
                                               std::size_t instanceDataSize,
                                               const BlockLayout& layout) {
    auto instance = std::make_unique<Instance>(instanceDataSize, layout);
    instance->SetName(name);
    instance->SetTexts(texts_);
    host_->RegisterName(instance->instanceHandle(), name);
    return instance;
}

bool LocksCounted(bool movableBlocks) {
    return LockAccounting::kCountsFixedBlocks || movableBlocks;
}

namespace {

// Whether two sets of lock counts are equal, compared in place (std::array's
// == makes a call to memcmp of it).
bool SameCounts(const std::array<unsigned, 4>& a, const std::array<unsigned, 4>& b) noexcept {
    unsigned differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The XOR is 0 only for equal counts, and the OR keeps any difference: 1 against 0 leaves
        // a 1.
        differ |= a[i] ^ b[i];
    }
    return differ == 0;
}

}  // namespace

CallOutcome Session::Call(Instance& instance, int callKind, const char* outputName,
                          const double* outputIndex, double* result) {
    CallOutcome outcome{};
    const std::array<MemHandle, 4> handles = instance.handles();
    LockAccounting locks(handles, instance.layout().movable, instance.fault() != Fault::kNone,
                         outcome);
    // These point into the instance, so they are set only around the call and cleared after it.
    host_->source = &instance.name();
    host_->callTexts = &instance.texts();
    // The exchange resets the request, so an armed failure applies to this one call only.
    locks.BeforeCall(std::exchange(failNthLock_, 0));
    outcome.code = library_.udmMain64(callKind, outputName, outputIndex, result,
                                      instance.callInstance(), instance.callSolver());
    locks.AfterCall(outcome);
    host_->source = nullptr;
    host_->callTexts = nullptr;
    locks.Finish(outcome);
    // Evaluated after Finish, the last step that may write to the outcome. The balance also covers
    // locks on blocks other than the four counted handles.
    outcome.locksBalanced =
        SameCounts(outcome.locksBefore, outcome.locksAfter) && outcome.lockBalance == 0;
    outcome.breaches = instance.VerifyGuards();
    if (!outcome.breaches.empty()) {
        // Restoring comes after the breaches are recorded, so the next call's check does not
        // report the same damage again.
        instance.RestoreGuards();
    }
    return outcome;
}

}  // namespace rovesk::host
