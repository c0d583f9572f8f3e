#include "host/reference_host.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/global_memory.h"

namespace rovesk::host {
namespace {

Host* activeHost = nullptr;

template <typename Function>
Function Resolve(const platform::DynamicLibrary& library, const char* name) {
    void* address = library.Symbol(name);
    if (address == nullptr) {
        throw std::runtime_error("'" + library.path() + "' has no entry point '" + name + "'");
    }
    Function function;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);  // object to function pointer
    return function;
}

// Runs f(pointer) on the locked block; a discarded block gives f(nullptr).
template <typename F>
auto WithLocked(MemHandle handle, F f) {
    auto* memory = static_cast<std::byte*>(handle == nullptr ? nullptr : GlobalLock(handle));
    struct Unlock {
        MemHandle handle;
        void* memory;
        ~Unlock() {
            if (memory != nullptr) {
                GlobalUnlock(handle);
            }
        }
    } unlock{handle, memory};
    return f(memory);
}

std::byte* Require(std::byte* memory) {
    if (memory == nullptr) {
        throw std::logic_error("block is not accessible");
    }
    return memory;
}

// Copies size bytes at offset out of, or into, the locked block.
void CopyOut(MemHandle handle, std::size_t offset, void* to, std::size_t size) {
    WithLocked(handle, [&](std::byte* memory) { std::memcpy(to, Require(memory) + offset, size); });
}

void CopyIn(MemHandle handle, std::size_t offset, const void* from, std::size_t size) {
    WithLocked(handle,
               [&](std::byte* memory) { std::memcpy(Require(memory) + offset, from, size); });
}

template <typename T>
T Read(MemHandle handle, std::size_t offset = 0) {
    T value;
    CopyOut(handle, offset, &value, sizeof value);
    return value;
}

template <typename T>
void Write(MemHandle handle, const T& value, std::size_t offset = 0) {
    CopyIn(handle, offset, &value, sizeof value);
}

std::vector<std::byte> Bytes(MemHandle handle) {
    return WithLocked(handle, [handle](std::byte* memory) {
        if (memory == nullptr) {
            return std::vector<std::byte>{};
        }
        return std::vector<std::byte>(memory, memory + GlobalSize(handle));
    });
}

}  // namespace

// ---------------------------------------------------------------------------

ComponentLibrary::ComponentLibrary(const std::string& path) : library_(path) {
    getVersionNumber = Resolve<GetVersionNumberFunc>(library_, "GetVersionNumber");
    udcModelOpt = Resolve<UDCmodelOptFunc>(library_, "UDCmodelOpt");
    udmInit = Resolve<UDMInitFunc>(library_, "UDMInit");
    listNodeInfo2 = Resolve<ListNodeInfo2Func>(library_, "ListNodeInfo2");
    udmMain64 = Resolve<UDMMain64Func>(library_, "UDMMain64");
}

namespace {

template <std::size_t N>
std::string Field(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

}  // namespace

std::vector<VariableDescription> ReadDescription(const ComponentLibrary& library) {
    constexpr std::int32_t kMaxIndex = 4096;  // a guard against a library that never says null
    std::vector<VariableDescription> entries;
    for (std::int32_t index = 0; index < kMaxIndex; ++index) {
        const NodeInfo* info = library.listNodeInfo2(index);
        if (info == nullptr) {
            break;
        }
        entries.push_back({Field(info->name), info->kind, Field(info->description),
                           info->kind == UDM_KIND_NODE ? Field(info->nature) : std::string()});
    }
    return entries;
}

// ---------------------------------------------------------------------------

Host::Host() {
    activeHost = this;
}

Host::~Host() {
    if (activeHost == this) {
        activeHost = nullptr;
    }
}

int Host::OnMessage(int severity, const char* text) {
    if (activeHost != nullptr) {
        activeHost->messages.push_back({severity, text});
        activeHost->callOrder += 'M';
    }
    return 0;
}

int Host::OnQuery(int request, char* buffer, QueryArgs* args, std::int64_t bufferSize) {
    if (activeHost == nullptr || request != UDM_QUERY_TEXT || args == nullptr || bufferSize <= 0) {
        return 1;
    }
    Host& host = *activeHost;
    ++host.queryCount;
    host.callOrder += 'Q';
    if (args->selector != UDM_SELECT_INSTANCE_NAME) {
        return 1;
    }
    const auto size = static_cast<std::size_t>(bufferSize);
    switch (host.nameQuery) {
        case NameQuery::kFail:
            return 1;
        case NameQuery::kLongName:
            std::memset(buffer, 'n', size - 1);
            buffer[size - 1] = '\0';
            return 0;
        case NameQuery::kUnterminated:
            std::memset(buffer, 'u', size);
            return 1;
        case NameQuery::kAnswer:
            break;
    }
    MemHandle instance;
    std::memcpy(&instance, &args->argument, sizeof instance);
    const auto found = host.names_.find(instance);
    if (found == host.names_.end()) {
        return 1;
    }
    const std::size_t length = std::min(found->second.size(), size - 1);
    std::memcpy(buffer, found->second.data(), length);
    buffer[length] = '\0';
    return 0;
}

// ---------------------------------------------------------------------------

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::kNone:
            return "none";
        case Fault::kNullInstance:
            return "null instance";
        case Fault::kNullSolver:
            return "null solver";
        case Fault::kInstanceLockFails:
            return "instance lock fails";
        case Fault::kSolverLockFails:
            return "solver lock fails";
        case Fault::kNullVectorBlock:
            return "null vector block";
        case Fault::kNullMatrixBlock:
            return "null matrix block";
        case Fault::kVectorLockFails:
            return "vector lock fails";
        case Fault::kMatrixLockFails:
            return "matrix lock fails";
    }
    return "?";
}

