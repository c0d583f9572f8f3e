/*
 * Loads a component library, looks up its entry points by name and copies out the description it
 * gives of itself. Construction either resolves all five functions or throws. ReadDescription then
 * calls one of them with rising indexes until it returns null or the limit is reached.
 */
#include "host/library.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace rovesk::host {
namespace {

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

// A text field read no further than its end; `cut` tells whether it had no
// terminator there.
template <std::size_t N>
std::string Field(const char (&text)[N], bool& cut) {
    // With N = 4, the bytes "abcd" give length 4 and count as cut, while "abc" and its terminator
    // give 3.
    const std::size_t length = strnlen(text, N);
    cut = length == N;
    return std::string(text, length);
}

}  // namespace

ComponentLibrary::ComponentLibrary(const std::string& path) : library_(path) {
    // If a name is missing, the exception leaves the constructor and library_, already built, is
    // destroyed.
    getVersionNumber = Resolve<GetVersionNumberFunc>(library_, "GetVersionNumber");
    udcModelOpt = Resolve<UDCmodelOptFunc>(library_, "UDCmodelOpt");
    udmInit = Resolve<UDMInitFunc>(library_, "UDMInit");
    listNodeInfo2 = Resolve<ListNodeInfo2Func>(library_, "ListNodeInfo2");
    udmMain64 = Resolve<UDMMain64Func>(library_, "UDMMain64");
}

DescriptionRead ReadDescription(const ComponentLibrary& library, std::int32_t limit) {
    DescriptionRead read;
    for (std::int32_t index = 0; index <= limit; ++index) {
        const NodeInfo* info = library.listNodeInfo2(index);
        if (info == nullptr) {
            return read;
        }
        // Index limit is only a probe: with a limit of 2, records 0 and 1 are stored, and a record
        // at 2 just sets endless.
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
    // Reached only with a negative limit, for which the library is never called.
    return read;
}

}  // namespace rovesk::host
