// The host's hot path: every UDMMain64 call kind through the entry point
// resolved from the loaded library, each against a floor written inline here
// that makes the same GlobalLock/GlobalUnlock calls on the same handles and
// the same loads and stores, with no checks; and evaluation over many
// instances, each with blocks of its own.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/networks.h"
#include "bench/report.h"
#include "host/reference_host.h"
#include "host/simulate/linear_solver.h"
#include "host/simulate/output.h"
#include "host/simulate/simulator.h"
#include "model/ground.h"
#include "platform/global_memory.h"
#include "support/truncation.h"

namespace rovesk::bench {
namespace {

using ground::InstanceData;

// The host's blocks of one instance: eight vectors of three slots back to
// back, and room for the four Jacobian entries.
constexpr std::uint16_t kVectorBytes = 3 * sizeof(double);
// Eight vectors of 24 bytes make 192. The solution is the second vector, from byte 24, and the
// right-hand side the eighth, from byte 168 to the end of the block, so a larger offset would run
// past it.
constexpr std::size_t kVectorBlockSize = 8 * kVectorBytes;
constexpr std::uint16_t kSolutionOffset = 1 * kVectorBytes;
constexpr std::uint16_t kRhsOffset = 7 * kVectorBytes;
// The three arrays share one block. The gaps of 16 bytes hold four indexes of up to four bytes,
// and four doubles from byte 32 end at 64, exactly the block size.
constexpr std::uint16_t kColumnIndexOffset = 0;
constexpr std::uint16_t kRowIndexOffset = 16;
constexpr std::uint16_t kValueOffset = 32;
constexpr std::size_t kMatrixBlockSize = 64;
constexpr double kSolutionForce = 12.5;

// One past the kinds 1 to 6 of the case table, to time the path on which no kind matches.
constexpr int kUnknownKind = 7;
constexpr const char* kOutputName = "F";
constexpr double kOutputNumber = 1.0;

// The vector and matrix handles are also stored in the SolverData block. The floors read them from
// there, as the host's records hand them over, and not from this struct.
struct Handles {
    MemHandle instance;
    MemHandle solver;
    MemHandle vector;
    MemHandle matrix;
};

std::byte* Lock(MemHandle handle) {
    return static_cast<std::byte*>(GlobalLock(handle));
}

// The memcpy reads any offset without alignment or aliasing trouble, and optimises to a plain
// load. The caller must name T, which decides how many bytes are read.
template <typename T>
T LoadAt(const std::byte* base, std::size_t offset) {
    T value;
    std::memcpy(&value, base + offset, sizeof value);
    return value;
}

// T is deduced from the value, so the argument's type decides how many bytes are written. It must
// match the field: an int passed for a 16-bit field would overwrite its neighbour.
template <typename T>
void StoreAt(std::byte* base, std::size_t offset, T value) {
    std::memcpy(base + offset, &value, sizeof value);
}

// ---------------------------------------------------------------------------
// The host's callbacks

int TrivialQuery(int /*request*/, char* buffer, QueryArgs* /*args*/, std::int64_t /*size*/) {
    // Writes two bytes whatever size the caller gives, so the buffer must hold at least two. It is
    // the cheapest answer that still leaves a terminated name.
    buffer[0] = 'g';
    buffer[1] = '\0';
    return 0;
}

int IgnoreMessage(int /*severity*/, const char* /*text*/) {
    return 0;
}

host::ComponentLibrary& Library() {
    // Loaded on the first call. That happens during registration, because LibraryCall's default
    // initialiser reads the entry point from here, so the loading stays out of the timed loops.
    static host::ComponentLibrary library(ROVESK_LIBRARY_PATH);
    return library;
}

// The reference host, answering the name query from its table of names.
host::Host& ReferenceHost() {
    static host::Host referenceHost;
    return referenceHost;
}

enum class Query { kTrivial, kReferenceHost };

void RegisterCallbacks(Query query) {
    // Zeroed first, so that a size the library leaves unset fails the check below instead of
    // passing by chance.
    ModelInitInfo info{};
    if (query == Query::kTrivial) {
        Library().udmInit(&IgnoreMessage, &TrivialQuery, &info);
    } else {
        Library().udmInit(&host::Host::OnMessage, &host::Host::OnQuery, &info);
    }
    // The instance blocks are allocated with this sizeof, and the floors address fields by
    // offsetof. With another layout in the library, both would touch the wrong bytes, so this runs
    // before the first UDMMain64 call on a population.
    if (info.instanceDataSize != sizeof(InstanceData)) {
        throw std::runtime_error("unexpected InstanceData size");
    }
}

// ---------------------------------------------------------------------------
// Instances

// A process holds at most 65,536 movable blocks, so a host gives a large
// network fixed blocks (their handle is their address, with no lock count).
// The scaling series uses fixed blocks at every N, so that its ratios compare
// like with like; elsewhere a population is movable while it fits, as the
// simulator's instances are.
enum class Blocks { kMovable, kFixed };
// That makes 32,768 blocks, half the limit. The rest is left for the other populations, which
// PopulationOf keeps alive side by side.
constexpr std::size_t kMostMovableInstances = 8'192;  // four blocks each

// A count of 1,000 gives movable blocks; 10,000 is past the bound and gives fixed ones.
Blocks BlocksFor(std::size_t count) {
    return count <= kMostMovableInstances ? Blocks::kMovable : Blocks::kFixed;
}

// count instances, declared (kind 1) with the force 12.5 in the solution.
class Population {
  public:
    // Allocates all instances, measures the heap, and then declares them. count must be at least
    // 1, since the measured growth is divided by it.
    Population(std::size_t count, Blocks blocks) {
        handles_.reserve(count);
        // Taken after the reserve, so the storage of the handle vector itself does not count
        // towards the memory per instance.
        const std::size_t heapBefore = HeapInUse();
        // Both choices zero the memory, so the vectors, the matrix and InstanceData start from
        // known values.
        const UINT flags = blocks == Blocks::kMovable ? GHND : GMEM_FIXED | GMEM_ZEROINIT;
        for (std::size_t i = 0; i < count; ++i) {
            handles_.push_back(NewInstance(flags));
        }
        heapBytesPerInstance_ =
            static_cast<double>(HeapInUse() - heapBefore) / static_cast<double>(count);
        RegisterCallbacks(Query::kTrivial);
        for (const Handles& h : handles_) {
            // Kind 1 gets null for the name, the output index and the result. It runs once per
            // instance here, so that the later kinds find the counts in SolverData already set.
            if (Library().udmMain64(UDM_CALL_DECLARE, nullptr, nullptr, nullptr, h.instance,
                                    h.solver) != UDM_OK) {
                throw std::runtime_error("declare failed");
            }
            std::byte* vector = Lock(h.vector);
            // The solution starts at byte 24 and a slot takes 8 bytes. Evaluation copies this
            // value into InstanceData, and a non-zero one tells a real copy from zeroed memory.
            StoreAt(vector, kSolutionOffset + ground::kForceSlot * sizeof(double), kSolutionForce);
            GlobalUnlock(h.vector);
        }
    }
    // The blocks stay until the process ends: the stand-in's handle table may
    // be gone before static destructors here would run.

