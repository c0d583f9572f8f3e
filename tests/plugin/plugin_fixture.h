// A host session on the built Rovesk library, loaded by path as the simulator
// loads it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/reference_host.h"
#include "model/instance_data.h"

namespace rovesk::test {

using ground::InstanceData;

inline const std::string kLibraryPath = ROVESK_LIBRARY_PATH;

class PluginTest : public ::testing::Test {
  protected:
    host::Session session{kLibraryPath};
    host::Host& host = session.host();

    std::unique_ptr<host::Instance> NewInstance(const std::string& name = "ground1",
                                                const host::BlockLayout& layout = {}) {
        return session.NewInstance(name, layout);
    }

    // Calls UDMMain64 and fails the test when a lock count changed.
    int Call(host::Instance& instance, int callKind, const char* outputName = nullptr,
             const double* outputIndex = nullptr, double* result = nullptr) {
        const host::CallOutcome outcome =
            session.Call(instance, callKind, outputName, outputIndex, result);
        EXPECT_TRUE(outcome.locksBalanced) << "call kind " << callKind;
        return outcome.code;
    }
};

}  // namespace rovesk::test
