// Management of a Huada key against a driver that fails or lies: every write operation with
// each of its driver reads answering nothing, half the length or a garbled last byte leaves the
// key as it was or as the operation makes it; a seal delete failed at any driver call leaves the
// seal whole or gone, never counted without its picture; a slot whose entry write failed takes a
// larger picture next time.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../../companions/codec/StoredForm.h"
#include "token/AcceptedPlatforms.h"
#include "support/GifBuilder.h"
#include "unit/huada/HDKeyFixture.h"

namespace pj::huada::testing {
namespace {

using token::kOk;
namespace stored_form = pj::companions::stored_form;

// The soft driver's hostile modes the sweeps use (softkey/README.md).
const struct {
    const char* name;
    unsigned mode;
} kHostileModes[] = {{"nothing", 1}, {"half", 3}, {"garble", 5}};

struct WriteOperation {
    const char* name;
    std::function<int(CHDKeyOperator&)> run;
    // Initialisation formats first: a failure after that leaves the key formatted, a whole state
    // of its own (what `format` leaves).
    bool formatsFirst = false;
};

class Management : public FileKeyTest {
protected:
    void SetUp() override {
        FileKeyTest::SetUp();
        const std::string platform = token::AcceptedPlatforms().rows[37];
        std::memset(unitId_, 0, sizeof(unitId_));
        std::memcpy(unitId_, platform.data(), platform.size() < 40 ? platform.size() : 40);
    }

    // Key 0 issued with an accepted platform, seal 101 in use with its picture, 102 free.
    void Provision() {
        builder().RemoveFileKey(0);
        ASSERT_TRUE(builder().FileKey(0, "HD0000000001", "123456"));
        token::KeyInfoImage image = InitialisedImage(1, unitId_, "holder");
        token::SealSlot seal{};
        seal.inUse = true;
        std::strcpy(seal.sealName, "first");
        std::strcpy(seal.sealTime, "2030-01-01 00:00:00");
        token::PatchSealEntry(image, 101, seal);
        // Bytes beyond the entries the operations write, so a lost or shifted byte shows.
        for (std::size_t i = 1000; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i % 200 + 1);
        ASSERT_TRUE(builder().FileKeyFile(0, 1, AsText(image)));
        ASSERT_TRUE(builder().FileKeyFile(0, 101, StoredText(first_)));
    }

    static std::string StoredText(const std::vector<unsigned char>& gif) {
        const std::vector<unsigned char> stored = stored_form::Encode(gif);
        return std::string(stored.begin(), stored.end());
    }

    std::string Snapshot() const {
        std::string all;
        for (std::uint32_t n : KeyFileNumbers()) all += std::to_string(n) + ":" + KeyFile(n) + "|";
        return all;
    }

    token::KeyInfoRecord RecordOnKey() const {
        token::KeyInfoImage image{};
        const std::string file = KeyFile(1);
        std::memcpy(image.data(), file.data(), file.size() < image.size() ? file.size() : image.size());
        token::KeyInfoRecord record{};
        token::ParseKeyInfo(image, &record);
        return record;
    }

    // Every seal the key counts has its picture file.
    void ExpectNoSealWithoutPicture() const {
        const token::KeyInfoRecord record = RecordOnKey();
        for (const token::SealSlot& slot : record.slots) {
            if (slot.inUse) {
                EXPECT_TRUE(HasKeyFile(static_cast<std::uint32_t>(slot.sealId))) << slot.sealId;
            }
        }
    }

    static int AddSeal(CHDKeyOperator& op, const char* name, const std::vector<unsigned char>& gif) {
        char name35[35] = {};
        std::strncpy(name35, name, 34);
        char time20[20] = "2031-01-01 00:00:00";
        return op.WriteSealData(name35, time20, gif.data(), static_cast<std::uint32_t>(gif.size()));
    }

