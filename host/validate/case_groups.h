// The case groups of udm-host validate. Each group runs in a process of its
// own (udm-host case-group NAME LIBRARY), so that a component that crashes,
// aborts or hangs in one case fails that group only, and a group that needs
// a library no one has called yet gets one. A group reports through a
// GroupReportWriter (group_report.h).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/reference_host.h"
#include "host/validate/group_report.h"

namespace rovesk::host::validate {

struct CaseGroup {
    std::string_view name;
    std::string_view description;
};

// Every group, in the order validate runs them.
std::span<const CaseGroup> CaseGroups();

// Runs one group on the library, its instances with the texts, reporting to
// `report`; a library that does not load fails the load group and skips the
// others. False for an unknown group.
bool RunCaseGroup(std::string_view name, const std::string& library, const InstanceTexts& texts,
                  GroupReportWriter& report);

}  // namespace rovesk::host::validate
