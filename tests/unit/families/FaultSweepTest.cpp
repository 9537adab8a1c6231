// Every driver call of an operation failed in turn, on a key of each family: the operation
// reports a failure (a failing close excepted, whose answer changes nothing, and the one call SKF
// recovers from), closes what it opened, and leaves the key information file as it was or as the
// operation makes it, never a mix.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../../companions/codec/StoredForm.h"
#include "api/KeyCalls.h"
#include "api/UsbKeyFactory.h"
#include "support/GifBuilder.h"
#include "unit/families/Families.h"

namespace pj::testing {
namespace {

using token::kOk;

using FileCheck = std::function<bool(bool present, const std::string& file, bool succeeded)>;

class FaultSweep : public OverFamilies {
protected:
    void SetUp() override {
        OverFamilies::SetUp();
        family().UnitId(unitId_);
        Provision();
        ASSERT_TRUE(family().KeyInfoFile(&original_));
    }

    // The sweep runs on the key as the family's own DeviceInit issues a formatted key, without a
    // seal, instead: each run puts that key information file back.
    void UseKeyIssuedByDeviceInit() {
        family().RemoveAllFiles();
        family().PutKeyInfoFile(std::string(1024, '\0'));
        char userId[240] = "holder";
        ASSERT_EQ(family().NewOperator()->DeviceInit(1, unitId_, userId), kOk);
        ASSERT_TRUE(family().KeyInfoFile(&original_));
        issuedByInit_ = true;
    }

    // The key issued with an accepted platform, for the family's user mode, holding seal 101
    // with its picture and a picture file left over in the free slot 102.
    void Provision() {
        if (issuedByInit_) {
            family().PutKeyInfoFile(original_);
            return;
        }
        family().RemoveAllFiles();
        family().PutKeyInfoFile(family().IssuedFileWithOneSeal(family().SweepUserMode(), unitId_, false));
        const std::vector<unsigned char> stored = pj::companions::stored_form::Encode(gif_);
        family().PutPictureFile(101, std::string(stored.begin(), stored.end()));
        family().PutPictureFile(102, "left over");
    }

    // Runs operation once cleanly to learn its calls, then once per call with that call failed.
    // operation gets a fresh operator and answers whether it reported success; check sees the
    // key information file (absent: not there) after every run and whether it succeeded.
    void Sweep(const std::function<bool(token::CUsbKeyBase&)>& operation, const FileCheck& check) {
        std::vector<std::string> calls;
        {
            const auto op = family().NewOperator();
            family().ClearCallLog();
            ASSERT_TRUE(operation(*op));
            calls = family().Calls();
        }
        ASSERT_FALSE(calls.empty());
        for (const auto& [call, nth] : EachCallInTurn(calls)) {
            SCOPED_TRACE(call + " #" + std::to_string(nth));
            Provision();
            family().ResetDriver();
            ASSERT_EQ(family().FailCall(call, nth), 0);
            const unsigned handlesBefore = family().OpenHandleCount();
            bool succeeded = false;
            {
                const auto op = family().NewOperator();
                succeeded = operation(*op);
                family().ExpectNothingHeld(*op);
            }
            const bool closeCall = family().CloseCall(call);
            if (!closeCall && !family().Recovered(call, nth)) {
                EXPECT_FALSE(succeeded);
            }
            // A close the driver refused may leave its handle behind; anything else is closed.
            if (!closeCall) {
                EXPECT_EQ(family().OpenHandleCount(), handlesBefore);
            }
            std::string file;
            const bool present = family().KeyInfoFile(&file);
            if (present) {
                EXPECT_EQ(file.size(), 1024u);
            }
            EXPECT_TRUE(check(present, file, succeeded)) << "file 1 " << (present ? "changed" : "gone");
        }
    }

    FileCheck Unchanged() const {
        return [this](bool present, const std::string& file, bool) { return present && file == original_; };
    }
    // A file the operation turns into expected: that when it succeeded, that or the original when
    // it failed.
    FileCheck OriginalOr(const std::string& expected) const {
        return [this, expected](bool present, const std::string& file, bool succeeded) {
            if (succeeded) return present && file == expected;
            return present && (file == original_ || file == expected);
        };
    }

    // GetSealCount through the registry as the export runs it: success stores the key's count of
    // seals; any failure leaves what was stored (-7).
    void SweepGetSealCount(int seals) {
        const int providerKind = family().ProviderKind();
        Sweep(
            [providerKind, seals](token::CUsbKeyBase& op) {
                api::CUsbKeyFactory registry(api::CUsbKeyFactory::OperatorSource{});
                token::SessionContext session;
                session.providerKind = providerKind;
                session.keyOperator = &op;
                registry.SetStoredSealCount(-7);
                api::GetSealCount(registry, session);
                return registry.StoredSealCount() == seals;
            },
            Unchanged());
    }