    const std::vector<Handles>& handles() const noexcept { return handles_; }
    double heapBytesPerInstance() const noexcept { return heapBytesPerInstance_; }

  private:
    static std::size_t HeapInUse() {
        // uordblks counts the bytes in use in the arenas, and hblkhd those in blocks mapped on
        // their own. Large allocations go to the second, so the sum is needed.
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    static Handles NewInstance(UINT flags) {
        Handles h{GlobalAlloc(flags, sizeof(InstanceData)),
                  GlobalAlloc(flags, host::kSolverBlockSize), GlobalAlloc(flags, kVectorBlockSize),
                  GlobalAlloc(flags, kMatrixBlockSize)};
        if (h.instance == nullptr || h.solver == nullptr || h.vector == nullptr ||
            h.matrix == nullptr) {
            throw std::runtime_error("out of global memory");
        }
        // Built on the stack and copied in whole. The counts stay zero until the declare call
        // fills them, and the block must be at least sizeof(SolverData) long.
        SolverData solver{};
        solver.vectorBlock = h.vector;
        solver.solutionOffset = kSolutionOffset;
        solver.rhsOffset = kRhsOffset;
        solver.matrixBlock = h.matrix;
        solver.columnIndexOffset = kColumnIndexOffset;
        solver.rowIndexOffset = kRowIndexOffset;
        solver.valueOffset = kValueOffset;
        std::memcpy(Lock(h.solver), &solver, sizeof solver);
        GlobalUnlock(h.solver);
        // The reference host's query looks names up by instance handle, so the stamp case that
        // uses it needs this entry. The trivial query ignores it.
        ReferenceHost().RegisterName(h.instance, "ground");
        return h;
    }

    std::vector<Handles> handles_;
    double heapBytesPerInstance_ = 0;
};

// Memory per instance, as the population of count instances took it.
void ReportMemory(std::size_t count, double heapBytesPerInstance) {
    constexpr auto kDeclared = static_cast<double>(sizeof(InstanceData));
    // The vector and matrix blocks give 192 + 64 = 256 bytes; the solver block comes on top.
    constexpr auto kHostRecords =
        static_cast<double>(host::kSolverBlockSize + kVectorBlockSize + kMatrixBlockSize);
    Fact("InstanceData declared by the library", kDeclared, "bytes");
    Fact("host records (SolverData, VectorBlock, MatrixBlock blocks)", kHostRecords, "bytes");
    const std::string n = "N=" + std::to_string(count) + ": ";
    Fact(n + "heap per instance, measured", heapBytesPerInstance, "bytes");
    // What is left of the measured growth after the requested bytes are taken off.
    Fact(n + "  of which allocator and stand-in table overhead",
         heapBytesPerInstance - kDeclared - kHostRecords, "bytes");
}

// The population of count instances, made on first use and kept.
const Population& PopulationOf(std::size_t count, Blocks blocks) {
    // Allocated and not deleted, so no destructor runs at exit. The key includes the kind of
    // block: 1,000 fixed instances for the scaling series and 1,000 movable ones for the
    // simulation are two populations.
    static auto* populations =
        new std::map<std::pair<std::size_t, Blocks>, std::unique_ptr<Population>>;
    // A new key gets a null pointer, which marks a population still to be built. If the
    // constructor throws, the entry stays null and the next call tries again.
    auto& population = (*populations)[{count, blocks}];
    if (!population) {
        population = std::make_unique<Population>(count, blocks);
        if (count >= 1'000) {
            ReportMemory(count, population->heapBytesPerInstance());
        }
    }
    return *population;
}

// ---------------------------------------------------------------------------
// The calls

struct LibraryCall {
    int kind;
    UDMMain64Func udmMain64 = Library().udmMain64;
    double outputIndex = kOutputNumber;
    double result = 0.0;

