// The SKF operator (CGMKeyOperator) bound to a soft key: the soft driver installed under a
// vendor name in a folder of its own, its store provisioned in-process, and the driver's control
// interface at hand through the same loaded module.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "skf/GMKeyOperator.h"
#include "support/Environment.h"
#include "support/TestName.h"
#include "support/TraceCapture.h"
#include "support/softkey/SoftKeyInstall.h"
#include "token/ResultCodes.h"

namespace pj::testing {

class GMKeyOperatorTest : public ::testing::Test {
protected:
    // Scratch folders of these tests start so, apart from the soft driver's own tests.
    static constexpr const char* kScratchPrefix = "skf_";

    void SetUp() override {
        const std::string base = FreshDir(CurrentTestName(kScratchPrefix));
        storeRoot_ = base + "/store";
        driverDir_ = base + "/drivers";
        std::filesystem::create_directories(storeRoot_);
        std::filesystem::create_directories(driverDir_);
        builder_ = std::make_unique<StoreBuilder>(storeRoot_);
        driverPath_ = InstallSoftDriver(driverDir_, "GEA", Variant());
        SetEnvironment(StoreEnvName("GEA").c_str(), storeRoot_.c_str());
        control_ = std::make_unique<SoftSkf>(driverPath_);
        ASSERT_TRUE(control_->loaded());
        control_->Reset();
        ASSERT_EQ(0, control_->SetStore(storeRoot_.c_str()));
    }
    void TearDown() override {
        op_.reset();
        if (control_) control_->Reset();
    }

    virtual std::string Variant() const { return "softskf"; }

    // One device KEY1 (serial HT0000000001) with application APP1, user PIN 123456.
    void StandardKey() {
        ASSERT_TRUE(builder().Device("KEY1", "HT0000000001"));
        ASSERT_TRUE(builder().App("KEY1", "APP1", "123456"));
    }
    // The standard key with a zeroed key information file under the library's own scheme.
    void FormattedKey() {
        StandardKey();
        ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE01", std::string(1024, '\0')));
    }

    skf::CGMKeyOperator& Op() {
        if (!op_) op_ = std::make_unique<skf::CGMKeyOperator>(driverPath_.c_str());
        return *op_;
    }

    const std::string& DriverPathForTest() const { return driverPath_; }
    StoreBuilder& builder() { return *builder_; }
    SoftSkf& control() { return *control_; }
    const std::string& storeRoot() const { return storeRoot_; }

    // The SKF functions called since the log was last cleared, in order.
    std::vector<std::string> Calls() const {
        std::vector<std::string> names;
        const std::string log = control_->CallLog();
        static const std::regex call(R"(\] (SKF_\w+)\()");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), call); it != std::sregex_iterator(); ++it) {
            names.push_back((*it)[1].str());
        }
        return names;
    }
    int CountCalls(const std::string& fn) const {
        int n = 0;
        for (const std::string& c : Calls()) n += c == fn;
        return n;
    }

    // The content of a file of the soft key's APP1; false when it does not exist.
    bool FileContent(const std::string& name, std::string* content) const {
        softkey::Bytes data;
        if (builder_->store().ReadFileData("KEY1", "APP1", name, data) != softkey::store::Status::Ok) return false;
        content->assign(data.begin(), data.end());
        return true;
    }
    bool HasFile(const std::string& name) const {
        std::string ignored;
        return FileContent(name, &ignored);
    }

private:
    std::string storeRoot_;
    std::string driverDir_;
    std::string driverPath_;
    std::unique_ptr<StoreBuilder> builder_;
    std::unique_ptr<SoftSkf> control_;
    std::unique_ptr<skf::CGMKeyOperator> op_;
};

}  // namespace pj::testing
