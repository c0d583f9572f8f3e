// The reference host: drives a component library as the simulator does.
//
// It loads a library by path and resolves its five entry points, answers the
// library's messages and text queries, allocates every instance's blocks as
// movable global memory, can inject each fault a call may meet, and checks
// after every UDMMain64 call that every lock count is back where it was.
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

// Reads the description records by index, from 0, until the library returns
// null.
std::vector<VariableDescription> ReadDescription(const ComponentLibrary& library);

// The names of the five entry points, as a host resolves them.
inline constexpr std::array<const char*, 5> kEntryPointNames{"GetVersionNumber", "ListNodeInfo2",
                                                             "UDCmodelOpt", "UDMInit", "UDMMain64"};

struct Message {
    int severity;
    std::string text;
};

// How the host answers the instance-name query.
enum class NameQuery {
    kAnswer,        // the registered name, result 0
    kFail,          // buffer untouched, result 1
    kLongName,      // a 259-character name filling the buffer, result 0
    kUnterminated,  // the whole buffer filled without a terminator, result 1
};

// The host's side of the callbacks. The callbacks are plain C functions, so
// they reach the one active Host through a static pointer: a process drives
// its components through one Host at a time, as the simulator does.
class Host {
  public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static int OnMessage(int severity, const char* text);
    static int OnQuery(int request, char* buffer, QueryArgs* args, std::int64_t bufferSize);

    void RegisterName(MemHandle instance, std::string name) { names_[instance] = std::move(name); }

    NameQuery nameQuery = NameQuery::kAnswer;
    std::vector<Message> messages;
    int queryCount = 0;
    // Each callback in order of arrival: 'Q' a query, 'M' a message.
    std::string callOrder;

  private:
    std::map<MemHandle, std::string> names_;
};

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
};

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

// One component instance: its InstanceData, SolverData, VectorBlock and
// MatrixBlock, all movable global memory owned by the host.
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

    // Makes the next calls meet the fault. Null block handles are written
    // into SolverData; failing locks are discarded blocks, as on Windows.
    // A fault stays until the instance ends.
    void Inject(Fault fault);

    // The handles that the next call passes.
    MemHandle callInstance() const noexcept;
    MemHandle callSolver() const noexcept;

    // Lock counts of the four handles (GMEM_LOCKCOUNT bits of GlobalFlags).
    std::array<unsigned, 4> LockCounts() const;

    BlockContents Contents() const;

    // Host-side reads and writes of the blocks; each locks and unlocks.
    SolverData ReadSolver() const;
    void WriteSolver(const SolverData& data);
    // The first sizeof(Record) bytes of the instance's block, as the
    // component's own record (the host itself never looks inside).
    template <typename Record>
    Record ReadInstanceData() const {
        Record data;
        ReadInstanceBytes(&data, sizeof data);
        return data;
    }
    template <typename Record>
    void WriteInstanceData(const Record& data) {
        WriteInstanceBytes(&data, sizeof data);
    }
    double VectorSlot(std::size_t vector, std::size_t slot) const;
    void SetVectorSlot(std::size_t vector, std::size_t slot, double value);
    // Slots 0 to values.size() - 1 of a vector, under one lock.
    void ReadVector(std::size_t vector, std::span<double> values) const;
    void WriteVector(std::size_t vector, std::span<const double> values);
    Entry ReadEntry(std::size_t element) const;
    void WriteEntry(std::size_t element, const Entry& entry);

  private:
    void FreeBlocks() noexcept;
    void ReadInstanceBytes(void* to, std::size_t size) const;
    void WriteInstanceBytes(const void* from, std::size_t size);

    BlockLayout layout_;
    MemHandle instance_ = nullptr;
    MemHandle solver_ = nullptr;
    MemHandle vector_ = nullptr;
    MemHandle matrix_ = nullptr;
    Fault fault_ = Fault::kNone;
};

// Size of the host's SolverData block: the library's fields plus host bytes.
inline constexpr std::size_t kSolverBlockSize = 64;

// A UDMMain64 call as the host makes it.
struct CallOutcome {
    int code;
    bool locksBalanced;  // fixed blocks keep no lock count: true without a count
};

// The component and the host's callbacks, registered with UDMInit.
class Session {
  public:
    // A session with a host of its own.
    explicit Session(const std::string& libraryPath);
    // A session that reports to `host`, which must outlive it: the libraries
    // of one network share one host, whose callbacks answer for them all.
    Session(const std::string& libraryPath, Host& host);

    ComponentLibrary& library() noexcept { return library_; }
    Host& host() noexcept { return *host_; }
    const ModelInitInfo& initInfo() const noexcept { return initInfo_; }

    // A new instance with the declared InstanceData size and a registered name.
    std::unique_ptr<Instance> NewInstance(const std::string& name, const BlockLayout& layout = {});

    // Calls UDMMain64 for the instance and checks the lock counts afterwards.
    CallOutcome Call(Instance& instance, int callKind, const char* outputName = nullptr,
                     const double* outputIndex = nullptr, double* result = nullptr);

  private:
    ComponentLibrary library_;
    std::unique_ptr<Host> ownHost_;
    Host* host_;
    ModelInitInfo initInfo_{};
};

}  // namespace rovesk::host