    void operator()(const Handles& h) {
        // Consuming the status keeps the call's result alive. The same name, index and result
        // pointers go to every kind, whether it uses them or not.
        benchmark::DoNotOptimize(
            udmMain64(kind, kOutputName, &outputIndex, &result, h.instance, h.solver));
    }
};

// Floors: what each kind must do at the least, with every check left out.

void FloorDeclare(const Handles& h) {
    // The locks are taken instance first and released in reverse. Running this on a declared
    // instance just writes the same counts again and clears the force, which the next evaluation
    // restores.
    std::byte* instance = Lock(h.instance);
    std::byte* solver = Lock(h.solver);
    StoreAt(instance, offsetof(InstanceData, force), 0.0);
    // The types of the three constants set the width of these stores, so they have to match the
    // widths of the SolverData fields.
    StoreAt(solver, offsetof(SolverData, extraVariableCount), ground::kExtraVariableCount);
    StoreAt(solver, offsetof(SolverData, jacobianEntryCount), ground::kJacobianEntryCount);
    StoreAt(solver, offsetof(SolverData, thirdCount), ground::kThirdCount);
    GlobalUnlock(h.solver);
    GlobalUnlock(h.instance);
}

// The four blocks of a kind that needs both, locked in the library's order,
// and unlocked by Unlock in its order: blocks, SolverData, InstanceData.
struct LockedBlocks {
    // Locks on construction but has no destructor that unlocks. Each use must call Unlock once, or
    // the lock counts of movable blocks keep growing.
    explicit LockedBlocks(const Handles& h)
        : handles(h),
          instance(Lock(h.instance)),
          solver(Lock(h.solver)),
          vectorHandle(LoadAt<MemHandle>(solver, offsetof(SolverData, vectorBlock))),
          matrixHandle(LoadAt<MemHandle>(solver, offsetof(SolverData, matrixBlock))),
          vector(Lock(vectorHandle)),
          matrix(Lock(matrixHandle)) {}