    char unitId_[40] = {};
    bool issuedByInit_ = false;
    std::string original_;
    const std::vector<unsigned char> gif_ = MakeGif(24, 16);
};

TEST_P(FaultSweep, GetSealCount) {
    // One seal on an accepted platform: success stores 1; any failure leaves -7.
    SweepGetSealCount(1);
}

TEST_P(FaultSweep, GetSealCountOfAKeyWithoutSeals) {
    UseKeyIssuedByDeviceInit();
    // Accepted with no seal: success stores 0; any failure leaves -7.
    SweepGetSealCount(0);
}

TEST_P(FaultSweep, ReadingASealAsGetSealInfoDoes) {
    Sweep(
        [this](token::CUsbKeyBase& op) {
            token::KeyInfoRecord record{};
            if (op.ReadKeyInfo(&record) != kOk || !record.slots[0].inUse) return false;
            std::uint32_t length = 0;
            if (op.ReadSealData(101, nullptr, &length) != kOk || length == 0 || length > 20480) return false;
            std::vector<unsigned char> picture(length, 0);
            if (op.ReadSealData(101, picture.data(), &length) != kOk) return false;
            picture.resize(length);
            return picture == gif_;
        },
        Unchanged());
}

TEST_P(FaultSweep, VerifyUserKeyPin) {
    Sweep(
        [this](token::CUsbKeyBase& op) {
            return op.VerifyUserKeyPin("123456") == kOk && std::strcmp(family().RememberedPin(op), "123456") == 0;
        },
        Unchanged());
}

TEST_P(FaultSweep, WriteKeyInfo) {
    UseKeyIssuedByDeviceInit();
    std::string expected = original_;
    expected[token::kLockFlagAt] = 'Y';
    expected.replace(token::kUserIdAt, token::kUserIdWidth,
                     std::string("changed holder") + std::string(token::kUserIdWidth - 14, '\0'));
    Sweep(
        [](token::CUsbKeyBase& op) {
            token::KeyInfoRecord record{};
            if (op.ReadKeyInfo(&record) != kOk) return false;
            record.base.lockFlag = true;
            std::strcpy(record.base.userId, "changed holder");
            return op.WriteKeyInfo(record) == kOk;
        },
        OriginalOr(expected));
}

// Run on file-API keys only: the SKF operator goes on past some failed calls of these two and
// reports success (WriteSealData past a failed SKF_WriteFile, DeviceInit's format past a failed
// SKF_DeleteFile), which this sweep does not allow.
class FileApiFaultSweep : public FaultSweep {};

TEST_P(FileApiFaultSweep, WriteSealData) {
    token::KeyInfoImage image{};
    std::memcpy(image.data(), original_.data(), image.size());
    token::SealSlot seal{};
    seal.inUse = true;
    std::strcpy(seal.sealName, "second");
    std::strcpy(seal.sealTime, "2031-01-01 00:00:00");
    token::PatchSealEntry(image, 102, seal);
    Sweep(
        [this](token::CUsbKeyBase& op) {
            char name[35] = "second";
            char time[20] = "2031-01-01 00:00:00";
            return op.WriteSealData(name, time, gif_.data(), static_cast<std::uint32_t>(gif_.size())) == kOk;
        },
        OriginalOr(std::string(image.begin(), image.end())));
}

TEST_P(FileApiFaultSweep, DeviceInit) {
    const std::string expected = family().IssuedFile(1, unitId_, "new holder");
    Sweep(
        [this](token::CUsbKeyBase& op) {
            char userId[240] = "new holder";
            return op.DeviceInit(1, unitId_, userId) == kOk;
        },
        [this, expected](bool present, const std::string& file, bool succeeded) {
            if (succeeded) return present && file == expected;
            // Once the key is erased, a failure leaves it erased or formatted: whole states, as a
            // failed initialisation after its format always has.
            return !present || file == original_ || file == expected || file == std::string(1024, '\0');
        });
}

INSTANTIATE_TEST_SUITE_P(Operators, FaultSweep, ::testing::Values(kSkfFamily, kFileApiFamily), FamilyCaseName);
INSTANTIATE_TEST_SUITE_P(Operators, FileApiFaultSweep, ::testing::Values(kFileApiFamily), FamilyCaseName);

}  // namespace
}  // namespace pj::testing
