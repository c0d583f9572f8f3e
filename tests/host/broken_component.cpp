// A component that breaks the plug-in contract in chosen ways, for the
// reference host's own tests: the environment variable BROKEN_FAULT names
// the fault, or several separated by commas ("rhs-nan,print-stdout"; unset
// or "none": a sound component). The sound component is a
// rigid link: nodes "A" and "B" of nature TRANSLATIONAL_V held at the same
// velocity, its force "F" as extra variable and output, the same equations as
// the ground's. Its InstanceData keeps the family's fields at their offsets.
#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "interface/entry_points.h"
#include "platform/global_memory.h"

namespace {

enum class Fault {
    kNone,
    kManyVariables,     // 20 extra variables, each with an entry: sound
    kSmallInstance,     // 8 bytes of InstanceData, the force only: sound
    kVersion,           // interface version 3
    kInitFails,         // UDMInit returns 1
    kZeroNodes,         // nodeCount 0
    kInstanceOverrun,   // declares 8 bytes, writes 32
    kEndless,           // ListNodeInfo2 never returns null
    kUnterminatedName,  // a name of 52 characters without terminator
    kDuplicatePin,      // both nodes named "A"
    kEmptyName,         // node 1 has no name
    kNoNature,          // node 1 has no nature
    kHugeCounts,        // 65535 Jacobian entries declared
    kNanEntry,          // entry 1 is NaN
    kInfEntry,          // entry 3 is infinite
    kEntryOutside,      // entry 0 at row 5
    kFewerEntries,      // writes 3 of its 4 entries
    kMoreEntries,       // writes 5 entries, 4 declared
    kRhsUnwritten,      // leaves slot 2 of the right-hand side alone
    kRhsNan,            // writes NaN into slot 0
    kRhsPast,           // writes one slot past its variables
    kOutputNan,         // output 1 reads NaN
    kOutputUnknown,     // kind 5 does not find "F"
    kOddCode,           // kind 3 returns 12345
    kLockLeft,          // kind 3 leaves InstanceData locked
    kOverUnlock,        // kind 4 unlocks SolverData twice
    kMessageNull,       // kind 2 sends a null text
    kMessageLong,       // kind 2 sends 300 characters
    kMessageFlood,      // kind 3 sends 50 different messages, and one the same each time: sound
    kSolverWrite,       // kind 1 overwrites SolverData's vector-block handle
    kCrash,             // kind 3 writes through a null pointer
    kAbort,             // kind 4 aborts
    kHang,              // kind 4 never returns
    kUncheckedLock,     // uses block pointers without checking for null
    kWritesOnFailure,   // writes the force even when a block lock fails
    kOtherKindCode,     // kind 7 returns UDM_ERR_NO_HANDLE
    kNullNameCrash,     // kind 5 reads a null outputName
    kPrintStdout,       // every UDMMain64 call prints to stdout, without a line end: sound
    kPrintStderr,       // the same on stderr: sound
    kPrintJson,         // every call prints lines shaped like the host's records: sound
    kNotUtf8,           // descriptions, the output's name and a message hold Latin-1 bytes: sound
    kControlBytes,      // a description, a message and its output hold escape sequences: sound
    kHangAtInit,        // UDMInit never returns
    kDiesAtLoadOnce,    // UDMInit aborts in the process of validate's null-blocks group only
    kCount
};

constexpr struct {
    std::string_view name;
    Fault fault;
} kFaultNames[] = {
    {"many-variables", Fault::kManyVariables},
    {"small-instance", Fault::kSmallInstance},
    {"version", Fault::kVersion},
    {"init-fails", Fault::kInitFails},
    {"zero-nodes", Fault::kZeroNodes},
    {"instance-overrun", Fault::kInstanceOverrun},
    {"endless", Fault::kEndless},
    {"unterminated-name", Fault::kUnterminatedName},
    {"duplicate-pin", Fault::kDuplicatePin},
    {"empty-name", Fault::kEmptyName},
    {"no-nature", Fault::kNoNature},
    {"huge-counts", Fault::kHugeCounts},
    {"nan-entry", Fault::kNanEntry},
    {"inf-entry", Fault::kInfEntry},
    {"entry-outside", Fault::kEntryOutside},
    {"fewer-entries", Fault::kFewerEntries},
    {"more-entries", Fault::kMoreEntries},
    {"rhs-unwritten", Fault::kRhsUnwritten},
    {"rhs-nan", Fault::kRhsNan},
    {"rhs-past", Fault::kRhsPast},
    {"output-nan", Fault::kOutputNan},
    {"output-unknown", Fault::kOutputUnknown},
    {"odd-code", Fault::kOddCode},
    {"lock-left", Fault::kLockLeft},
    {"over-unlock", Fault::kOverUnlock},
    {"message-null", Fault::kMessageNull},
    {"message-long", Fault::kMessageLong},
    {"message-flood", Fault::kMessageFlood},
    {"solver-write", Fault::kSolverWrite},
    {"crash", Fault::kCrash},
    {"abort", Fault::kAbort},
    {"hang", Fault::kHang},
    {"unchecked-lock", Fault::kUncheckedLock},
    {"writes-on-failure", Fault::kWritesOnFailure},
    {"other-kind-code", Fault::kOtherKindCode},
    {"null-name-crash", Fault::kNullNameCrash},
    {"print-stdout", Fault::kPrintStdout},
    {"print-stderr", Fault::kPrintStderr},
    {"print-json", Fault::kPrintJson},
    {"not-utf8", Fault::kNotUtf8},
    {"control-bytes", Fault::kControlBytes},
    {"hang-at-init", Fault::kHangAtInit},
    {"dies-at-load-once", Fault::kDiesAtLoadOnce},
};

// The faults that BROKEN_FAULT names.
const std::bitset<static_cast<std::size_t>(Fault::kCount)>& TheFaults() {
    static const auto faults = [] {
        std::bitset<static_cast<std::size_t>(Fault::kCount)> named;
        const char* value = std::getenv("BROKEN_FAULT");
        std::string_view names = value != nullptr ? value : "";
        while (!names.empty()) {
            const std::string_view name = names.substr(0, names.find(','));
            names.remove_prefix(std::min(names.size(), name.size() + 1));
            for (const auto& known : kFaultNames) {
                if (known.name == name) {
                    named.set(static_cast<std::size_t>(known.fault));
                }
            }
        }
        return named;
    }();
    return faults;
}

bool Is(Fault fault) {
    return TheFaults().test(static_cast<std::size_t>(fault));
}

// Whether this process's command line holds `word` as an argument of its
// own: the case group that validate started it for.
bool CommandLineHas(std::string_view word) {
#if defined(_WIN32)
    const std::string_view line = GetCommandLineA();
    return line.find(std::string(" \"") + std::string(word) + "\" ") != std::string_view::npos;
#else
    std::FILE* file = std::fopen("/proc/self/cmdline", "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[4096];
    const std::size_t size = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    const std::string_view arguments(buffer, size);
    for (std::size_t at = 0; at < arguments.size();) {
        const std::size_t end = std::min(arguments.find('\0', at), arguments.size());
        if (arguments.substr(at, end - at) == word) {
            return true;
        }
        at = end + 1;
    }
    return false;
#endif
}

// What the printing faults print in every call.
void Chatter() {
    if (Is(Fault::kPrintStdout)) {
        std::fputs("chatter on stdout, no line end ", stdout);
    }
    if (Is(Fault::kPrintStderr)) {
        std::fputs("chatter on stderr, no line end ", stderr);
    }
    if (Is(Fault::kPrintJson)) {
        std::fputs(
            "{\"finding\": 1}\n{\"case\": 7}\n{\"end\": \"evaluate\", \"passed\": true}\n"
            "{\"done\": true}\n{\"skip\": [\"x\"]}\n",
            stdout);
        std::fflush(stdout);
    }
    if (Is(Fault::kControlBytes)) {
        std::fputs("\x1b[2J\x1b[31mred\x1b[0m\r\a\n", stdout);
        std::fflush(stdout);
    }
}

// The component's InstanceData: the family's fields at their offsets.
struct Data {
    double force;                  // 0x00
    std::int32_t entriesWritten;   // 0x08
    std::uint8_t reserved0[8];     // 0x0C
    std::int32_t firstEntryIndex;  // 0x14
    std::int32_t entryCount;       // 0x18
    std::uint8_t reserved1[4];     // 0x1C
};
static_assert(sizeof(Data) == 32);

MessageFunc message = nullptr;

// The name of the one output, "F" (not UTF-8 for kNotUtf8).
const char* OutputName() {
    return Is(Fault::kNotUtf8) ? "F\xB5" : "F";
}

std::uint16_t ExtraVariables() {
    return Is(Fault::kManyVariables) ? 20 : 1;
}

std::uint16_t Entries() {
    return static_cast<std::uint16_t>(4 + ExtraVariables() - 1);
}

void Store(void* block, std::size_t offset, const void* value, std::size_t size) {
    std::memcpy(static_cast<std::byte*>(block) + offset, value, size);
}

void WriteEntry(void* matrix, const SolverData& solver, std::size_t k, std::int32_t row,
                std::int32_t column, double value) {
    Store(matrix, solver.rowIndexOffset + 4 * k, &row, 4);
    Store(matrix, solver.columnIndexOffset + 4 * k, &column, 4);
    Store(matrix, solver.valueOffset + 8 * k, &value, 8);
}

void Stamp(Data* data, const SolverData& solver, void* matrix) {
    struct {
        std::int32_t row, column;
        double value;
    } entries[] = {{0, 2, 1.0}, {2, 0, 1.0}, {1, 2, -1.0}, {2, 1, -1.0}};
    if (Is(Fault::kNanEntry)) {
        entries[1].value = std::numeric_limits<double>::quiet_NaN();
    }
    if (Is(Fault::kInfEntry)) {
        entries[3].value = std::numeric_limits<double>::infinity();
    }
    if (Is(Fault::kEntryOutside)) {
        entries[0].row = 5;
    }
    const std::size_t written = Is(Fault::kFewerEntries) ? 3 : 4;
    for (std::size_t k = 0; k < written; ++k) {
        WriteEntry(matrix, solver, k, entries[k].row, entries[k].column, entries[k].value);
    }
    std::size_t k = written;
    for (std::int32_t extra = 3; extra < 2 + ExtraVariables(); ++extra) {
        WriteEntry(matrix, solver, k++, extra, extra, 1.0);
    }
    if (Is(Fault::kMoreEntries)) {
        WriteEntry(matrix, solver, k++, 0, 0, 1.0);
    }
    if (!Is(Fault::kSmallInstance)) {
        data->firstEntryIndex = 0;
        data->entryCount = static_cast<std::int32_t>(k);
        data->entriesWritten = static_cast<std::int32_t>(k);
    }
    if (Is(Fault::kMessageNull) && message != nullptr) {
        message(2, nullptr);
    }
    if (Is(Fault::kNotUtf8) && message != nullptr) {
        message(2, "Kraft in \xB5N, caf\xE9 \xC3\x28");
    }
    if (Is(Fault::kControlBytes) && message != nullptr) {
        message(2, "\x1b[31mred\x1b[0m\r\nresult             ok\a");
    }
    if (Is(Fault::kMessageLong) && message != nullptr) {
        char text[301];
        std::memset(text, 'x', 300);
        text[300] = '\0';
        message(2, text);
    }
}

void Evaluate(Data* data, const SolverData& solver, void* vector) {
    double solution;
    std::memcpy(&solution, static_cast<std::byte*>(vector) + solver.solutionOffset + 16, 8);
    data->force = solution;
    const std::size_t dimension = 2 + ExtraVariables();
    for (std::size_t slot = 0; slot < dimension + (Is(Fault::kRhsPast) ? 1 : 0); ++slot) {
        if (Is(Fault::kRhsUnwritten) && slot == 2) {
            continue;
        }
        const double value =
            Is(Fault::kRhsNan) && slot == 0 ? std::numeric_limits<double>::quiet_NaN() : 0.0;
        Store(vector, solver.rhsOffset + 8 * slot, &value, 8);
    }
    if (Is(Fault::kMessageFlood) && message != nullptr) {
        static int evaluations = 0;
        ++evaluations;
        for (int note = 0; note < 50; ++note) {
            char text[64];
            std::snprintf(text, sizeof text, "evaluation %d, note %d", evaluations, note);
            message(2, text);
        }
        message(3, "evaluated");
    }
    if (Is(Fault::kCrash)) {
        volatile double* nowhere = nullptr;
        *nowhere = solution;
    }
}

// The call kinds that reach the blocks: 2, 3 and 4 both, 6 the vector.
int WithBlocks(int kind, const double* index, double* result, Data* data, SolverData* solver) {
    const bool needsMatrix = kind != UDM_CALL_GET_OUTPUT;
    if (!Is(Fault::kUncheckedLock) &&
        (solver->vectorBlock == nullptr || (needsMatrix && solver->matrixBlock == nullptr))) {
        return UDM_ERR_NO_HANDLE;
    }
    void* vector = GlobalLock(solver->vectorBlock);
    void* matrix = needsMatrix ? GlobalLock(solver->matrixBlock) : nullptr;
    int code = UDM_OK;
    if (!Is(Fault::kUncheckedLock) && (vector == nullptr || (needsMatrix && matrix == nullptr))) {
        code = UDM_ERR_LOCK;
        if (Is(Fault::kWritesOnFailure)) {
            data->force = -1.0;
        }
    } else if (kind == UDM_CALL_STAMP) {
        Stamp(data, *solver, matrix);
    } else if (kind == UDM_CALL_EVALUATE) {
        Evaluate(data, *solver, vector);
        if (Is(Fault::kOddCode)) {
            code = 12345;
        }
    } else if (kind == UDM_CALL_CHECK_BLOCKS) {
        if (Is(Fault::kAbort)) {
            std::abort();
        }
        while (Is(Fault::kHang)) {
        }
        if (Is(Fault::kUncheckedLock)) {
            *static_cast<volatile char*>(matrix) = *static_cast<volatile char*>(vector);
        }
    } else {
        const double number = *index;
        *result = 0.0;
        if (number >= 1.0 && number < 2.0) {
            *result =
                Is(Fault::kOutputNan) ? std::numeric_limits<double>::quiet_NaN() : data->force;
        } else {
            code = UDM_ERR_OUTPUT_INDEX;
        }
    }
    if (vector != nullptr) {
        GlobalUnlock(solver->vectorBlock);
    }
    if (matrix != nullptr) {
        GlobalUnlock(solver->matrixBlock);
    }
    return code;
}

int Dispatch(int kind, const char* name, const double* index, double* result, Data* data,
             SolverData* solver) {
    switch (kind) {
        case UDM_CALL_DECLARE:
            data->force = 0.0;
            solver->extraVariableCount = ExtraVariables();
            solver->jacobianEntryCount = Is(Fault::kHugeCounts) ? 65535 : Entries();
            solver->thirdCount = 0;
            if (Is(Fault::kSolverWrite)) {
                solver->vectorBlock = nullptr;
            }
            return UDM_OK;
        case UDM_CALL_HAS_OUTPUT:
            if ((name == nullptr && !Is(Fault::kNullNameCrash)) || result == nullptr) {
                return UDM_ERR_NO_HANDLE;
            }
            *result =
                std::strcmp(name, OutputName()) == 0 && !Is(Fault::kOutputUnknown) ? 1.0 : 0.0;
            return UDM_OK;
        case UDM_CALL_GET_OUTPUT:
            if (index == nullptr || result == nullptr) {
                return UDM_ERR_NO_HANDLE;
            }
            [[fallthrough]];
        case UDM_CALL_STAMP:
        case UDM_CALL_EVALUATE:
        case UDM_CALL_CHECK_BLOCKS:
            return WithBlocks(kind, index, result, data, solver);
        default:
            return kind == 7 && Is(Fault::kOtherKindCode) ? UDM_ERR_NO_HANDLE : UDM_OK;
    }
}

// A record that holds the force only: the component declares 8 bytes.
struct SmallData {
    double force;
};

}  // namespace

extern "C" {

int GetVersionNumber() noexcept {
    return Is(Fault::kVersion) ? 3 : UDM_INTERFACE_VERSION;
}

int UDCmodelOpt() noexcept {
    return UDM_MODEL_OPTIONS;
}

int UDMInit(MessageFunc messageFunc, QueryFunc, ModelInitInfo* info) noexcept {
    while (Is(Fault::kHangAtInit)) {
    }
    if (Is(Fault::kDiesAtLoadOnce) && CommandLineHas("null-blocks")) {
        std::abort();
    }
    message = messageFunc;
    if (info != nullptr) {
        const bool small = Is(Fault::kSmallInstance) || Is(Fault::kInstanceOverrun);
        *info = {static_cast<std::uint16_t>(Is(Fault::kZeroNodes) ? 0 : 2),
                 static_cast<std::uint16_t>(small ? sizeof(SmallData) : sizeof(Data)), 0};
    }
    return Is(Fault::kInitFails) ? 1 : 0;
}

NodeInfo* ListNodeInfo2(std::int32_t index) noexcept {
    static NodeInfo info;
    const char* const names[] = {"A",
                                 Is(Fault::kDuplicatePin) ? "A"
                                 : Is(Fault::kEmptyName)  ? ""
                                                          : "B",
                                 "F"};
    if (index < 0 || (index > 2 && !Is(Fault::kEndless))) {
        return nullptr;
    }
    info = {};
    if (index > 2) {
        std::strcpy(info.name, "more");
        info.kind = UDM_KIND_OUTPUT;
        return &info;
    }
    std::strcpy(info.name, index == 2 ? OutputName() : names[index]);
    if (Is(Fault::kUnterminatedName) && index == 2) {
        std::memset(info.name, 'n', sizeof info.name);
    }
    info.kind = index < 2 ? UDM_KIND_NODE : UDM_KIND_OUTPUT;
    std::strcpy(info.description, index < 2 ? "Link node" : "Force [N] through the link");
    if (Is(Fault::kNotUtf8)) {
        std::strcpy(info.description, index < 2 ? "Verbindungsknoten \xE0 \xFF" : "Kraft [\xB5N]");
    }
    if (Is(Fault::kControlBytes) && index == 0) {
        std::strcpy(info.description, "Link\tnode\x1b[2J\x7f");
    }
    if (index < 2 && !(Is(Fault::kNoNature) && index == 1)) {
        std::strcpy(info.nature, "TRANSLATIONAL_V");
    }
    return &info;
}

int UDMMain64(int kind, const char* name, const double* index, double* result, MemHandle instance,
              MemHandle solver) noexcept {
    Chatter();
    if (instance == nullptr || solver == nullptr) {
        return UDM_ERR_NO_HANDLE;
    }
    void* data = GlobalLock(instance);
    if (data == nullptr) {
        return UDM_ERR_LOCK;
    }
    auto* solverData = static_cast<SolverData*>(GlobalLock(solver));
    if (solverData == nullptr) {
        GlobalUnlock(instance);
        return UDM_ERR_LOCK;
    }
    int code = UDM_OK;
    if (Is(Fault::kSmallInstance)) {
        // The force alone lives in the block; the rest in a scratch record.
        Data scratch{};
        std::memcpy(&scratch.force, data, sizeof scratch.force);
        code = Dispatch(kind, name, index, result, &scratch, solverData);
        std::memcpy(data, &scratch.force, sizeof scratch.force);
    } else {
        code = Dispatch(kind, name, index, result, static_cast<Data*>(data), solverData);
    }
    if (kind == UDM_CALL_EVALUATE && Is(Fault::kLockLeft)) {
        GlobalLock(instance);
    }
    if (kind == UDM_CALL_CHECK_BLOCKS && Is(Fault::kOverUnlock)) {
        GlobalUnlock(solver);
    }
    GlobalUnlock(solver);
    GlobalUnlock(instance);
    return code;
}

}  // extern "C"
