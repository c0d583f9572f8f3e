#include "interface/component.h"

#include "interface/text.h"

namespace rovesk {
namespace {

// The component's one description record, zero at load.
constinit NodeInfo nodeInfo{};

// Descriptions pass through a text buffer of this size on their way into the
// record, so a description holds at most 63 characters.
constexpr std::size_t kDescriptionPassSize = 64;

}  // namespace

NodeInfo* DescribeVariable(const Variable& variable) noexcept {
    NodeInfo& record = nodeInfo;
    CopyBoundedText(record.name, sizeof record.name, variable.name);
    record.kind = variable.kind;
    CopyBoundedText(record.description, kDescriptionPassSize, variable.description);
    if (variable.nature != nullptr) {
        CopyBoundedText(record.nature, sizeof record.nature, variable.nature);
    }
    return &record;
}

}  // namespace rovesk
