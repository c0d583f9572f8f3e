#include "host/reference_host.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "platform/global_memory.h"
#include "platform/global_memory_faults.h"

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

// A text field read no further than its end; `cut` tells whether it had no
// terminator there.
template <std::size_t N>
std::string Field(const char (&text)[N], bool& cut) {
    const std::size_t length = strnlen(text, N);
    cut = length == N;
    return std::string(text, length);
}

}  // namespace

DescriptionRead ReadDescription(const ComponentLibrary& library, std::int32_t limit) {
    DescriptionRead read;
    for (std::int32_t index = 0; index <= limit; ++index) {
        const NodeInfo* info = library.listNodeInfo2(index);
        if (info == nullptr) {
            return read;
        }
        if (index == limit) {
            read.endless = true;
            return read;
        }
        DescriptionRead::Unterminated cut;
        VariableDescription entry{
            Field(info->name, cut.name), info->kind, Field(info->description, cut.description), {}};
        if (info->kind == UDM_KIND_NODE) {
            entry.nature = Field(info->nature, cut.nature);
        }
        read.entries.push_back(std::move(entry));
        read.unterminated.push_back(cut);
    }
    return read;
}

// ---------------------------------------------------------------------------

void MessageStore::Add(Message message) {
    ++received_;
    for (Message& kept : kept_) {
        if (kept.severity == message.severity && kept.text == message.text &&
            kept.source == message.source && kept.null == message.null &&
            kept.overlong == message.overlong) {
            ++kept.count;
            return;
        }
    }
    if (kept_.size() == kMaxKept) {
        ++dropped_;
        return;
    }
    kept_.push_back(std::move(message));
}

void MessageStore::clear() noexcept {
    kept_.clear();
    dropped_ = 0;
    received_ = 0;
}

Host::Host() {
    activeHost = this;
}

Host::~Host() {
    if (activeHost == this) {
        activeHost = nullptr;
    }
}

void Host::Record(char call) {
    constexpr std::size_t kKept = 64;
    if (callOrder.size() == kKept) {
        callOrder.erase(0, 1);
    }
    callOrder += call;
}

int Host::OnMessage(int severity, const char* text) noexcept {
    try {
        if (activeHost == nullptr) {
            return 0;
        }
        Host& host = *activeHost;
        Message message{severity, {}, host.source != nullptr ? *host.source : std::string()};
        if (text == nullptr) {
            message.null = true;
            ++host.nullTexts;
        } else {
            // A text is read up to its terminator, and never beyond the
            // longest message plus its terminator.
            std::size_t length = strnlen(text, kMaxMessageLength + 1);
            if (length > kMaxMessageLength) {
                message.overlong = true;
                ++host.overlongTexts;
                length = kMaxMessageLength;
            }
            message.text.assign(text, length);
        }
        host.messages.Add(std::move(message));
        host.Record('M');
    } catch (...) {
        // Out of memory: the message is lost, the component goes on.
    }
    return 0;
}

int Host::OnQuery(int request, char* buffer, QueryArgs* args, std::int64_t bufferSize) noexcept {
    try {
        if (activeHost == nullptr || request != UDM_QUERY_TEXT || args == nullptr) {
            return 1;
        }
        Host& host = *activeHost;
        ++host.queryCount;
        host.Record('Q');
        if (buffer == nullptr || bufferSize <= 0) {
            return 1;
        }
        // The host writes no more than the family's name field, whatever
        // size it is told.
        const std::size_t size =
            std::min(static_cast<std::uint64_t>(bufferSize), std::uint64_t{kNameFieldSize});
        if (args->selector == UDM_SELECT_INSTANCE_NAME &&
            host.nameQuery == NameQuery::kUnterminated) {
            std::memset(buffer, 'u', size);
            return 1;
        }
        const std::optional<std::string> text = host.Answer(args->selector, args->argument);
        if (!text) {
            return 1;
        }
        const std::size_t length = std::min(text->size(), size - 1);
        std::memcpy(buffer, text->data(), length);
        buffer[length] = '\0';
        return 0;
    } catch (...) {
        return 1;
    }
}

// The selectors of texts 1, 2 and 3.
constexpr std::array<double, 3> kTextSelectors{1.0, 2.0, 3.0};

