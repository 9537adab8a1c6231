// Every driver call of an operation on a Huada key failed in turn: the operation reports a
// failure (a failing disconnect excepted, whose answer is not looked at), leaves no device open,
// and leaves the key information file as it was or as the operation makes it, never a mix.
#include <cstring>
#include <string>
#include <vector>

#include "../../../companions/codec/StoredForm.h"
#include "token/AcceptedPlatforms.h"
#include "api/KeyCalls.h"
#include "api/UsbKeyFactory.h"
#include "support/GifBuilder.h"
#include "unit/huada/HDKeyFixture.h"

namespace pj::huada::testing {
namespace {

using token::kOk;

class FaultSweep : public FileKeyTest {
protected:
    void SetUp() override {
        FileKeyTest::SetUp();
        const std::string platform = token::AcceptedPlatforms().rows[37];
        std::memset(unitId_, 0, sizeof(unitId_));
        std::memcpy(unitId_, platform.data(), platform.size() < 40 ? platform.size() : 40);
        Provision();
        original_ = KeyFile(1);
    }

    // Key 0 initialised for mode 2 with an accepted platform, one seal (101) and a picture file
    // left over in the free slot 102.
    void Provision() {
        builder().RemoveFileKey(0);
        ASSERT_TRUE(builder().FileKey(0, "HD0000000001", "123456"));
        token::KeyInfoImage image = InitialisedImage(2, unitId_, "holder");
        token::SealSlot seal{};
        seal.inUse = true;
        std::strcpy(seal.sealName, "first");
        std::strcpy(seal.sealTime, "2030-01-01 00:00:00");
        token::PatchSealEntry(image, 101, seal);
        ASSERT_TRUE(builder().FileKeyFile(0, 1, AsText(image)));
        const std::vector<unsigned char> stored = pj::companions::stored_form::Encode(gif_);
        ASSERT_TRUE(builder().FileKeyFile(0, 101, std::string(stored.begin(), stored.end())));
        ASSERT_TRUE(builder().FileKeyFile(0, 102, "left over"));
    }

    // Runs operation once cleanly to learn its calls, then once per call with that call failed.
    // operation gets a fresh operator and answers whether it reported success; check sees the
    // key information file (absent: not there) after every failed run.
    template <typename Operation, typename Check>
    void Sweep(Operation operation, Check check) {
        std::vector<std::string> calls;
        {
            CHDKeyOperator op;
            control().ClearCallLog();
            ASSERT_TRUE(operation(op));
            calls = Calls();
        }
        ASSERT_FALSE(calls.empty());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            unsigned nth = 0;
            for (std::size_t j = 0; j <= i; ++j) nth += calls[j] == calls[i];
            SCOPED_TRACE(calls[i] + " #" + std::to_string(nth));
            Provision();
            control().Reset();
            ASSERT_EQ(control().SetStore(storeRoot().c_str()), 0);
            ASSERT_EQ(control().FailCall(calls[i].c_str(), nth, softkey::hs::HS_ERR_UNKNOWN), 0);
            const unsigned handlesBefore = control().OpenHandleCount();
            bool succeeded = false;
            {
                CHDKeyOperator op;
                succeeded = operation(op);
                EXPECT_EQ(op.DeviceHandle(), nullptr);
            }
            // A refused disconnect may leave the driver's handle behind; nothing else does.
            if (calls[i] != "HSDisconnectDev") {
                EXPECT_FALSE(succeeded);
                EXPECT_EQ(control().OpenHandleCount(), handlesBefore) << control().CallLog();
            }
            std::string file;
            const bool present = builder().ReadFileKeyFile(0, 1, file);
            if (succeeded) {
                EXPECT_TRUE(check(present, file, true));
            } else {
                EXPECT_TRUE(check(present, file, false)) << "file 1 " << (present ? "changed" : "gone");
            }
        }
    }

    bool Unchanged(bool present, const std::string& file) const { return present && file == original_; }

    char unitId_[40];
    std::string original_;
    const std::vector<unsigned char> gif_ = pj::testing::MakeGif(24, 16);
};

TEST_F(FaultSweep, GetSealCount) {
    Sweep(
        [](CHDKeyOperator& op) {
            api::CUsbKeyFactory registry(api::CUsbKeyFactory::OperatorSource{});
            token::SessionContext session;
            session.providerKind = token::kHuada;
            session.keyOperator = &op;
            registry.SetStoredSealCount(-7);
            api::GetSealCount(registry, session);
            // One seal on an accepted platform: success stores 1; any failure leaves -7.
            return registry.StoredSealCount() == 1;
        },
        [this](bool present, const std::string& file, bool) { return Unchanged(present, file); });
}

TEST_F(FaultSweep, ReadingASealAsGetSealInfoDoes) {
    Sweep(
        [this](CHDKeyOperator& op) {
            token::KeyInfoRecord record{};
            if (op.ReadKeyInfo(&record) != kOk || !record.slots[0].inUse) return false;
            std::uint32_t length = 0;
            if (op.ReadSealData(101, nullptr, &length) != kOk || length == 0 || length > 20480) return false;
            std::vector<unsigned char> picture(length, 0);
            if (op.ReadSealData(101, picture.data(), &length) != kOk) return false;
            picture.resize(length);
            return picture == gif_;
        },
        [this](bool present, const std::string& file, bool) { return Unchanged(present, file); });
}

TEST_F(FaultSweep, VerifyUserKeyPin) {
    Sweep([](CHDKeyOperator& op) { return op.VerifyUserKeyPin("123456") == kOk && std::strcmp(op.RememberedPin(), "123456") == 0; },
          [this](bool present, const std::string& file, bool) { return Unchanged(present, file); });
}

TEST_F(FaultSweep, WriteSealData) {
    token::KeyInfoImage image{};
    std::memcpy(image.data(), original_.data(), image.size());
    token::SealSlot seal{};
    seal.inUse = true;
    std::strcpy(seal.sealName, "second");
    std::strcpy(seal.sealTime, "2031-01-01 00:00:00");
    token::PatchSealEntry(image, 102, seal);
    const std::string expected = AsText(image);
    Sweep(
        [this](CHDKeyOperator& op) {
            char name[35] = "second";
            char time[20] = "2031-01-01 00:00:00";
            return op.WriteSealData(name, time, gif_.data(), static_cast<std::uint32_t>(gif_.size())) == kOk;
        },
        [this, &expected](bool present, const std::string& file, bool succeeded) {
            if (succeeded) return present && file == expected;
            return Unchanged(present, file) || (present && file == expected);
        });
}

TEST_F(FaultSweep, DeviceInit) {
    const std::string expected = AsText(InitialisedImage(1, unitId_, "new holder"));
    Sweep(
        [this](CHDKeyOperator& op) {
            char userId[240] = "new holder";
            return op.DeviceInit(1, unitId_, userId) == kOk;
        },
        [this, &expected](bool present, const std::string& file, bool succeeded) {
            if (succeeded) return present && file == expected;
            // Once the key is erased, a failure leaves it erased or formatted: whole states, as a
            // failed initialisation after its format always has.
            return Unchanged(present, file) || (present && file == expected) || !present ||
                   file == std::string(1024, '\0');
        });
}

}  // namespace
}  // namespace pj::huada::testing
