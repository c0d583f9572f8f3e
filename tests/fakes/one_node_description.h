// The identification and description entry points of the tests' fake
// components: interface version 2, option word 9, one node "A" of nature
// TRANSLATIONAL_V and, when FAKE_OUTPUT_NAME is defined, one output of that
// name. Included by exactly one source file of each fake component, which
// adds UDMInit and UDMMain64.
#pragma once

#include <cstring>

#include "interface/entry_points.h"

extern "C" {

int GetVersionNumber() noexcept {
    return UDM_INTERFACE_VERSION;
}

int UDCmodelOpt() noexcept {
    return UDM_MODEL_OPTIONS;
}

NodeInfo* ListNodeInfo2(std::int32_t index) noexcept {
    static NodeInfo info;
    if (index == 0) {
        std::strcpy(info.name, "A");
        info.kind = UDM_KIND_NODE;
        std::strcpy(info.nature, "TRANSLATIONAL_V");
        return &info;
    }
#ifdef FAKE_OUTPUT_NAME
    if (index == 1) {
        std::strcpy(info.name, FAKE_OUTPUT_NAME);
        info.kind = UDM_KIND_OUTPUT;
        return &info;
    }
#endif
    return nullptr;
}

}  // extern "C"