std::optional<std::string> Host::Answer(double selector, std::uint64_t argument) const {
    if (selector == UDM_SELECT_INSTANCE_NAME) {
        switch (nameQuery) {
            case NameQuery::kFail:
            case NameQuery::kUnterminated:
                return std::nullopt;
            case NameQuery::kLongName:
                return std::string(kNameFieldSize - 1, 'n');
            case NameQuery::kAnswer:
                break;
        }
        MemHandle instance;
        std::memcpy(&instance, &argument, sizeof instance);
        const auto found = names_.find(instance);
        if (found == names_.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    for (std::size_t k = 0; k < kTextSelectors.size(); ++k) {
        if (selector == kTextSelectors[k]) {
            return callTexts != nullptr ? (*callTexts)[k] : std::nullopt;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------

std::optional<BlockLayout> GuardedLayout(std::size_t slots, std::size_t entries, std::size_t skew,
                                         bool movable) {
    BlockLayout layout;
    layout.movable = movable;
    layout.slotsPerVector = slots;
    layout.entryCapacity = entries;
    // 8 host bytes before the first vector and the first array.
    const std::size_t start = skew + 8;
    const std::size_t stride = slots * sizeof(double) + kGuardBytes;
    const std::size_t lastVector = start + (layout.vectorOffsets.size() - 1) * stride;
    const std::size_t indexStride = entries * sizeof(std::int32_t) + kGuardBytes;
    const std::size_t valueOffset = start + 2 * indexStride;
    if (lastVector > 0xFFFF || valueOffset > 0xFFFF) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < layout.vectorOffsets.size(); ++i) {
        layout.vectorOffsets[i] = static_cast<std::uint16_t>(start + i * stride);
    }
    layout.columnIndexOffset = static_cast<std::uint16_t>(start);
    layout.rowIndexOffset = static_cast<std::uint16_t>(start + indexStride);
    layout.valueOffset = static_cast<std::uint16_t>(valueOffset);
    return layout;
}

const char* BlockName(Block block) {
    switch (block) {
        case Block::kInstance:
            return "InstanceData";
        case Block::kSolver:
            return "SolverData";
        case Block::kVector:
            return "VectorBlock";
        case Block::kMatrix:
            return "MatrixBlock";
    }
    return "?";
}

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

namespace {

// What the host puts into a guard byte: a pattern that changes with the
// offset, so that a block copied or shifted by the component shows too.
std::byte GuardByte(std::size_t offset) {
    return static_cast<std::byte>(0xA7 ^ ((offset * 0x3D) & 0xFF));
}

struct Region {
    std::size_t begin;
    std::size_t end;
    std::string name;
};

const char* VectorName(std::size_t vector) {
    static constexpr std::array<const char*, 8> kNames{
        "vector 0", "vector 1 (solution)",       "vector 2", "vector 3", "vector 4", "vector 5",
        "vector 6", "vector 7 (right-hand side)"};
    return kNames[vector];
}

}  // namespace

struct GuardPlan {
    struct Zone {
        Block block;
        std::size_t begin;
        std::size_t end;
        std::string where;
    };
    std::vector<Zone> zones;  // each block's together, in block order
    // [first, last) of each block's zones.
    std::array<std::pair<std::size_t, std::size_t>, 4> blockZones{};
    // What the host puts into each block; SolverData's is the instance's.
    std::array<std::vector<std::byte>, 4> expected;
    // Per block, 0xFF on each byte of a zone and 0 on the component's bytes,
    // from the first zone's start to the last one's end (`span`), so that a
    // block's zones are compared in one pass.
    std::array<std::vector<std::byte>, 4> mask;
    std::array<std::pair<std::size_t, std::size_t>, 4> span{};
};

namespace {

// The zones of one block: every byte outside the component's regions, up to
// kGuardBytes past the last one; the expected bytes hold the guard pattern
// there and zero inside the regions.
void AddBlockZones(GuardPlan& plan, Block block, std::vector<Region> regions) {
    std::sort(regions.begin(), regions.end(),
              [](const Region& a, const Region& b) { return a.begin < b.begin; });
    std::size_t at = 0;
    std::string after = "the start of the block";
    for (const Region& region : regions) {
        if (region.begin > at) {
            plan.zones.push_back(
                {block, at, region.begin, "between " + after + " and " + region.name});
        }
        if (region.end > at) {
            at = region.end;
            after = region.name;
        }
    }
    plan.zones.push_back({block, at, at + kGuardBytes, "after " + after});
    std::vector<std::byte>& bytes = plan.expected[static_cast<std::size_t>(block)];
    bytes.assign(at + kGuardBytes, std::byte{0});
    for (std::size_t offset = 0; offset < bytes.size(); ++offset) {
        bytes[offset] = GuardByte(offset);
    }
    for (const Region& region : regions) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(region.begin),
                  bytes.begin() + static_cast<std::ptrdiff_t>(region.end), std::byte{0});
    }
}

GuardPlan MakeGuardPlan(std::size_t instanceDataSize, const BlockLayout& layout) {
    GuardPlan plan;
    std::vector<std::byte>& instanceBytes =
        plan.expected[static_cast<std::size_t>(Block::kInstance)];
    instanceBytes.assign(instanceDataSize + layout.instanceGuardBytes, std::byte{0});
    for (std::size_t offset = instanceDataSize; offset < instanceBytes.size(); ++offset) {
        instanceBytes[offset] = GuardByte(offset);
    }
    if (layout.instanceGuardBytes > 0) {
        plan.zones.push_back(
            {Block::kInstance, instanceDataSize, instanceBytes.size(),
             "past the " + std::to_string(instanceDataSize) + " bytes of InstanceData declared"});
    }
    // SolverData: the three counts are the component's, the rest the host's.
    plan.zones.push_back({Block::kSolver, 0, offsetof(SolverData, extraVariableCount),
                          "SolverData's reserved word"});
    plan.zones.push_back({Block::kSolver, offsetof(SolverData, vectorBlock), sizeof(SolverData),
                          "SolverData's block handles and offsets"});
    plan.zones.push_back(
        {Block::kSolver, sizeof(SolverData), kSolverBlockSize, "SolverData's host bytes"});
    std::vector<Region> vectors;
    const std::size_t vectorBytes = layout.slotsPerVector * sizeof(double);
    for (std::size_t i = 0; i < layout.vectorOffsets.size(); ++i) {
        vectors.push_back(
            {layout.vectorOffsets[i], layout.vectorOffsets[i] + vectorBytes, VectorName(i)});
    }
    AddBlockZones(plan, Block::kVector, std::move(vectors));
    const std::size_t indexBytes = layout.entryCapacity * sizeof(std::int32_t);
    AddBlockZones(
        plan, Block::kMatrix,
        {{layout.columnIndexOffset, layout.columnIndexOffset + indexBytes,
          "the column-index array"},
         {layout.rowIndexOffset, layout.rowIndexOffset + indexBytes, "the row-index array"},
         {layout.valueOffset, layout.valueOffset + layout.entryCapacity * sizeof(double),
          "the value array"}});
    for (std::size_t z = 0; z < plan.zones.size(); ++z) {
        auto& [first, last] = plan.blockZones[static_cast<std::size_t>(plan.zones[z].block)];
        if (first == last) {
            first = z;
        }
        last = z + 1;
    }
    for (std::size_t b = 0; b < plan.blockZones.size(); ++b) {
        const auto [first, last] = plan.blockZones[b];
        if (first == last) {
            continue;
        }
        auto& [begin, end] = plan.span[b];
        begin = plan.zones[first].begin;
        for (std::size_t z = first; z < last; ++z) {
            begin = std::min(begin, plan.zones[z].begin);
            end = std::max(end, plan.zones[z].end);
        }
        plan.mask[b].assign(end, std::byte{0});
        for (std::size_t z = first; z < last; ++z) {
            std::fill(plan.mask[b].begin() + static_cast<std::ptrdiff_t>(plan.zones[z].begin),
                      plan.mask[b].begin() + static_cast<std::ptrdiff_t>(plan.zones[z].end),
                      std::byte{0xFF});
        }
    }
    return plan;
}

// One plan per InstanceData size and layout, shared by every instance that
// has them while any of them lives.
std::shared_ptr<const GuardPlan> SharedGuardPlan(std::size_t instanceDataSize,
                                                 const BlockLayout& layout) {
    using Key = std::tuple<std::size_t, std::size_t, std::array<std::uint16_t, 8>, std::uint16_t,
                           std::uint16_t, std::uint16_t, std::size_t, std::size_t>;
    static std::mutex mutex;
    static std::map<Key, std::weak_ptr<const GuardPlan>> plans;
    const Key key{instanceDataSize,         layout.instanceGuardBytes, layout.vectorOffsets,
                  layout.columnIndexOffset, layout.rowIndexOffset,     layout.valueOffset,
                  layout.slotsPerVector,    layout.entryCapacity};
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto found = plans.find(key); found != plans.end()) {
        if (std::shared_ptr<const GuardPlan> plan = found->second.lock()) {
            return plan;
        }
    }
    std::erase_if(plans, [](const auto& entry) { return entry.second.expired(); });
    auto plan = std::make_shared<const GuardPlan>(MakeGuardPlan(instanceDataSize, layout));
    plans[key] = plan;
    return plan;
}

std::uint64_t Load64(const std::byte* bytes) noexcept {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether the n bytes at `memory` equal those at `expected` where `mask` is
// 0xFF, a word at a time (the last word overlapping the one before where n
// is not a multiple).
bool SameMaskedBytes(const std::byte* memory, const std::byte* expected, const std::byte* mask,
                     std::size_t n) noexcept {
    if (n < sizeof(std::uint64_t)) {
        unsigned differ = 0;
        for (std::size_t i = 0; i < n; ++i) {
            differ |= std::to_integer<unsigned>((memory[i] ^ expected[i]) & mask[i]);
        }
        return differ == 0;
    }
    const std::size_t last = n - sizeof(std::uint64_t);
    std::uint64_t differ = (Load64(memory + last) ^ Load64(expected + last)) & Load64(mask + last);
    for (std::size_t i = 0; i < last; i += sizeof(std::uint64_t)) {
        differ |= (Load64(memory + i) ^ Load64(expected + i)) & Load64(mask + i);
    }
    return differ == 0;
}

}  // namespace

Instance::Instance(std::size_t instanceDataSize, const BlockLayout& layout)
    : layout_(layout), instanceDataSize_(instanceDataSize) {
    AllocateBlocks();
}

Instance::~Instance() {
    FreeBlocks();
}

const InstanceTexts& Instance::texts() const noexcept {
    static const InstanceTexts none;
    return texts_ ? *texts_ : none;
}

void Instance::SetTexts(InstanceTexts texts) {
    const bool any =
        std::any_of(texts.begin(), texts.end(),
                    [](const std::optional<std::string>& text) { return text.has_value(); });
    texts_ = any ? std::make_unique<const InstanceTexts>(std::move(texts)) : nullptr;
}

void Instance::AllocateBlocks() {
    const UINT flags = layout_.movable ? GHND : GMEM_FIXED | GMEM_ZEROINIT;
    instance_ = GlobalAlloc(flags, instanceDataSize_ + layout_.instanceGuardBytes);
    solver_ = GlobalAlloc(flags, kSolverBlockSize);
    if (instance_ == nullptr || solver_ == nullptr) {
        FreeBlocks();
        throw std::runtime_error("out of global memory");
    }
    solverExpected_.fill(std::byte{0x5A});
    SolverData solver{};
    solver.reserved = 0xA5A5;  // host bytes the component must leave alone
    WriteSolver(solver);
    ReplaceBlocks(layout_);  // the vector and matrix blocks, and every guard filled
}

void Instance::ReplaceBlocks(const BlockLayout& layout) {
    blocksKnown_ = false;
    const std::size_t instanceGuard = layout_.instanceGuardBytes;
    layout_ = layout;
    layout_.instanceGuardBytes = instanceGuard;
    FreeVectorAndMatrix();
    guards_ = SharedGuardPlan(instanceDataSize_, layout_);
    const UINT flags = layout_.movable ? GHND : GMEM_FIXED | GMEM_ZEROINIT;
    vector_ = GlobalAlloc(flags, Expected(Block::kVector).size());
    matrix_ = GlobalAlloc(flags, Expected(Block::kMatrix).size());
    if (vector_ == nullptr || matrix_ == nullptr) {
        FreeBlocks();
        throw std::runtime_error("out of global memory");
    }
    fault_ = Fault::kNone;
    SolverData solver = ReadSolver();
    solver.vectorBlock = vector_;
    solver.firstVectorOffset = layout_.vectorOffsets[0];
    solver.solutionOffset = layout_.vectorOffsets[1];
    std::copy(layout_.vectorOffsets.begin() + 2, layout_.vectorOffsets.begin() + 7,
              solver.otherVectorOffsets);
    solver.rhsOffset = layout_.vectorOffsets[7];
    solver.matrixBlock = matrix_;
    solver.columnIndexOffset = layout_.columnIndexOffset;
    solver.rowIndexOffset = layout_.rowIndexOffset;
    solver.valueOffset = layout_.valueOffset;
    WriteSolver(solver);
    RestoreGuards();
    LearnBlocks();
}

void Instance::FreeVectorAndMatrix() noexcept {
    GlobalFree(vector_);  // null is ignored
    GlobalFree(matrix_);
    vector_ = matrix_ = nullptr;
}

void Instance::FreeBlocks() noexcept {
    blocksKnown_ = false;
    FreeVectorAndMatrix();
    GlobalFree(instance_);
    GlobalFree(solver_);
    instance_ = solver_ = nullptr;
}

MemHandle Instance::HandleOf(Block block) const noexcept {
    const std::array<MemHandle, 4> handles{instance_, solver_, vector_, matrix_};
    return handles[static_cast<std::size_t>(block)];
}

std::span<const std::byte> Instance::Expected(Block block) const noexcept {
    if (block == Block::kSolver) {
        return solverExpected_;
    }
    return guards_->expected[static_cast<std::size_t>(block)];
}

namespace {

constexpr std::array<Block, 4> kBlocks{Block::kInstance, Block::kSolver, Block::kVector,
                                       Block::kMatrix};

// The stand-in's block epoch; 0 where there is none.
unsigned long long BlockEpoch() noexcept {
#if defined(ROVESK_HAS_BLOCK_EPOCH)
    return GlobalBlockEpoch();
#else
    return 0;
#endif
}

// An instance's blocks locked one after another, then their sizes asked for
// together (so that the look-ups overlap); unlocked at the end. A null or
// discarded block has no memory and size 0.
struct LockedBlocks {
    explicit LockedBlocks(const std::array<MemHandle, 4>& blocks) : handles(blocks) {
        for (std::size_t b = 0; b < handles.size(); ++b) {
            memory[b] =
                static_cast<std::byte*>(handles[b] == nullptr ? nullptr : GlobalLock(handles[b]));
        }
        for (std::size_t b = 0; b < handles.size(); ++b) {
            sizes[b] = memory[b] == nullptr ? 0 : GlobalSize(handles[b]);
        }
    }
    ~LockedBlocks() {
        for (std::size_t b = 0; b < handles.size(); ++b) {
            if (memory[b] != nullptr) {
                GlobalUnlock(handles[b]);
            }
        }
    }
    LockedBlocks(const LockedBlocks&) = delete;
    LockedBlocks& operator=(const LockedBlocks&) = delete;

    std::array<MemHandle, 4> handles;
    std::array<std::byte*, 4> memory{};
    std::array<std::size_t, 4> sizes{};
};

}  // namespace

bool Instance::ReachedDirectly() const noexcept {
    if (fault_ != Fault::kNone || !blocksKnown_) {
        return false;
    }
#if defined(ROVESK_HAS_BLOCK_EPOCH)
    // No block was freed or discarded since the host found its own live at
    // their sizes, so they are still there: the component has no call that
    // resizes or moves a block but those, and the stand-in's movable memory
    // stays where it is.
    return GlobalBlockEpoch() == knownEpoch_;
#else
    // A fixed block's handle is its address, its memory cannot move, and the
    // component has no call that resizes it. (A movable one may move while
    // unlocked.)
    return !layout_.movable;
#endif
}

void Instance::Know(const std::array<std::byte*, 4>& memory,
                    const std::array<std::size_t, 4>& sizes,
                    unsigned long long epoch) const noexcept {
    blocksKnown_ = false;
    if (fault_ != Fault::kNone || BlockEpoch() != epoch) {
        return;
    }
    for (std::size_t b = 0; b < memory.size(); ++b) {
        if (memory[b] == nullptr) {
            return;
        }
#if defined(ROVESK_HAS_BLOCK_EPOCH)
        // (The system's functions may give a block more bytes than asked for.)
        if (sizes[b] != Expected(kBlocks[b]).size()) {
            return;
        }
#endif
    }
    (void)sizes;
    known_ = memory;
    knownEpoch_ = epoch;
    blocksKnown_ = true;
}

void Instance::LearnBlocks() const noexcept {
    const unsigned long long epoch = BlockEpoch();
    const LockedBlocks locked({instance_, solver_, vector_, matrix_});
    Know(locked.memory, locked.sizes, epoch);
}

void Instance::Prefetch() const noexcept {
    if (!ReachedDirectly()) {
        return;
    }
    for (std::size_t b = 0; b < known_.size(); ++b) {
        const auto address = reinterpret_cast<std::uintptr_t>(known_[b]);
        const std::size_t bytes = Expected(static_cast<Block>(b)).size();
        // The line just before the block too: the global memory keeps a
        // fixed block's size there, which its lock reads.
        __builtin_prefetch(reinterpret_cast<const void*>(address - 16));
        for (std::size_t at = 0; at < bytes; at += 64) {
            __builtin_prefetch(reinterpret_cast<const void*>(address + at));
        }
        __builtin_prefetch(reinterpret_cast<const void*>(address + bytes - 1));
    }
}

std::vector<GuardBreach> Instance::VerifyGuards() const {
    if (ReachedDirectly()) {
        std::array<std::size_t, 4> sizes{};
        for (std::size_t b = 0; b < kBlocks.size(); ++b) {
            sizes[b] = Expected(kBlocks[b]).size();
        }
        return CompareGuards(known_, sizes);
    }
    // The host locks all four blocks (and finds out whether it may reach
    // them directly next time).
    const unsigned long long epoch = BlockEpoch();
    const LockedBlocks locked({instance_, solver_, vector_, matrix_});
    Know(locked.memory, locked.sizes, epoch);
    return CompareGuards(locked.memory, locked.sizes);
}

std::vector<GuardBreach> Instance::CompareGuards(const std::array<std::byte*, 4>& memory,
                                                 const std::array<std::size_t, 4>& sizes) const {
    std::vector<GuardBreach> breaches;
    const GuardPlan& plan = *guards_;
    // The guarded bytes of all four blocks asked for first, so that they come
    // into the cache together rather than one by one.
    for (std::size_t b = 0; b < kBlocks.size(); ++b) {
        for (std::size_t at = plan.span[b].first; memory[b] != nullptr && at < plan.span[b].second;
             at += 64) {
            __builtin_prefetch(memory[b] + at);
        }
    }
    for (std::size_t b = 0; b < kBlocks.size(); ++b) {
        if (memory[b] == nullptr) {
            continue;  // discarded: nothing the component could write
        }
        const Block block = kBlocks[b];
        const std::span<const std::byte> expected = Expected(block);
        const std::size_t size = sizes[b];
        // All zones of the block at once first: the common case.
        const auto [begin, spanEnd] = plan.span[b];
        const std::size_t checked = std::min({spanEnd, size, expected.size()});
        if (begin >= checked || SameMaskedBytes(memory[b] + begin, expected.data() + begin,
                                                plan.mask[b].data() + begin, checked - begin)) {
            continue;
        }
        for (std::size_t z = plan.blockZones[b].first; z < plan.blockZones[b].second; ++z) {
            const GuardPlan::Zone& zone = plan.zones[z];
            const std::size_t end = std::min({zone.end, size, expected.size()});
            std::optional<std::size_t> firstChanged;
            std::size_t changed = 0;
            for (std::size_t offset = zone.begin; offset < end; ++offset) {
                if (memory[b][offset] != expected[offset]) {
                    firstChanged = firstChanged.value_or(offset);
                    ++changed;
                }
            }
            if (firstChanged) {
                breaches.push_back({block, *firstChanged, changed, zone.where});
            }
        }
    }
    return breaches;
}

void Instance::RestoreGuards() {
    const GuardPlan& plan = *guards_;
    for (const Block block : kBlocks) {
        const std::size_t first = plan.blockZones[static_cast<std::size_t>(block)].first;
        const std::size_t last = plan.blockZones[static_cast<std::size_t>(block)].second;
        const MemHandle handle = HandleOf(block);
        WithLocked(handle, [&](std::byte* memory) {
            if (memory == nullptr) {
                return;
            }
            const std::size_t size = GlobalSize(handle);
            const std::span<const std::byte> expected = Expected(block);
            for (std::size_t z = first; z < last; ++z) {
                const GuardPlan::Zone& zone = plan.zones[z];
                const std::size_t end = std::min({zone.end, size, expected.size()});
                if (zone.begin < end) {
                    std::memcpy(memory + zone.begin, expected.data() + zone.begin,
                                end - zone.begin);
                }
            }
        });
    }
}

void Instance::Inject(Fault fault) {
    fault_ = fault;
    blocksKnown_ = false;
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
    // What the host writes into its own fields is what they must keep.
    std::memcpy(solverExpected_.data(), &data, sizeof data);
}

void Instance::RequireDeclared(std::size_t size) const {
    if (size > instanceDataSize_) {
        throw std::out_of_range("the record is larger than the instance's declared data");
    }
}

void Instance::WriteInstanceBytes(const void* from, std::size_t size) {
    CopyIn(instance_, 0, from, size);
}

bool Instance::ReadInstanceBytes(std::size_t offset, void* to, std::size_t size) const {
    if (offset > instanceDataSize_ || size > instanceDataSize_ - offset) {
        return false;
    }
    CopyOut(instance_, offset, to, size);
    return true;
}

namespace {

void RequireSlot(const BlockLayout& layout, std::size_t vector, std::size_t slots) {
    if (vector >= layout.vectorOffsets.size() || slots > layout.slotsPerVector) {
        throw std::out_of_range("more slots than the vector holds");
    }
}

void RequireElement(const BlockLayout& layout, std::size_t element) {
    if (element >= layout.entryCapacity) {
        throw std::out_of_range("more entries than the matrix block holds");
    }
}

}  // namespace

double Instance::VectorSlot(std::size_t vector, std::size_t slot) const {
    RequireSlot(layout_, vector, slot + 1);
    return Read<double>(vector_, layout_.vectorOffsets[vector] + slot * sizeof(double));
}

void Instance::SetVectorSlot(std::size_t vector, std::size_t slot, double value) {
    RequireSlot(layout_, vector, slot + 1);
    Write(vector_, value, layout_.vectorOffsets[vector] + slot * sizeof value);
}

std::byte* Instance::DirectVectorMemory() const noexcept {
    return ReachedDirectly() ? known_[static_cast<std::size_t>(Block::kVector)] : nullptr;
}

void Instance::ReadVector(std::size_t vector, std::span<double> values) const {
    RequireSlot(layout_, vector, values.size());
    if (std::byte* const memory = DirectVectorMemory(); memory != nullptr) {
        std::memcpy(values.data(), memory + layout_.vectorOffsets[vector], values.size_bytes());
        return;
    }
    CopyOut(vector_, layout_.vectorOffsets[vector], values.data(), values.size_bytes());
}

void Instance::WriteVector(std::size_t vector, std::span<const double> values) {
    RequireSlot(layout_, vector, values.size());
    if (std::byte* const memory = DirectVectorMemory(); memory != nullptr) {
        std::memcpy(memory + layout_.vectorOffsets[vector], values.data(), values.size_bytes());
        return;
    }
    CopyIn(vector_, layout_.vectorOffsets[vector], values.data(), values.size_bytes());
}

Entry Instance::ReadEntry(std::size_t element) const {
    RequireElement(layout_, element);
    return {Read<std::int32_t>(matrix_, layout_.rowIndexOffset + element * sizeof(std::int32_t)),
            Read<std::int32_t>(matrix_, layout_.columnIndexOffset + element * sizeof(std::int32_t)),
            Read<double>(matrix_, layout_.valueOffset + element * sizeof(double))};
}

void Instance::WriteEntry(std::size_t element, const Entry& entry) {
    RequireElement(layout_, element);
    Write(matrix_, entry.column, layout_.columnIndexOffset + element * sizeof entry.column);
    Write(matrix_, entry.row, layout_.rowIndexOffset + element * sizeof entry.row);
    Write(matrix_, entry.value, layout_.valueOffset + element * sizeof entry.value);
}

// ---------------------------------------------------------------------------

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
    return 0;
}

}  // namespace

