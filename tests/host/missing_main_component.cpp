// A component library without UDMMain64, for the host's own tests: the
// host must refuse to load it, naming the missing entry point. The
// components that break the rules in other ways are in broken_component.cpp.
#include "interface/entry_points.h"
#include "tests/fakes/one_node_description.h"

extern "C" {

int UDMInit(MessageFunc, QueryFunc, ModelInitInfo* info) noexcept {
    *info = {2, 64, 0};
    return 0;
}

}  // extern "C"
