// A fresh store per test and the built driver loaded by path, with its control state reset.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/TestName.h"
#include "support/softkey/SoftKeyInstall.h"

namespace pj::testing {

using namespace pj::skf;

// Members are destroyed in reverse order, so the driver object goes before the store builder and
// the path they were both set up with.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = FreshDir(CurrentTestName());
        builder_ = std::make_unique<StoreBuilder>(root_);
        skf_ = std::make_unique<SoftSkf>(BuiltDriverPath());
        ASSERT_TRUE(skf_->loaded()) << skf_->path();
        // State left in the driver by an earlier test is cleared before the new store is set. The
        // handle count is taken last, as the baseline for this test.
        skf_->Reset();
        ASSERT_EQ(0, skf_->SetStore(root_.c_str()));
        handlesAtStart_ = skf_->OpenHandleCount();
    }

    void TearDown() override { skf_->Reset(); }

    SoftSkf& skf() { return *skf_; }
    StoreBuilder& builder() { return *builder_; }
    const std::string& root() const { return root_; }

    // One device KEY1 with application APP1 (user PIN 123456): the usual starting point.
    void StandardKey(std::uint32_t retries = 6) {
        ASSERT_TRUE(builder().Device("KEY1", "HT0000000001"));
        ASSERT_TRUE(builder().App("KEY1", "APP1", "123456", retries, "admin88"));
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failure is
    // recorded, the handle is returned as it stands and the test goes on.
    pj::skf::DEVHANDLE Connect(const char* name = "KEY1") {
        pj::skf::DEVHANDLE dev = nullptr;
        EXPECT_EQ(pj::skf::SAR_OK, skf().SKF_ConnectDev(const_cast<char*>(name), &dev));
        return dev;
    }

    pj::skf::HAPPLICATION Open(pj::skf::DEVHANDLE dev, const char* name = "APP1") {
        pj::skf::HAPPLICATION app = nullptr;
        EXPECT_EQ(pj::skf::SAR_OK, skf().SKF_OpenApplication(dev, const_cast<char*>(name), &app));
        return app;
    }

    pj::skf::HCONTAINER OpenContainer(pj::skf::HAPPLICATION app, const char* name) {
        pj::skf::HCONTAINER con = nullptr;
        EXPECT_EQ(pj::skf::SAR_OK, skf().SKF_OpenContainer(app, const_cast<char*>(name), &con));
        return con;
    }

    // Returns the result code unchecked, so tests can expect a refusal. The count is collected
    // even when the caller does not want it.
    pj::skf::ULONG VerifyUser(pj::skf::HAPPLICATION app, const char* pin, pj::skf::ULONG* retry = nullptr) {
        pj::skf::ULONG r = 0;
        pj::skf::ULONG rc = skf().SKF_VerifyPIN(app, pj::skf::USER_TYPE, const_cast<char*>(pin), &r);
        if (retry) *retry = r;
        return rc;
    }

    // Counted from the baseline, so handles that were already open at the start are left out.
    unsigned HandlesOpened() { return skf().OpenHandleCount() - handlesAtStart_; }

private:
    std::string root_;
    std::unique_ptr<StoreBuilder> builder_;
    std::unique_ptr<SoftSkf> skf_;
    unsigned handlesAtStart_ = 0;
};

// The driver interface takes non-const pointers even for input. Pass these results only as input,
// since writing to a string literal is undefined.
inline char* Text(const char* s) { return const_cast<char*>(s); }
inline pj::skf::BYTE* Data(const char* s) { return reinterpret_cast<pj::skf::BYTE*>(const_cast<char*>(s)); }

}  // namespace pj::testing