Session::Session(const std::string& libraryPath, Registration registration)
    : library_(libraryPath),
      ownHost_(std::make_unique<Host>()),
      host_(ownHost_.get()),
      registration_(registration) {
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
#if defined(ROVESK_HAS_LOCKS_HELD)
    (void)movableBlocks;
    return true;
#else
    return movableBlocks;
#endif
}

namespace {

// Whether two sets of lock counts are equal, compared in place (std::array's
// == makes a call to memcmp of it).
bool SameCounts(const std::array<unsigned, 4>& a, const std::array<unsigned, 4>& b) noexcept {
    unsigned differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        differ |= a[i] ^ b[i];
    }
    return differ == 0;
}

#if defined(ROVESK_HAS_LOCK_CLAMPS)
// The lock counts that a host holding one lock of each movable block through
// the call would have read, from the counts read around the call without
// one, and the stand-in's record of the counts that met an end meanwhile.
// Such a host reads one more before the call (none more where its lock would
// fail, or stop at 255), and one more after, unless the count met an end
// during the call: an unlock refused at 0 that the held lock would have
// absorbed, or a count brought to its stop, where the held lock would have
// stopped it one lock earlier. From that point on both counts run alike, so
// that block is then left one lock above what such a host leaves once it
// ends its lock; that unlock is made here.
void AsIfHeld(const std::array<MemHandle, 4>& handles, const std::array<UINT, 4>& flagsBefore,
              unsigned long long clampMark, CallOutcome& outcome) {
    const bool clamped = GlobalLockClamps() != clampMark;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const unsigned before = flagsBefore[i] & GMEM_LOCKCOUNT;
        const unsigned after = outcome.locksAfter[i];
        const bool lockable =
            handles[i] != nullptr && (flagsBefore[i] & (GMEM_INVALID_HANDLE | GMEM_DISCARDED)) == 0;
        const bool heldAbove = lockable && before < GMEM_LOCKCOUNT &&
                               !(clamped && GlobalLockClampedSince(clampMark, handles[i]) == 1);
        outcome.locksBefore[i] = before + (lockable && before < GMEM_LOCKCOUNT ? 1 : 0);
        outcome.locksAfter[i] = after + (heldAbove ? 1 : 0);
        if (lockable && !heldAbove && after > 0) {
            GlobalUnlock(handles[i]);
        }
    }
}
#endif

}  // namespace

