// A component library as the host loads it: its five entry points resolved
// by name, and its description read through ListNodeInfo2.
#pragma once

#include <array>
#include <cstdint>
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

}  // namespace rovesk::host
