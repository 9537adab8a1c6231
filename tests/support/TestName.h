// The running test's name as a file name, for the scratch folders and logs a test makes.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace pj::testing {

// "<prefix><suite>_<test>", with the '/' of parameterised suites and instances made '_'. The
// prefix keeps programs that share one scratch root apart.
inline std::string CurrentTestName(const std::string& prefix = std::string()) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix;
    if (info != nullptr) {
        name += std::string(info->test_suite_name()) + "_" + info->name();
    } else {
        name += "outside_a_test";
    }
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

}  // namespace pj::testing
