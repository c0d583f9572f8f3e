// A test program that ends with exit code 0 in the middle of its run, as a
// crash under Wine was seen to: the test runner must count it as a failure
// (its CTest test passes on the runner saying so).
#include <gtest/gtest.h>

#include <cstdlib>

TEST(ReportedSuccess, AProgramThatEndsMidwayWithCodeZero) {
    std::_Exit(0);
}

TEST(ReportedSuccess, ATestAfterIt) {
    SUCCEED();
}