CallOutcome Session::Call(Instance& instance, int callKind, const char* outputName,
                          const double* outputIndex, double* result) {
    const bool counted = instance.layout().movable;
    const std::array<MemHandle, 4> handles{instance.instanceHandle(), instance.solverHandle(),
                                           instance.vectorHandle(), instance.matrixHandle()};
    CallOutcome outcome{};
#if defined(ROVESK_HAS_LOCK_CLAMPS)
    // The stand-in tells whose counts met an end, so the host works out what
    // it would have seen holding a lock of each block, without taking them;
    // with an injected fault it holds them.
    const bool hold = counted && instance.fault() != Fault::kNone;
    std::array<UINT, 4> flagsBefore{};
    unsigned long long clampMark = 0;
    if (counted && !hold) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            flagsBefore[i] = GlobalFlags(handles[i]);
        }
        clampMark = GlobalLockClamps();
    }
#else
    const bool hold = counted;
#endif
    // The host holds one lock of each block through the call, so that an
    // unlock too many shows in the count instead of stopping at zero.
    std::array<MemHandle, 4> held{};
    if (hold) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            if (handles[i] != nullptr && GlobalLock(handles[i]) != nullptr) {
                held[i] = handles[i];
            }
        }
        outcome.locksBefore = instance.LockCounts();
    }
    host_->source = &instance.name();
    host_->callTexts = &instance.texts();