    std::vector<WriteOperation> WriteOperations() {
        auto text = [](const char* value, std::size_t width) {
            std::string field(value);
            field.resize(width, '\0');
            return field;
        };
        return {
            {"WriteBioFlag", [](CHDKeyOperator& op) { return op.WriteBioFlag(0); }},
            {"WriteFormatFlag", [](CHDKeyOperator& op) { return op.WriteFormatFlag(0); }},
            {"WriteInitFlag", [](CHDKeyOperator& op) { return op.WriteInitFlag(0); }},
            {"WriteLockFlag", [](CHDKeyOperator& op) { return op.WriteLockFlag('Y'); }},
            {"WriteTimeControl", [](CHDKeyOperator& op) { return op.WriteTimeControl(0); }},
            {"WriteMode", [](CHDKeyOperator& op) { return op.WriteMode(2); }},
            {"WriteErrorTimes", [](CHDKeyOperator& op) { return op.WriteErrorTimes(3); }},
            {"WriteUnitId", [text](CHDKeyOperator& op) { return op.WriteUnitId(text("another unit", 40).c_str()); }},
            {"WriteUserId", [text](CHDKeyOperator& op) { return op.WriteUserId(text("another|2", 240).c_str()); }},
            {"WriteHash", [text](CHDKeyOperator& op) { return op.WriteHash(text("0123456789", 40).c_str()); }},
            {"WriteSealTime",
             [text](CHDKeyOperator& op) { return op.WriteSealTime(101, text("2032-02-02 00:00:00", 20).c_str()); }},
            {"WriteLastTime", [](CHDKeyOperator& op) { return op.WriteLastTime(101, "2029-09-09"); }},
            {"WriteKeyInfo",
             [](CHDKeyOperator& op) {
                 token::KeyInfoRecord record{};
                 record.base.lockFlag = true;
                 std::strcpy(record.base.userId, "rewritten");
                 return op.WriteKeyInfo(record);
             }},
            {"WriteKeyBaseInfo",
             [](CHDKeyOperator& op) {
                 token::KeyBaseInfo info{};
                 info.bioFlag = true;
                 std::strcpy(info.unitId, "base unit");
                 return op.WriteKeyBaseInfo(info);
             }},
            {"WriteSealData", [this](CHDKeyOperator& op) { return AddSeal(op, "second", second_); }},
            {"DelSealData", [](CHDKeyOperator& op) { return op.DelSealData(101); }},
            {"DeviceInit",
             [this](CHDKeyOperator& op) {
                 char userId[240] = "new holder";
                 return op.DeviceInit(2, unitId_, userId);
             },
             true},
        };
    }

