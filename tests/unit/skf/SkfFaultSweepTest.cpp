// Every driver call of an operation failed in turn: the operation reports a failure (a failing
// close excepted, which changes nothing), closes what it opened, and never leaves a partly
// written key information file.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "token/AcceptedPlatforms.h"
#include "api/KeyCalls.h"
#include "api/UsbKeyFactory.h"
#include "token/KeyInfo.h"
#include "unit/skf/GMKeyOperatorFixture.h"

namespace pj::skf {

using testing::GMKeyOperatorTest;

namespace {

const std::set<std::string> kCloseCalls = {"SKF_CloseApplication", "SKF_DisConnectDev", "SKF_CloseContainer"};

class FaultSweep : public GMKeyOperatorTest {
protected:
    void SetUp() override {
        GMKeyOperatorTest::SetUp();
        FormattedKey();
        char unitId[40] = {};
        const std::string platform = token::TestPlatform();
        std::memcpy(unitId, platform.data(), std::min(platform.size(), sizeof unitId));
        char userId[240] = "holder";
        ASSERT_EQ(Op().DeviceInit(1, unitId, userId), token::kOk);
        ASSERT_TRUE(FileContent("VNFILE01", &original_));
    }

    // Runs operation once cleanly to learn its calls, then once per call with that call failed.
    // operation gets a fresh operator and answers whether it reported success.
    template <typename Operation, typename Check>
    void Sweep(Operation operation, Check checkFile) {
        std::vector<std::string> calls;
        {
            CGMKeyOperator op(DriverPathForTest().c_str());
            control().ClearCallLog();
            ASSERT_TRUE(operation(op));
            calls = Calls();
        }
        ASSERT_FALSE(calls.empty());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            unsigned nth = 0;
            for (std::size_t j = 0; j <= i; ++j) nth += calls[j] == calls[i];
            SCOPED_TRACE(calls[i] + " #" + std::to_string(nth));
            ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE01", original_) ||
                        builder().store().WriteFileData("KEY1", "APP1", "VNFILE01", 0,
                                                        reinterpret_cast<const std::uint8_t*>(original_.data()),
                                                        1024) == softkey::store::Status::Ok);
            control().Reset();
            ASSERT_EQ(control().SetStore(storeRoot().c_str()), 0);
            ASSERT_EQ(control().FailCall(calls[i].c_str(), nth, SAR_FAIL), 0);
            const unsigned handlesBefore = control().OpenHandleCount();
            bool succeeded = false;
            {
                CGMKeyOperator op(DriverPathForTest().c_str());
                succeeded = operation(op);
            }
            const bool closeCall = kCloseCalls.count(calls[i]) != 0;
            // The one recovery: a kept device name that fails to connect is listed anew.
            const bool recovered = calls[i] == "SKF_ConnectDev" && nth > 1;
            if (!closeCall && !recovered) {
                EXPECT_FALSE(succeeded);
            }
            // A close the driver refused may leave its handle behind; anything else is closed.
            if (!closeCall) {
                EXPECT_EQ(control().OpenHandleCount(), handlesBefore) << control().CallLog();
            }
            std::string file;
            ASSERT_TRUE(FileContent("VNFILE01", &file));
            ASSERT_EQ(file.size(), 1024u);
            checkFile(file, succeeded);
        }
    }

    std::string original_;
};

TEST_F(FaultSweep, SealCount) {
    Sweep(
        [](CGMKeyOperator& op) {
            api::CUsbKeyFactory registry(api::CUsbKeyFactory::OperatorSource{});
            token::SessionContext session;
            session.providerKind = token::kHaiTai;
            session.keyOperator = &op;
            registry.SetStoredSealCount(-7);
            api::GetSealCount(registry, session);
            // Accepted with no seal: success stores 0; any failure leaves -7.
            return registry.StoredSealCount() == 0;
        },
        [this](const std::string& file, bool) { EXPECT_EQ(file, original_); });
}

TEST_F(FaultSweep, WriteKeyInfo) {
    std::string updated;
    Sweep(
        [](CGMKeyOperator& op) {
            token::KeyInfoRecord record{};
            if (op.ReadKeyInfo(&record) != token::kOk) return false;
            record.base.lockFlag = true;
            std::strcpy(record.base.userId, "changed holder");
            return op.WriteKeyInfo(record) == token::kOk;
        },
        [this](const std::string& file, bool succeeded) {
            std::string expected = original_;
            expected[token::kLockFlagAt] = 'Y';
            expected.replace(token::kUserIdAt, token::kUserIdWidth, std::string("changed holder") +
                                                                        std::string(token::kUserIdWidth - 14, '\0'));
            if (succeeded) {
                EXPECT_EQ(file, expected);
            } else {
                EXPECT_TRUE(file == original_ || file == expected);
            }
        });
}

}  // namespace
}  // namespace pj::skf