#if defined(ROVESK_HAS_LOCK_FAULTS)
    const unsigned failNthLock = std::exchange(failNthLock_, 0);
    if (failNthLock > 0) {
        GlobalFailNthLock(failNthLock);
    }
#endif
#if defined(ROVESK_HAS_LOCKS_HELD)
    // The stand-in's balance of the thread's lock calls also counts the locks
    // of fixed blocks, which keep no count, and of any other block.
    const long long balanceBefore = GlobalLocksHeld();
#endif
    outcome.code = library_.udmMain64(callKind, outputName, outputIndex, result,
                                      instance.callInstance(), instance.callSolver());
#if defined(ROVESK_HAS_LOCKS_HELD)
    outcome.lockBalance = GlobalLocksHeld() - balanceBefore;
#endif
#if defined(ROVESK_HAS_LOCK_FAULTS)
    if (failNthLock > 0) {
        outcome.lockFaultFired = GlobalLockFaultFired();
        GlobalFailNthLock(0);
    }
#endif
    host_->source = nullptr;
    host_->callTexts = nullptr;
    if (counted) {
        outcome.locksAfter = instance.LockCounts();
    }
    if (hold) {
        for (const MemHandle handle : held) {
            if (handle != nullptr) {
                GlobalUnlock(handle);
            }
        }
    }
#if defined(ROVESK_HAS_LOCK_CLAMPS)
    if (counted && !hold) {
        AsIfHeld(handles, flagsBefore, clampMark, outcome);
    }
#endif
    outcome.locksBalanced =
        SameCounts(outcome.locksBefore, outcome.locksAfter) && outcome.lockBalance == 0;
    outcome.breaches = instance.VerifyGuards();
    if (!outcome.breaches.empty()) {
        instance.RestoreGuards();
    }
    return outcome;
}

}  // namespace rovesk::host
