// The reference host: drives a component library as the simulator does.
//
// It loads a library by path and resolves its five entry points, answers the
// library's messages and text queries, allocates every instance's blocks as
// movable global memory sized from what the component declared, can inject
// each fault a call may meet, and keeps every byte of a block that is not the
// component's as a guard that it verifies after every call. Nothing a
// component does through a callback or in its blocks can corrupt the host:
// the callbacks take any input without throwing, and a write outside what the
// component declared lands in a guard zone, where it is found.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "interface/entry_points.h"
#include "platform/dynamic_library.h"

namespace rovesk::host {

// A loaded component library with its five entry points resolved.
class ComponentLibrary {
  public:
    // Throws std::runtime_error naming the path, and the missing entry point
    // when one is missing.
    explicit ComponentLibrary(const std::string& path);

    GetVersionNumberFunc getVersionNumber;
    UDCmodelOptFunc udcModelOpt;
    UDMInitFunc udmInit;
    ListNodeInfo2Func listNodeInfo2;
    UDMMain64Func udmMain64;

    const std::string& path() const noexcept { return library_.path(); }

  private:
    platform::DynamicLibrary library_;
};

// One node or output of a component, as ListNodeInfo2 describes it; each
// text is read no further than its field.
struct VariableDescription {
    std::string name;
    std::int32_t kind;
    std::string description;
    std::string nature;  // nodes only; empty for other kinds
};

// The description as the host reads it: ListNodeInfo2 from index 0 until it
// returns null, but no further than `limit` entries.
struct DescriptionRead {
    std::vector<VariableDescription> entries;
    // Per entry: whether name, description and (for nodes) nature had no
    // terminator within their fields; such a text is cut at the field's end.
    struct Unterminated {
        bool name = false;
        bool description = false;
        bool nature = false;
    };
    std::vector<Unterminated> unterminated;
    bool endless = false;  // index `limit` still gave a record
};
DescriptionRead ReadDescription(const ComponentLibrary& library, std::int32_t limit);

// The names of the five entry points, as a host resolves them.
inline constexpr std::array<const char*, 5> kEntryPointNames{"GetVersionNumber", "ListNodeInfo2",
                                                             "UDCmodelOpt", "UDMInit", "UDMMain64"};

// Longest message text the host accepts, without its terminator.
inline constexpr std::size_t kMaxMessageLength = 255;

struct Message {
    int severity;
    std::string text;         // at most kMaxMessageLength characters, as shown
    std::string source = {};  // the instance whose call brought it; empty outside calls
    std::size_t count = 1;    // identical messages from the same source
    // What was wrong with the text itself: it was null, or it had no
    // terminator within kMaxMessageLength + 1 bytes (then it is cut).
    bool null = false;
    bool overlong = false;
};

// The messages a host keeps: an identical message from the same source is
// counted rather than stored again, and at most kMaxKept different ones are
// kept; the rest are counted as dropped.
class MessageStore {
  public:
    static constexpr std::size_t kMaxKept = 100;

    void Add(Message message);
    void clear() noexcept;

    std::size_t size() const noexcept { return kept_.size(); }
    bool empty() const noexcept { return kept_.empty(); }
    const Message& operator[](std::size_t i) const { return kept_[i]; }
    const Message& front() const { return kept_.front(); }
    auto begin() const noexcept { return kept_.begin(); }
    auto end() const noexcept { return kept_.end(); }
    std::size_t dropped() const noexcept { return dropped_; }
    // Messages received, repeats and dropped ones included.
    std::size_t received() const noexcept { return received_; }

  private:
    std::vector<Message> kept_;
    std::size_t dropped_ = 0;
    std::size_t received_ = 0;
};

// How the host answers the instance-name query.
enum class NameQuery {
    kAnswer,        // the registered name, result 0
    kFail,          // buffer untouched, result 1
    kLongName,      // a 259-character name filling the buffer, result 0
    kUnterminated,  // the whole buffer filled without a terminator, result 1
};

// Longest name field the host fills: the family's instance-name field.
inline constexpr std::size_t kNameFieldSize = 260;

// An instance's texts 1 to 3: what the host answers to the text queries of
// selectors 1.0, 2.0 and 3.0 during the instance's calls (cut, as every
// answer, to the buffer and to kNameFieldSize bytes). A text not given fails
// its query; what a component makes of a text is the component's affair.
using InstanceTexts = std::array<std::optional<std::string>, 3>;

// The host's side of the callbacks. The callbacks are plain C functions, so
// they reach the one active Host through a static pointer: a process drives
// its components through one Host at a time, as the simulator does. Both
// accept any arguments, never throw, and read or write no further than the
// sizes they were given (and never more than kNameFieldSize or
// kMaxMessageLength + 1 bytes).
class Host {
  public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static int OnMessage(int severity, const char* text) noexcept;
    static int OnQuery(int request, char* buffer, QueryArgs* args,
                       std::int64_t bufferSize) noexcept;

    void RegisterName(MemHandle instance, std::string name) { names_[instance] = std::move(name); }

