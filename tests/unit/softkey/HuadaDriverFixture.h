// A fresh store per test and the built Huada driver loaded by path, with its control state
// reset and pointed at the store.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DriverFixture.h"
#include "support/softkey/SoftKeyInstall.h"

namespace pj::testing {

class HuadaDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = FreshDir(CurrentTestName());
        builder_ = std::make_unique<StoreBuilder>(root_);
        hd_ = std::make_unique<SoftHd>(BuiltDriverPath(kSoftHd));
        ASSERT_TRUE(hd_->loaded()) << hd_->path();
        hd_->Reset();
        ASSERT_EQ(0, hd_->SetStore(root_.c_str()));
        handlesAtStart_ = hd_->OpenHandleCount();
    }

    void TearDown() override { hd_->Reset(); }

    SoftHd& hd() { return *hd_; }
    StoreBuilder& builder() { return *builder_; }
    const std::string& root() const { return root_; }

    // Key 0, serial HD0000000001, user PIN 123456, 8192 bytes, no file: the usual start.
    void StandardKey(std::uint32_t retries = 6) {
        ASSERT_TRUE(builder().FileKey(0, "HD0000000001", "123456", 8192, retries));
    }

    softkey::hs::HSHANDLE Connect(std::int32_t number = 0) {
        softkey::hs::HSHANDLE dev = nullptr;
        EXPECT_EQ(softkey::hs::HS_OK, hd().HSConnectDev(number, &dev)) << "key " << number;
        return dev;
    }

    // The size HSReadFile reports for a null buffer; the result of the query in *rc.
    std::uint32_t SizeOf(softkey::hs::HSHANDLE dev, std::int32_t file, softkey::hs::HSRESULT* rc = nullptr) {
        std::uint32_t len = 0;
        softkey::hs::HSRESULT r = hd().HSReadFile(dev, file, nullptr, &len);
        if (rc) *rc = r;
        return len;
    }

    std::uint32_t FreeSize(softkey::hs::HSHANDLE dev) {
        std::uint32_t free = 0;
        EXPECT_EQ(softkey::hs::HS_OK, hd().HSGetFreeSize(dev, &free));
        return free;
    }

    // The whole file through the driver, as a product reads it: size first, then the content.
    std::string ReadAll(softkey::hs::HSHANDLE dev, std::int32_t file) {
        std::uint32_t len = SizeOf(dev, file);
        std::string content(len, '\0');
        EXPECT_EQ(softkey::hs::HS_OK, hd().HSReadFile(dev, file, content.data(), &len));
        content.resize(len);
        return content;
    }

    std::uint32_t RetriesLeft(unsigned number = 0) {
        softkey::store::FileKeyRecord rec;
        EXPECT_TRUE(builder().LoadFileKey(number, rec));
        return rec.user.retriesLeft;
    }

    unsigned HandlesOpened() { return hd().OpenHandleCount() - handlesAtStart_; }

private:
    std::string root_;
    std::unique_ptr<StoreBuilder> builder_;
    std::unique_ptr<SoftHd> hd_;
    unsigned handlesAtStart_ = 0;
};

}  // namespace pj::testing
