// The built library, loaded by path as a host loads it: each entry point is
// found by its exact name, and only by it.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dynamic_library.h"

namespace {

TEST(LibraryLoad, EachEntryPointIsFoundByItsExactName) {
    const rovesk::platform::DynamicLibrary library(ROVESK_LIBRARY_PATH);
    for (const char* name :
         {"GetVersionNumber", "ListNodeInfo2", "UDCmodelOpt", "UDMInit", "UDMMain64"}) {
        EXPECT_NE(library.Symbol(name), nullptr) << name;
    }
    for (const char* name : {"ListNodeInfo", "UDMMain", "udmmain64", "GetVersionNumber "}) {
        EXPECT_EQ(library.Symbol(name), nullptr) << "'" << name << "'";
    }

    // The addresses are the functions themselves.
    using IntFunc = int (*)();
    for (const auto& [name, value] : {std::pair{"GetVersionNumber", 2}, {"UDCmodelOpt", 9}}) {
        void* address = library.Symbol(name);
        ASSERT_NE(address, nullptr) << name;
        IntFunc function;
        std::memcpy(&function, &address, sizeof function);
        EXPECT_EQ(function(), value) << name;
    }
}

TEST(LibraryLoad, AMissingFileIsAnErrorNamingThePath) {
    try {
        rovesk::platform::DynamicLibrary library("no-such-dir/Rovesk-missing.lib");
        FAIL() << "loaded a file that does not exist";
    } catch (const std::runtime_error& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("'no-such-dir/Rovesk-missing.lib'"), std::string::npos) << what;
        // The system's reason in words, not only an error number.
        const std::string reason = what.substr(what.find("': ") + 3);
        EXPECT_NE(reason.rfind("Windows error", 0), 0u) << what;
        EXPECT_FALSE(reason.empty()) << what;
    }
}

}  // namespace