Instance::Instance(std::size_t instanceDataSize, const BlockLayout& layout) : layout_(layout) {
    const std::size_t vectorBytes = layout.slotsPerVector * sizeof(double);
    std::size_t vectorBlockSize = 0;
    for (const auto offset : layout.vectorOffsets) {
        vectorBlockSize = std::max(vectorBlockSize, offset + vectorBytes);
    }
    const std::size_t matrixBlockSize =
        std::max({layout.columnIndexOffset + layout.entryCapacity * sizeof(std::int32_t),
                  layout.rowIndexOffset + layout.entryCapacity * sizeof(std::int32_t),
                  layout.valueOffset + layout.entryCapacity * sizeof(double)});
    const UINT flags = layout.movable ? GHND : GMEM_FIXED | GMEM_ZEROINIT;
    instance_ = GlobalAlloc(flags, instanceDataSize);
    solver_ = GlobalAlloc(flags, kSolverBlockSize);
    vector_ = GlobalAlloc(flags, vectorBlockSize);
    matrix_ = GlobalAlloc(flags, matrixBlockSize);
    if (instance_ == nullptr || solver_ == nullptr || vector_ == nullptr || matrix_ == nullptr) {
        FreeBlocks();
        throw std::runtime_error("out of global memory");
    }
    SolverData solver{};
    solver.reserved = 0xA5A5;  // host bytes the component must leave alone
    solver.vectorBlock = vector_;
    solver.firstVectorOffset = layout.vectorOffsets[0];
    solver.solutionOffset = layout.vectorOffsets[1];
    std::copy(layout.vectorOffsets.begin() + 2, layout.vectorOffsets.begin() + 7,
              solver.otherVectorOffsets);
    solver.rhsOffset = layout.vectorOffsets[7];
    solver.matrixBlock = matrix_;
    solver.columnIndexOffset = layout.columnIndexOffset;
    solver.rowIndexOffset = layout.rowIndexOffset;
    solver.valueOffset = layout.valueOffset;
    WriteSolver(solver);
    WithLocked(solver_, [](std::byte* memory) {
        std::memset(Require(memory) + sizeof(SolverData), 0x5A,
                    kSolverBlockSize - sizeof(SolverData));
    });
}

Instance::~Instance() {
    FreeBlocks();
}

void Instance::FreeBlocks() noexcept {
    for (MemHandle handle : {instance_, solver_, vector_, matrix_}) {
        GlobalFree(handle);  // null is ignored
    }
}

void Instance::Inject(Fault fault) {
    fault_ = fault;
    switch (fault) {
        case Fault::kNullVectorBlock:
        case Fault::kNullMatrixBlock: {
            SolverData solver = ReadSolver();
            (fault == Fault::kNullVectorBlock ? solver.vectorBlock : solver.matrixBlock) = nullptr;
            WriteSolver(solver);
            break;
        }
        case Fault::kInstanceLockFails:
            GlobalDiscard(instance_);
            break;
        case Fault::kSolverLockFails:
            GlobalDiscard(solver_);
            break;
        case Fault::kVectorLockFails:
            GlobalDiscard(vector_);
            break;
        case Fault::kMatrixLockFails:
            GlobalDiscard(matrix_);
            break;
        default:
            break;
    }
}

