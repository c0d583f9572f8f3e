// The case groups of udm-host validate. Each group runs in a process of its
// own (udm-host case-group NAME LIBRARY), so that a component that crashes,
// aborts or hangs in one case fails that group only, and a group that needs
// a library no one has called yet gets one.
//
// A group reports on stdout, one JSON object a line, each written out at
// once so that a crash loses nothing said before it:
//   {"case": NAME}              a case begins
//   {"call": TEXT}              the next call into the library
//   {"finding": {...}}          a broken rule (a Finding, as report.h writes it)
//   {"end": NAME, "passed": B}  the case is over
//   {"skip": REASON}            the group cannot run (the load failed)
//   {"done": true}              the group is over
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "host/reference_host.h"

namespace rovesk::host::validate {

struct CaseGroup {
    std::string_view name;
    std::string_view description;
};

// Every group, in the order validate runs them.
std::span<const CaseGroup> CaseGroups();

// Runs one group on the library, its instances with the texts, reporting on
// out. False for an unknown group.
bool RunCaseGroup(std::string_view name, const std::string& library, const InstanceTexts& texts,
                  std::ostream& out);

}  // namespace rovesk::host::validate