    NameQuery nameQuery = NameQuery::kAnswer;
    MessageStore messages;
    int queryCount = 0;
    // Each callback in order of arrival: 'Q' a query, 'M' a message; the
    // last 64 only.
    std::string callOrder;
    // The name of the instance on whose behalf the library is called, for
    // messages; null outside calls.
    const std::string* source = nullptr;
    // That instance's texts, for the text queries; null outside calls.
    const InstanceTexts* callTexts = nullptr;
    // Message texts that were null, or longer than kMaxMessageLength.
    std::size_t nullTexts = 0;
    std::size_t overlongTexts = 0;

  private:
    // The text behind a query's selector and argument, or nothing: every
    // text the host answers with comes from here.
    std::optional<std::string> Answer(double selector, std::uint64_t argument) const;
    void Record(char call);

    std::map<MemHandle, std::string> names_;
};

// Bytes the host keeps free after every block, and between the vectors and
// between the entry arrays, as guard zones.
inline constexpr std::size_t kGuardBytes = 32;

// Byte offsets of the vectors and entry arrays in an instance's blocks; the
// host's choice. The defaults are deliberately uneven.
struct BlockLayout {
    std::array<std::uint16_t, 8> vectorOffsets{8, 48, 96, 152, 200, 256, 304, 360};
    std::uint16_t columnIndexOffset = 24;
    std::uint16_t rowIndexOffset = 72;
    std::uint16_t valueOffset = 128;
    std::size_t slotsPerVector = 3;  // local variables of the component
    std::size_t entryCapacity = 8;   // Jacobian entries the arrays hold
    // Movable blocks keep a lock count, which the host checks after every
    // call; a process holds at most 65536 of them on Windows. Fixed blocks
    // (handle = address) have no such limit but no lock count either.
    bool movable = true;
    // The guard after InstanceData; 0 makes the block exactly its declared
    // size, so that a sanitizer sees any read past it.
    std::size_t instanceGuardBytes = kGuardBytes;
};

// Vectors of `slots` doubles and entry arrays of `entries` elements, each
// followed by a guard zone, starting `skew` bytes into their block (an odd
// skew gives odd, unaligned offsets). Null when the offsets would not fit
// in 16 bits.
std::optional<BlockLayout> GuardedLayout(std::size_t slots, std::size_t entries,
                                         std::size_t skew = 0, bool movable = true);

// Failures that a call can meet, one at a time.
enum class Fault {
    kNone,
    kNullInstance,
    kNullSolver,
    kInstanceLockFails,
    kSolverLockFails,
    kNullVectorBlock,
    kNullMatrixBlock,
    kVectorLockFails,
    kMatrixLockFails,
};
inline constexpr std::array<Fault, 9> kAllFaults{Fault::kNone,
                                                 Fault::kNullInstance,
                                                 Fault::kNullSolver,
                                                 Fault::kInstanceLockFails,
                                                 Fault::kSolverLockFails,
                                                 Fault::kNullVectorBlock,
                                                 Fault::kNullMatrixBlock,
                                                 Fault::kVectorLockFails,
                                                 Fault::kMatrixLockFails};
const char* FaultName(Fault fault);

// The bytes of every block of an instance, for before/after comparisons.
struct BlockContents {
    std::vector<std::byte> instance, solver, vector, matrix;
    bool operator==(const BlockContents&) const = default;
};

// A matrix entry as the host reads it back.
struct Entry {
    std::int32_t row;
    std::int32_t column;
    double value;
};

// The blocks of an instance, in the order of LockCounts().
enum class Block { kInstance, kSolver, kVector, kMatrix };
const char* BlockName(Block block);

// A byte of a guard zone that differs from what the host put there.
struct GuardBreach {
    Block block;
    std::size_t offset;  // first changed byte, from the start of the block
    std::size_t bytes;   // changed bytes in this zone
    std::string zone;    // where the zone lies, e.g. "after the right-hand-side vector"
};

// Size of the host's SolverData block: the library's fields plus host bytes.
inline constexpr std::size_t kSolverBlockSize = 64;

// Where the guard zones of an instance's blocks lie and what they hold: the
// same for every instance with the same InstanceData size and block layout,
// so such instances share one (SolverData's host fields, which lead to each
// instance's own blocks, are kept by the instance).
struct GuardPlan;

// One component instance: its InstanceData, SolverData, VectorBlock and
// MatrixBlock, all global memory owned by the host. Every byte that is not
// the component's (the bytes past the declared InstanceData, SolverData's
// host fields, the bytes around the vectors and entry arrays) holds what the
// host put there, and VerifyGuards() tells which changed.
class Instance {
  public:
    Instance(std::size_t instanceDataSize, const BlockLayout& layout = {});
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    MemHandle instanceHandle() const noexcept { return instance_; }
    MemHandle solverHandle() const noexcept { return solver_; }
    MemHandle vectorHandle() const noexcept { return vector_; }
    MemHandle matrixHandle() const noexcept { return matrix_; }
    const BlockLayout& layout() const noexcept { return layout_; }
    std::size_t instanceDataSize() const noexcept { return instanceDataSize_; }
    const std::string& name() const noexcept { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const InstanceTexts& texts() const noexcept;
    void SetTexts(InstanceTexts texts);

    // New vector and matrix blocks for the layout, zero inside, guards
    // around; SolverData then leads to them. Any injected fault ends.
    void ReplaceBlocks(const BlockLayout& layout);

    // Makes the next calls meet the fault. Null block handles are written
    // into SolverData; failing locks are discarded blocks, as on Windows.
    // A fault stays until the instance ends or its blocks are replaced.
    void Inject(Fault fault);

    // The handles that the next call passes.
    Fault fault() const noexcept { return fault_; }
    MemHandle callInstance() const noexcept;
    MemHandle callSolver() const noexcept;

    // Lock counts of the four handles (GMEM_LOCKCOUNT bits of GlobalFlags).
    std::array<unsigned, 4> LockCounts() const;

    // Asks the cache for the lines of the four blocks that a call and its
    // guard check read (where the host reaches the blocks directly; nothing
    // otherwise), so that a host walking many instances has the next ones'
    // on their way.
    void Prefetch() const noexcept;

    // Every guard zone whose bytes changed since the host last set them.
    std::vector<GuardBreach> VerifyGuards() const;
    // Puts the host's bytes back into every guard zone.
    void RestoreGuards();

    BlockContents Contents() const;

    // Host-side reads and writes of the blocks; each locks and unlocks. The
    // instance's own bytes are reached only within the declared size.
    SolverData ReadSolver() const;
    void WriteSolver(const SolverData& data);  // the host fields become the new guard
    // The first sizeof(Record) bytes of the instance's block, as the
    // component's own record (the host itself never looks inside). Throws
    // std::out_of_range for a record larger than the declared size.
    template <typename Record>
    Record ReadInstanceData() const {
        Record data;
        RequireDeclared(sizeof data);
        ReadInstanceBytes(0, &data, sizeof data);
        return data;
    }
    template <typename Record>
    void WriteInstanceData(const Record& data) {
        RequireDeclared(sizeof data);
        WriteInstanceBytes(&data, sizeof data);
    }
    // Bytes of the declared InstanceData; false past its end.
    bool ReadInstanceBytes(std::size_t offset, void* to, std::size_t size) const;
    double VectorSlot(std::size_t vector, std::size_t slot) const;
    void SetVectorSlot(std::size_t vector, std::size_t slot, double value);
    // Slots 0 to values.size() - 1 of a vector, under one lock.
    void ReadVector(std::size_t vector, std::span<double> values) const;
    void WriteVector(std::size_t vector, std::span<const double> values);
    Entry ReadEntry(std::size_t element) const;
    void WriteEntry(std::size_t element, const Entry& entry);

  private:
    void AllocateBlocks();
    void FreeBlocks() noexcept;
    void FreeVectorAndMatrix() noexcept;
    MemHandle HandleOf(Block block) const noexcept;
    // Whether the host may use the blocks at known_ without locking them:
    // no fault injected, and (with the stand-in) no block freed or
    // discarded since it found them there; with the system's functions,
    // fixed blocks only.
    bool ReachedDirectly() const noexcept;
    // Notes where the blocks are, when each is live at the size the host
    // allocated (all four locked at `memory`, sizes `sizes`, the block epoch
    // read before they were locked).
    void Know(const std::array<std::byte*, 4>& memory, const std::array<std::size_t, 4>& sizes,
              unsigned long long epoch) const noexcept;
    // The same after locking each block.
    void LearnBlocks() const noexcept;
    // The guard zones' bytes in the blocks at `memory`, of `sizes` bytes.
    std::vector<GuardBreach> CompareGuards(const std::array<std::byte*, 4>& memory,
                                           const std::array<std::size_t, 4>& sizes) const;
    // The vector block's memory where the host may use it without locking,
    // otherwise null.
    std::byte* DirectVectorMemory() const noexcept;
    // What the host put into the block's bytes (the guard bytes hold their
    // pattern, the component's bytes zero), and how many there are.
    std::span<const std::byte> Expected(Block block) const noexcept;
    void RequireDeclared(std::size_t size) const;
    void WriteInstanceBytes(const void* from, std::size_t size);

    // What every call reads comes first, on as few cache lines as may be;
    // the texts after.
    Fault fault_ = Fault::kNone;
    // Where the host last found the four blocks, and the stand-in's block
    // epoch then (ReachedDirectly).
    mutable bool blocksKnown_ = false;
    mutable unsigned long long knownEpoch_ = 0;
    mutable std::array<std::byte*, 4> known_{};
    MemHandle instance_ = nullptr;
    MemHandle solver_ = nullptr;
    MemHandle vector_ = nullptr;
    MemHandle matrix_ = nullptr;
    std::shared_ptr<const GuardPlan> guards_;
    BlockLayout layout_;
    std::size_t instanceDataSize_;
    // SolverData as the host last wrote it, host bytes after it.
    std::array<std::byte, kSolverBlockSize> solverExpected_{};
    std::string name_;
    // Null for an instance without any of the texts, as most are: a large
    // network's instances would keep 120 bytes each for nothing.
    std::unique_ptr<const InstanceTexts> texts_;
};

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