    char unitId_[40];
    const std::vector<unsigned char> first_ = pj::testing::MakeGif(24, 16);
    const std::vector<unsigned char> second_ = pj::testing::MakeGif(40, 30);
};

TEST_F(Management, EveryWriteWithEachReadLyingLeavesTheKeyAsItWasOrAsTheWriteMakesIt) {
    for (const WriteOperation& operation : WriteOperations()) {
        SCOPED_TRACE(operation.name);
        Provision();
        const std::string before = Snapshot();
        control().ClearCallLog();
        {
            CHDKeyOperator op;
            ASSERT_EQ(operation.run(op), kOk);
        }
        const std::string after = Snapshot();
        ASSERT_TRUE(after != before) << "the operation changes the key";
        std::string formatted = before;
        if (operation.formatsFirst) {
            Provision();
            CHDKeyOperator op;
            ASSERT_EQ(op.LowFormat(), kOk);
            formatted = Snapshot();
        }
        const int reads = CountCalls("HSReadFile");
        for (int nth = 1; nth <= reads; ++nth) {
            for (const auto& hostile : kHostileModes) {
                SCOPED_TRACE("HSReadFile #" + std::to_string(nth) + " " + hostile.name);
                Provision();
                control().Reset();
                ASSERT_EQ(control().SetStore(storeRoot().c_str()), 0);
                ASSERT_EQ(control().HostileCall("HSReadFile", static_cast<unsigned>(nth), hostile.mode), 0);
                int result = -1;
                {
                    CHDKeyOperator op;
                    result = operation.run(op);
                }
                const std::string now = Snapshot();
                if (result == kOk) {
                    EXPECT_TRUE(now == after) << "a write reported done left the key otherwise";
                } else {
                    EXPECT_TRUE(now == before || now == after || now == formatted) << "the key was changed otherwise";
                }
            }
        }
    }
}

// The whole-file read of a field write that answers success without delivering anything: before,
// 1024 zero bytes and the patch went back, and the key lost its platform and seals.
TEST_F(Management, AFieldWriteOverAReadThatDeliveredNothingFailsAndWritesNothing) {
    Provision();
    const std::string before = Snapshot();
    // The first HSReadFile asks the size, the next two read the file.
    for (unsigned nth : {2u, 3u}) {
        SCOPED_TRACE(nth);
        ASSERT_EQ(control().HostileCall("HSReadFile", nth, 1), 0);
        control().ClearCallLog();
        CHDKeyOperator op;
        EXPECT_EQ(op.WriteTimeControl('Y'), token::kTokenStepFailed);
        EXPECT_EQ(CountCalls("HSWriteFile"), 0);
        EXPECT_TRUE(Snapshot() == before);
        control().Reset();
        ASSERT_EQ(control().SetStore(storeRoot().c_str()), 0);
    }
}

TEST_F(Management, ASealDeleteFailedAtAnyDriverCallLeavesTheSealWholeOrGone) {
    Provision();
    control().ClearCallLog();
    {
        CHDKeyOperator op;
        ASSERT_EQ(op.DelSealData(101), kOk);
    }
    const std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        unsigned nth = 0;
        for (std::size_t j = 0; j <= i; ++j) nth += calls[j] == calls[i];
        SCOPED_TRACE(calls[i] + " #" + std::to_string(nth));
        Provision();
        const std::string picture = KeyFile(101);
        control().Reset();
        ASSERT_EQ(control().SetStore(storeRoot().c_str()), 0);
        ASSERT_EQ(control().FailCall(calls[i].c_str(), nth, softkey::hs::HS_ERR_UNKNOWN), 0);
        int result = -1;
        {
            CHDKeyOperator op;
            result = op.DelSealData(101);
        }
        const bool counted = RecordOnKey().slots[0].inUse;
        if (counted) {
            EXPECT_NE(result, kOk);
            EXPECT_EQ(KeyFile(101), picture) << "a seal still counted keeps its picture";
        }
        if (calls[i] != "HSDisconnectDev") {
            EXPECT_NE(result, kOk);
        }
        ExpectNoSealWithoutPicture();
        // A picture left behind is cleared by the next seal in the slot.
        {
            CHDKeyOperator op;
            if (!counted) {
                EXPECT_EQ(AddSeal(op, "again", second_), kOk);
            }
        }
        ExpectNoSealWithoutPicture();
    }
}

TEST_F(Management, ASlotWhoseEntryWriteFailedTakesALargerPictureNext) {
    Provision();
    const std::vector<unsigned char> small = pj::testing::MakeGif(8, 8);
    const std::vector<unsigned char> large = pj::testing::MakeGif(160, 120);
    ASSERT_GT(StoredText(large).size(), StoredText(small).size());
    // The second write of WriteSealData is the entry's.
    ASSERT_EQ(control().FailCall("HSWriteFile", 2, softkey::hs::HS_ERR_UNKNOWN), 0);
    {
        CHDKeyOperator op;
        EXPECT_NE(AddSeal(op, "second", small), kOk);
    }
    EXPECT_FALSE(RecordOnKey().slots[1].inUse);
    EXPECT_FALSE(HasKeyFile(102)) << "the picture of a failed write goes again";
    {
        CHDKeyOperator op;
        ASSERT_EQ(AddSeal(op, "second", large), kOk);
        std::vector<unsigned char> picture(64u << 10, 0);
        std::uint32_t length = static_cast<std::uint32_t>(picture.size());
        ASSERT_EQ(op.ReadSealData(102, picture.data(), &length), kOk);
        picture.resize(length);
        EXPECT_EQ(picture, large);
        int count = 0;
        ASSERT_EQ(op.ReadSealNum(&count), kOk);
        EXPECT_EQ(count, 2);
    }
}

}  // namespace
}  // namespace pj::huada::testing