    void Unlock() const {
        GlobalUnlock(vectorHandle);
        GlobalUnlock(matrixHandle);
        GlobalUnlock(handles.solver);
        GlobalUnlock(handles.instance);
    }

    // Members are initialised in this order, whatever the initialiser list says. solver must come
    // before the two handles, which are read through it, and these before vector and matrix, which
    // lock them.
    const Handles& handles;
    std::byte* instance;
    std::byte* solver;
    MemHandle vectorHandle;
    MemHandle matrixHandle;
    std::byte* vector;
    std::byte* matrix;
};

void FloorStamp(const Handles& h) {
    const LockedBlocks b(h);
    QueryArgs args{.selector = UDM_SELECT_INSTANCE_NAME, .argument = 0};
    // Copies the bits of the handle into the argument, which was zeroed above, so no cast between
    // handle and integer types is needed.
    std::memcpy(&args.argument, &h.instance, sizeof h.instance);
    QueryFunc query = &TrivialQuery;
    benchmark::DoNotOptimize(query);  // called through a pointer, as the library does
    // Points into the locked InstanceData, so the query writes the name straight into its field
    // with no copy afterwards. The sizeof below is unevaluated and builds no InstanceData.
    char* name = reinterpret_cast<char*>(b.instance + offsetof(InstanceData, instanceName));
    benchmark::DoNotOptimize(
        query(UDM_QUERY_TEXT, name, &args, sizeof(InstanceData{}.instanceName)));

    // The explicit type makes this a four-byte store.
    StoreAt(b.instance, offsetof(InstanceData, firstEntryIndex), std::int32_t{0});
    const auto columns = LoadAt<std::uint16_t>(b.solver, offsetof(SolverData, columnIndexOffset));
    const auto rows = LoadAt<std::uint16_t>(b.solver, offsetof(SolverData, rowIndexOffset));
    const auto values = LoadAt<std::uint16_t>(b.solver, offsetof(SolverData, valueOffset));
    // Columns, rows and values go to three separate arrays. With values at offset 32, entry 1
    // lands on byte 40 and entry 3 on bytes 56 to 63, the last of the block.
    for (std::size_t k = 0; k < ground::kJacobian.size(); ++k) {
        const ground::JacobianEntry& entry = ground::kJacobian[k];
        StoreAt(b.matrix, columns + k * sizeof(MatrixIndex), entry.column);
        StoreAt(b.matrix, rows + k * sizeof(MatrixIndex), entry.row);
        StoreAt(b.matrix, values + k * sizeof(double), entry.value);
    }
    const std::int32_t count = ground::kJacobianEntryCount;
    StoreAt(b.instance, offsetof(InstanceData, entryCount), count);
    StoreAt(b.instance, offsetof(InstanceData, entriesWritten), count);
    const auto declared = LoadAt<std::uint16_t>(b.solver, offsetof(SolverData, jacobianEntryCount));
    // The comparison has no effect on the floor's path. Consuming it keeps the compiler from
    // dropping the load and the test.
    benchmark::DoNotOptimize(declared != count);
    b.Unlock();
}

void FloorEvaluate(const Handles& h) {
    const LockedBlocks b(h);
    const auto solution = LoadAt<std::uint16_t>(b.solver, offsetof(SolverData, solutionOffset));
    const auto rhs = LoadAt<std::uint16_t>(b.solver, offsetof(SolverData, rhsOffset));
    // Takes the force from the solution vector, 12.5 in a fresh population, and keeps it in
    // InstanceData, where the get output kind finds it.
    StoreAt(b.instance, offsetof(InstanceData, force),
            LoadAt<double>(b.vector, solution + ground::kForceSlot * sizeof(double)));
    // The bound is inclusive: the force slot's own right-hand side is cleared along with those
    // before it.
    for (int slot = 0; slot <= ground::kForceSlot; ++slot) {
        StoreAt(b.vector, rhs + static_cast<std::size_t>(slot) * sizeof(double), 0.0);
    }
    b.Unlock();
}

void FloorCheckBlocks(const Handles& h) {
    LockedBlocks(h).Unlock();
}

void FloorHasOutput(const Handles& h) {
    Lock(h.instance);
    Lock(h.solver);
    const char* name = kOutputName;
    // Hides the pointer's value from the compiler, which could otherwise compare the literal at
    // compile time and leave nothing to time. For "F" the result is 1.0.
    benchmark::DoNotOptimize(name);
    double result = name[0] == 'F' && name[1] == '\0' ? 1.0 : 0.0;
    benchmark::DoNotOptimize(result);
    GlobalUnlock(h.solver);
    GlobalUnlock(h.instance);
}

void FloorGetOutput(const Handles& h) {
    std::byte* instance = Lock(h.instance);
    std::byte* solver = Lock(h.solver);
    const auto vectorHandle = LoadAt<MemHandle>(solver, offsetof(SolverData, vectorBlock));
    // The block is locked and unlocked for its cost alone: the value returned below comes from
    // InstanceData, not from the vector.
    Lock(vectorHandle);
    double outputIndex = kOutputNumber;
    benchmark::DoNotOptimize(outputIndex);
    // The truncated number keeps its low 16 bits, so 1.0 gives 1, and 65,537 would give 1 as well.
    const auto number =
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(TruncateToInt32(outputIndex)));
    double result = 0.0;
    if (number == 1) {
        result = LoadAt<double>(instance, offsetof(InstanceData, force));
    }
    benchmark::DoNotOptimize(result);
    // Output 2 is accepted too, but leaves the result at 0.0; other numbers give the index error.
    benchmark::DoNotOptimize(number == 1 || number == 2 ? UDM_OK : UDM_ERR_OUTPUT_INDEX);
    GlobalUnlock(vectorHandle);
    GlobalUnlock(h.solver);
    GlobalUnlock(h.instance);
}

void FloorUnknownKind(const Handles& h) {
    Lock(h.instance);
    Lock(h.solver);
    GlobalUnlock(h.solver);
    GlobalUnlock(h.instance);
}

// ---------------------------------------------------------------------------
// Registration

// Runs call on each of count instances per iteration; timed per instance.
template <typename Call>
void OverInstances(benchmark::State& state, std::size_t count, Blocks blocks, Query query,
                   Call call) {
    // Must come before RegisterCallbacks: building a population registers the trivial query, which
    // would replace the reference host's. It also keeps the set-up out of the timed loop.
    const std::vector<Handles>& handles = PopulationOf(count, blocks).handles();
    RegisterCallbacks(query);
    for (auto _ : state) {
        for (const Handles& h : handles) {
            call(h);
        }
    }
    state.counters[kUnitsCounter] = static_cast<double>(handles.size());
}

template <typename Call>
void Register(const std::string& name, std::size_t count, Blocks blocks, Query query, Call call) {
    // Captures by value, because the benchmark runs long after Register has returned and its
    // parameters are gone.
    benchmark::RegisterBenchmark(name.c_str(), [count, blocks, query,
                                                call](benchmark::State& state) {
        OverInstances(state, count, blocks, query, call);
    })->Unit(benchmark::kNanosecond);
}

struct KindCase {
    const char* name;
    int kind;
    void (*floor)(const Handles&);
    // Passed on to Compare as it is; nullopt marks a ratio that is reported without a goal.
    std::optional<double> goal;
};

const KindCase kKindCases[] = {
    {"declare (kind 1)", UDM_CALL_DECLARE, &FloorDeclare, std::nullopt},
    {"stamp (kind 2)", UDM_CALL_STAMP, &FloorStamp, std::nullopt},
    {"evaluate (kind 3)", UDM_CALL_EVALUATE, &FloorEvaluate, 1.25},
    {"check blocks (kind 4)", UDM_CALL_CHECK_BLOCKS, &FloorCheckBlocks, std::nullopt},
    {"has output (kind 5)", UDM_CALL_HAS_OUTPUT, &FloorHasOutput, std::nullopt},
    {"get output (kind 6)", UDM_CALL_GET_OUTPUT, &FloorGetOutput, 1.25},
    {"unknown kind (7)", kUnknownKind, &FloorUnknownKind, std::nullopt},
};

constexpr std::size_t kScalingCounts[] = {1, 1'000, 100'000, 1'000'000};
// Has to be one of the counts above, since the benchmark to compare with is found by a name built
// from it.
constexpr std::size_t kScalingReference = 1'000;

void RegisterCallPath() {
    const std::string table = "Call path: the library's UDMMain64 against its floor";
    for (const KindCase& c : kKindCases) {
        const std::string base = std::string("call/") + c.name;
        Register(base + "/library", 1, Blocks::kMovable, Query::kTrivial, LibraryCall{c.kind});
        // The floor function is called through a pointer constant to the
        // compiler, so it is inlined like a body written in place.
        Register(base + "/floor", 1, Blocks::kMovable, Query::kTrivial, c.floor);
        Compare(table, c.name, base + "/library", base + "/floor", c.goal);
    }
    const std::string referenceStamp = "call/stamp (kind 2), reference host's query/library";
    Register(referenceStamp, 1, Blocks::kMovable, Query::kReferenceHost,
             LibraryCall{UDM_CALL_STAMP});
    // This name is spelled out and must match the one built from the stamp row of kKindCases.
    Compare(table, "stamp: reference host's query / trivial query", referenceStamp,
            "call/stamp (kind 2)/library", std::nullopt);
}

// The stand-in's lock pair against the least a lock count can cost: an
// uncontended atomic increment and decrement of a word of one's own.
void LockPair(benchmark::State& state, UINT flags) {
    const HGLOBAL handle = GlobalAlloc(flags, kVectorBlockSize);
    for (auto _ : state) {
        // Each lock is paired with an unlock, so the count is back at zero when the block is
        // freed. Consuming the pointer keeps the lock's result in use.
        benchmark::DoNotOptimize(GlobalLock(handle));
        GlobalUnlock(handle);
    }
    GlobalFree(handle);
}

void AtomicPair(benchmark::State& state) {
    std::atomic<unsigned> count{0};
    for (auto _ : state) {
        count.fetch_add(1, std::memory_order_acquire);
        // Stands between the two operations so that the compiler cannot treat them as one step
        // that changes nothing.
        benchmark::ClobberMemory();
        count.fetch_sub(1, std::memory_order_release);
    }
}

void RegisterLocks() {
    const std::string table = "Locks: a GlobalLock/GlobalUnlock pair against an atomic pair";
    const std::string atomic = "locks/atomic increment and decrement";
    benchmark::RegisterBenchmark(atomic.c_str(), &AtomicPair)->Unit(benchmark::kNanosecond);
    const struct {
        const char* name;
        UINT flags;
    } kBlocks[] = {{"movable block", GHND}, {"fixed block", GPTR}};
    for (const auto& blocks : kBlocks) {
        const std::string name = std::string("locks/") + blocks.name;
        benchmark::RegisterBenchmark(name.c_str(), [flags = blocks.flags](benchmark::State& state) {
            LockPair(state, flags);
        })->Unit(benchmark::kNanosecond);
        Compare(table, std::string(blocks.name) + " / atomic pair", name, atomic, 2.0);
    }
}

void RegisterScaling() {
    const std::string table = "Scaling: evaluate (kind 3) per instance, fixed blocks";
    for (const std::size_t count : kScalingCounts) {
        const std::string base = "evaluate/N=" + std::to_string(count);
        Register(base + "/library", count, Blocks::kFixed, Query::kTrivial,
                 LibraryCall{UDM_CALL_EVALUATE});
        Register(base + "/floor", count, Blocks::kFixed, Query::kTrivial, &FloorEvaluate);
        Compare(table, "N=" + std::to_string(count) + ": library / floor", base + "/library",
                base + "/floor", std::nullopt);
    }
    const std::string reference = "evaluate/N=" + std::to_string(kScalingReference) + "/library";
    for (const std::size_t count : kScalingCounts) {
        // Leaves out N=1 and the reference itself, so 100,000 and 1,000,000 are compared with
        // 1,000.
        if (count > kScalingReference) {
            Compare(table,
                    "N=" + std::to_string(count) + " / N=" + std::to_string(kScalingReference),
                    "evaluate/N=" + std::to_string(count) + "/library", reference, 1.5);
        }
    }
}

// ---------------------------------------------------------------------------
// Simulation

constexpr std::size_t kCellCounts[] = {10, 1'000, 10'000, 100'000};
constexpr double kStep = 1e-3;
constexpr std::size_t kTimedSteps = 10;

double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Evaluation rounds per step, as the simulator made them in its last run.
std::map<std::size_t, std::size_t>& RoundsPerStep() {
    static std::map<std::size_t, std::size_t> rounds;
    return rounds;
}

// Each iteration runs one step and then 1 + kTimedSteps steps from rest; the
// difference is the time of kTimedSteps steps without the set-up and the
// factorisation that every run makes once.
// With `csv`, every step writes a row of every column into a CSV file, as
// udm-host simulate --csv does.
void SimulateCells(benchmark::State& state, std::size_t count, bool csv = false) {
    const simulate::Netlist netlist =
        simulate::ParseNetlist(CellNetwork(count), "cells-" + std::to_string(count));
    simulate::Simulator simulator(netlist, ROVESK_LIBRARY_PATH);
    simulate::RunSummary summary;
    const std::string path =
        (std::filesystem::temp_directory_path() / "rovesk-bench-cells.csv").string();
    for (auto _ : state) {
        // Made anew for each iteration and before the clock starts, so opening the file is not
        // timed. Without csv, the recorder stays empty.
        std::optional<simulate::CsvWriter> writer;
        simulate::Simulator::Recorder record;
        if (csv) {
            writer.emplace(path, simulator.columns(), simulator.units(), std::cout);
            record = [&writer](double time, std::span<const double> values) {
                writer->Row(time, values);
            };
        }
        const auto start = std::chrono::steady_clock::now();
        simulator.Run(kStep, kStep, record);
        const auto oneStep = std::chrono::steady_clock::now();
        summary = simulator.Run(kStep, kStep * (1 + kTimedSteps), record);
        // Inside the second interval, so that the cost of finishing the output counts towards the
        // steps that produced it.
        if (writer) {
            writer->Finish();
        }
        const auto end = std::chrono::steady_clock::now();
        // If set-up takes 5 ms and a step 1 ms, the runs take 6 and 16 ms, and the difference is
        // the ten steps. Noise can make it negative on small networks, hence the floor at zero.
        state.SetIterationTime(std::max(0.0, Seconds(end - oneStep) - Seconds(oneStep - start)));
    }
    if (csv) {
        std::filesystem::remove(path);
    }
    // Whole-number division over the 11 steps of the longer run: 22 iterations give 2 rounds, and
    // so do 25.
    RoundsPerStep()[count] = summary.newtonIterations / summary.steps;
    state.counters[kUnitsCounter] = static_cast<double>(kTimedSteps);
    state.counters[kRealTimeCounter] = 1;
}

// The library's share of a step: the evaluations that a step makes
// (rounds x count kind 3 calls), on instances of the same count.
void EvaluationsOfAStep(benchmark::State& state, std::size_t count) {
    const std::vector<Handles>& handles = PopulationOf(count, BlocksFor(count)).handles();
    RegisterCallbacks(Query::kTrivial);
    const auto known = RoundsPerStep().find(count);
    // Falls back to 2 rounds when the step benchmark of this count has not run, for instance
    // because a filter left it out.
    const std::size_t rounds = known == RoundsPerStep().end() ? 2 : known->second;
    LibraryCall call{UDM_CALL_EVALUATE};
    for (auto _ : state) {
        for (std::size_t round = 0; round < rounds; ++round) {
            for (const Handles& h : handles) {
                call(h);
            }
        }
    }
    // No unit count is set here, since an iteration is the work of one step, while the step
    // benchmark counts ten.
    state.counters[kRealTimeCounter] = 1;
}

// The floor host: each of a step's Newton rounds makes the kind 3 call of
// every instance and one solve of the network's matrix (factorised once,
// before the timing, by the simulator's solver); nothing else.
void FloorHostSteps(benchmark::State& state, std::size_t count) {
    const simulate::SparseMatrix matrix = AssembledMatrix(
        CellNetwork(count), "cells-" + std::to_string(count), ROVESK_LIBRARY_PATH, kStep);
    const std::unique_ptr<simulate::LinearSolver> solver = simulate::MakeLinearSolver();
    // A value in the result is a failure, so the test is true when the matrix could not be
    // factorised.
    if (solver->Factorise(matrix)) {
        throw std::runtime_error("the cells' matrix is singular");
    }
    const std::vector<Handles>& handles = PopulationOf(count, BlocksFor(count)).handles();
    RegisterCallbacks(Query::kTrivial);
    const auto known = RoundsPerStep().find(count);
    const std::size_t rounds = known == RoundsPerStep().end() ? 2 : known->second;
    std::vector<double> x(matrix.size);
    LibraryCall call{UDM_CALL_EVALUATE};
    for (auto _ : state) {
        for (std::size_t step = 0; step < kTimedSteps; ++step) {
            for (std::size_t round = 0; round < rounds; ++round) {
                for (const Handles& h : handles) {
                    call(h);
                }
                // Solve overwrites x with the solution. Without the refill, each round would solve
                // for the previous answer and the values would drift.
                std::fill(x.begin(), x.end(), 1.0);  // a fresh right-hand side each time
                solver->Solve(x);
                benchmark::DoNotOptimize(x.data());
            }
        }
    }
    state.counters[kUnitsCounter] = static_cast<double>(kTimedSteps);
    state.counters[kRealTimeCounter] = 1;
}

void RegisterSimulation() {
    const std::string table = "Simulation: the many-cell network, per step";
    for (const std::size_t count : kCellCounts) {
        const std::string base = "simulate/N=" + std::to_string(count);
        // Registered before the two benchmarks that read RoundsPerStep, so that in registration
        // order the measured number of rounds is there when they need it.
        auto* step = benchmark::RegisterBenchmark(
            (base + "/step").c_str(),
            [count](benchmark::State& state) { SimulateCells(state, count); });
        // Manual time is required, because SimulateCells reports the difference of two runs and
        // not the length of its loop body.
        step->UseManualTime()->Unit(benchmark::kMillisecond);
        if (count >= 100'000) {
            step->Iterations(1);
        }
        benchmark::RegisterBenchmark(
            (base + "/library's evaluations").c_str(),
            [count](benchmark::State& state) { EvaluationsOfAStep(state, count); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "/floor host").c_str(), [count](
                                                                         benchmark::State& state) {
            FloorHostSteps(state, count);
        })->Unit(benchmark::kMillisecond);
        Compare(table, "N=" + std::to_string(count) + ": share of a step in the library's calls",
                base + "/library's evaluations", base + "/step", std::nullopt);
        Compare(table, "N=" + std::to_string(count) + ": step / floor host's step", base + "/step",
                base + "/floor host", 1.5);
        Rate("simulate N=" + std::to_string(count), base + "/step", "steps per second");
        // One size is enough to relate the cost of the output to that of a step, and it keeps the
        // files moderate.
        if (count == 10'000) {
            benchmark::RegisterBenchmark(
                (base + "/step with CSV").c_str(),
                [count](benchmark::State& state) { SimulateCells(state, count, true); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            Compare(table, "N=" + std::to_string(count) + ": step with every column to CSV / step",
                    base + "/step with CSV", base + "/step", 1.5);
        }
    }
}

}  // namespace
}  // namespace rovesk::bench

int main(int argc, char** argv) {
    // Registration loads the library but builds no population; those are made when a benchmark
    // first asks for them, so a filtered run does not allocate the million instances.
    rovesk::bench::RegisterCallPath();
    rovesk::bench::RegisterLocks();
    rovesk::bench::RegisterScaling();
    rovesk::bench::RegisterSimulation();
    return rovesk::bench::Main(argc, argv);
}
