// A file-API operator on soft keys: the soft file-API driver installed as "HD_HardAPI" in a
// folder on this program's library search path (so the operator loads it by bare name, exactly
// as the product does), its store provisioned in-process, and the driver's control interface at
// hand through the same loaded module. Each test program installs one driver variant once.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "huada/HDKeyOperator.h"
#include "support/Environment.h"
#include "support/TraceCapture.h"
#include "support/softkey/SoftKeyInstall.h"
#include "support/TestName.h"
#include "token/KeyInfo.h"
#include "token/ResultCodes.h"
#include "unit/huada/DriverSearch.h"

namespace pj::huada::testing {

// The test's name, kept apart from the same test run over another driver variant.
inline std::string CurrentTestName() { return pj::testing::CurrentTestName(std::string(PJ_HD_DRIVER_VARIANT) + "_"); }

// The driver copy of this program, installed on first use. Natively a loaded driver stays
// mapped, so it is installed once and never copied over while loaded.
inline const std::string& InstalledDriver() {
    static const std::string path = [] {
        const std::string folder = std::filesystem::absolute(PJ_HD_DRIVER_DIR).string();
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(AddDriverFolderToSearchPath(folder)) << folder;
        return pj::testing::InstallHuadaDriver(folder, PJ_HD_DRIVER_VARIANT);
    }();
    return path;
}

// One HS call as the driver logged it.
struct LoggedCall {
    std::string name;
    std::uint32_t result;
};

class FileKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string base = pj::testing::FreshDir(CurrentTestName());
        storeRoot_ = base + "/store";
        std::filesystem::create_directories(storeRoot_);
        builder_ = std::make_unique<pj::testing::StoreBuilder>(storeRoot_);
        pj::testing::SetEnvironment(pj::testing::StoreEnvName(pj::testing::kHuadaDriverStem).c_str(), storeRoot_.c_str());
        control_ = std::make_unique<pj::testing::SoftHd>(InstalledDriver());
        ASSERT_TRUE(control_->loaded());
        control_->Reset();
        ASSERT_EQ(0, control_->SetStore(storeRoot_.c_str()));
        // A handle whose disconnect a test refused on purpose outlives that test.
        handlesAtStart_ = control_->OpenHandleCount();
    }
    void TearDown() override {
        op_.reset();
        if (control_) control_->Reset();
    }

    // Key 0, serial HD0000000001, user PIN 123456, with file 1 of 1024 zero bytes.
    void FormattedKey(unsigned number = 0, std::uint32_t totalSpace = softkey::store::kDefaultTotalSpace) {
        ASSERT_TRUE(builder().FileKey(number, "HD000000000" + std::to_string(number + 1), "123456", totalSpace, 6,
                                      true));
    }
    // A key as the vendor delivers it: no file at all.
    void BlankKey(unsigned number = 0) {
        ASSERT_TRUE(builder().FileKey(number, "HD000000000" + std::to_string(number + 1), "123456"));
    }
    // A formatted key whose file 1 holds image.
    void KeyWithImage(const token::KeyInfoImage& image, unsigned number = 0) {
        BlankKey(number);
        ASSERT_TRUE(builder().FileKeyFile(number, 1, std::string(image.begin(), image.end())));
    }

    CHDKeyOperator& Op() {
        if (!op_) op_ = std::make_unique<CHDKeyOperator>();
        return *op_;
    }
    void DropOperator() { op_.reset(); }

    pj::testing::StoreBuilder& builder() { return *builder_; }
    pj::testing::SoftHd& control() { return *control_; }
    const std::string& storeRoot() const { return storeRoot_; }

    // The HS calls since the log was last cleared, in order, with their results.
    std::vector<LoggedCall> LoggedCalls() const {
        std::vector<LoggedCall> calls;
        const std::string log = control_->CallLog();
        static const std::regex call(R"(\] (HS\w+)\(.*\) = 0x([0-9A-Fa-f]{8}))");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), call); it != std::sregex_iterator(); ++it) {
            calls.push_back({(*it)[1].str(), static_cast<std::uint32_t>(std::stoul((*it)[2].str(), nullptr, 16))});
        }
        return calls;
    }
    std::vector<std::string> Calls() const {
        std::vector<std::string> names;
        for (const LoggedCall& c : LoggedCalls()) names.push_back(c.name);
        return names;
    }
    int CountCalls(const std::string& fn) const {
        int n = 0;
        for (const std::string& c : Calls()) n += c == fn;
        return n;
    }
    // Every device the operator opened was closed again, and it keeps no handle.
    void ExpectDeviceClosed() {
        int opened = 0;
        int closed = 0;
        for (const LoggedCall& c : LoggedCalls()) {
            opened += c.name == "HSConnectDev" && c.result == 0;
            closed += c.name == "HSDisconnectDev" && c.result == 0;
        }
        EXPECT_EQ(opened, closed) << control_->CallLog();
        EXPECT_EQ(control_->OpenHandleCount(), handlesAtStart_) << control_->CallLog();
        if (op_) {
            EXPECT_EQ(op_->DeviceHandle(), nullptr);
        }
    }

    // A file of a key as the store holds it; empty when it does not exist.
    std::string KeyFile(std::uint32_t file, unsigned number = 0) const {
        std::string content;
        builder_->ReadFileKeyFile(number, file, content);
        return content;
    }
    bool HasKeyFile(std::uint32_t file, unsigned number = 0) const {
        std::string ignored;
        return builder_->ReadFileKeyFile(number, file, ignored);
    }
    std::vector<std::uint32_t> KeyFileNumbers(unsigned number = 0) const {
        std::vector<std::uint32_t> numbers;
        for (const auto& f : builder_->FileKeyFiles(number)) numbers.push_back(f.number);
        return numbers;
    }

private:
    std::string storeRoot_;
    std::unique_ptr<pj::testing::StoreBuilder> builder_;
    std::unique_ptr<pj::testing::SoftHd> control_;
    std::unique_ptr<CHDKeyOperator> op_;

protected:
    unsigned handlesAtStart_ = 0;
};

// An image of the key information file as initialisation leaves it, for the given fields.
inline token::KeyInfoImage InitialisedImage(int userMode, const char* unitId, const char* userId,
                                            const char* hash = "160099D615E91B9FA4C8E74DCF5507A8") {
    char unit[40] = {};
    char user[240] = {};
    char digest[40] = {};
    std::strncpy(unit, unitId, sizeof(unit));
    std::strncpy(user, userId, sizeof(user));
    std::strncpy(digest, hash, sizeof(digest));
    token::KeyInfoImage image{};
    token::PatchKeyBase(image, token::DefaultKeyRecord(userMode, unit, user, digest).base, true);
    return image;
}

inline std::string AsText(const token::KeyInfoImage& image) { return std::string(image.begin(), image.end()); }

}  // namespace pj::huada::testing