MemHandle Instance::callInstance() const noexcept {
    return fault_ == Fault::kNullInstance ? nullptr : instance_;
}

MemHandle Instance::callSolver() const noexcept {
    return fault_ == Fault::kNullSolver ? nullptr : solver_;
}

std::array<unsigned, 4> Instance::LockCounts() const {
    std::array<unsigned, 4> counts{};
    const std::array<MemHandle, 4> handles{instance_, solver_, vector_, matrix_};
    for (std::size_t i = 0; i < handles.size(); ++i) {
        counts[i] = GlobalFlags(handles[i]) & GMEM_LOCKCOUNT;
    }
    return counts;
}

BlockContents Instance::Contents() const {
    return {Bytes(instance_), Bytes(solver_), Bytes(vector_), Bytes(matrix_)};
}

SolverData Instance::ReadSolver() const {
    return Read<SolverData>(solver_);
}

void Instance::WriteSolver(const SolverData& data) {
    Write(solver_, data);
}

namespace {

void RequireInstanceBytes(MemHandle handle, std::size_t size) {
    if (size > GlobalSize(handle)) {
        throw std::out_of_range("the record is larger than the instance's block");
    }
}

}  // namespace

void Instance::ReadInstanceBytes(void* to, std::size_t size) const {
    RequireInstanceBytes(instance_, size);
    CopyOut(instance_, 0, to, size);
}

void Instance::WriteInstanceBytes(const void* from, std::size_t size) {
    RequireInstanceBytes(instance_, size);
    CopyIn(instance_, 0, from, size);
}

double Instance::VectorSlot(std::size_t vector, std::size_t slot) const {
    return Read<double>(vector_, layout_.vectorOffsets.at(vector) + slot * sizeof(double));
}

void Instance::SetVectorSlot(std::size_t vector, std::size_t slot, double value) {
    Write(vector_, value, layout_.vectorOffsets.at(vector) + slot * sizeof value);
}

void Instance::ReadVector(std::size_t vector, std::span<double> values) const {
    if (values.size() > layout_.slotsPerVector) {
        throw std::out_of_range("more slots than the vector holds");
    }
    CopyOut(vector_, layout_.vectorOffsets.at(vector), values.data(), values.size_bytes());
}

void Instance::WriteVector(std::size_t vector, std::span<const double> values) {
    if (values.size() > layout_.slotsPerVector) {
        throw std::out_of_range("more slots than the vector holds");
    }
    CopyIn(vector_, layout_.vectorOffsets.at(vector), values.data(), values.size_bytes());
}

Entry Instance::ReadEntry(std::size_t element) const {
    return {Read<std::int32_t>(matrix_, layout_.rowIndexOffset + element * sizeof(std::int32_t)),
            Read<std::int32_t>(matrix_, layout_.columnIndexOffset + element * sizeof(std::int32_t)),
            Read<double>(matrix_, layout_.valueOffset + element * sizeof(double))};
}

void Instance::WriteEntry(std::size_t element, const Entry& entry) {
    Write(matrix_, entry.column, layout_.columnIndexOffset + element * sizeof entry.column);
    Write(matrix_, entry.row, layout_.rowIndexOffset + element * sizeof entry.row);
    Write(matrix_, entry.value, layout_.valueOffset + element * sizeof entry.value);
}

// ---------------------------------------------------------------------------

Session::Session(const std::string& libraryPath)
    : library_(libraryPath), ownHost_(std::make_unique<Host>()), host_(ownHost_.get()) {
    library_.udmInit(&Host::OnMessage, &Host::OnQuery, &initInfo_);
}

Session::Session(const std::string& libraryPath, Host& host) : library_(libraryPath), host_(&host) {
    library_.udmInit(&Host::OnMessage, &Host::OnQuery, &initInfo_);
}

std::unique_ptr<Instance> Session::NewInstance(const std::string& name, const BlockLayout& layout) {
    auto instance = std::make_unique<Instance>(initInfo_.instanceDataSize, layout);
    host_->RegisterName(instance->instanceHandle(), name);
    return instance;
}

CallOutcome Session::Call(Instance& instance, int callKind, const char* outputName,
                          const double* outputIndex, double* result) {
    const bool counted = instance.layout().movable;
    const auto before = counted ? instance.LockCounts() : std::array<unsigned, 4>{};
    const int code = library_.udmMain64(callKind, outputName, outputIndex, result,
                                        instance.callInstance(), instance.callSolver());
    return {code, !counted || instance.LockCounts() == before};
}

}  // namespace rovesk::host
