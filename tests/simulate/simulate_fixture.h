// Runs netlists through the simulator on the built Rovesk library, loaded by
// path as the simulator host loads it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/simulate/netlist.h"
#include "host/simulate/simulator.h"

namespace rovesk::test {

inline const std::string kLibraryPath = ROVESK_LIBRARY_PATH;

// The fake component of fake_component.cpp with fault `fault`.
inline std::string FakeLibrary(int fault) {
    return std::string(FAKE_LIBRARY_DIR) + "/fake_simulated_" + std::to_string(fault) +
           FAKE_LIBRARY_SUFFIX;
}

// Every recorded quantity of a run, by column name, at every time.
struct Trace {
    std::vector<double> time;
    std::map<std::string, std::vector<double>> values;
    std::vector<simulate::ComponentMessage> messages;
    simulate::RunSummary summary;
    bool locksCounted = false;

    const std::vector<double>& operator[](const std::string& column) const {
        const auto found = values.find(column);
        if (found == values.end()) {
            throw std::runtime_error("no column " + column);
        }
        return found->second;
    }
};

inline Trace Simulate(std::string_view netlistText, const simulate::RunOptions& options,
                      const std::string& library = kLibraryPath) {
    const simulate::Netlist netlist = simulate::ParseNetlist(netlistText, "test.net");
    simulate::Simulator simulator(netlist, library);
    Trace trace;
    const std::vector<std::string> columns = simulator.columns();
    trace.summary = simulator.Run(options, [&](double time, std::span<const double> values) {
        trace.time.push_back(time);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            trace.values[columns[i]].push_back(values[i]);
        }
    });
    trace.messages = simulator.messages();
    trace.locksCounted = simulator.locksCounted();
    return trace;
}

inline Trace Simulate(std::string_view netlistText, double step, double stop,
                      const std::string& library = kLibraryPath) {
    return Simulate(netlistText, simulate::RunOptions{step, stop}, library);
}

// A directory of the test's own, made before and removed after it.
class ScratchDirectoryTest : public testing::Test {
  protected:
    void SetUp() override {
        directory_ = std::filesystem::temp_directory_path() /
                     ("rovesk-" +
                      std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // The path of a file in the directory, written with `text` unless empty.
    std::string File(const std::string& name, const std::string& text = "") {
        const std::string path = (directory_ / name).string();
        if (!text.empty()) {
            std::ofstream(path, std::ios::binary) << text;
        }
        return path;
    }

    std::filesystem::path directory_;
};

}  // namespace rovesk::test
