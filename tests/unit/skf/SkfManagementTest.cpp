// Management of an SKF key against a driver that fails or lies: every write operation with each
// of its file reads answering nothing, half the length or a garbled last byte leaves the key as
// it was or as the operation makes it; a seal delete failed at any driver call leaves the seal
// whole or gone, never counted without its picture; a slot whose entry write failed takes a
// larger picture next time.
#include <cstring>
#include <functional>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../../companions/codec/StoredForm.h"
#include "token/AcceptedPlatforms.h"
#include "support/GifBuilder.h"
#include "token/KeyInfo.h"
#include "unit/skf/GMKeyOperatorFixture.h"

namespace pj::skf {
namespace {

using token::kOk;
namespace stored_form = pj::companions::stored_form;

// The soft driver's hostile modes the sweeps use (softkey/README.md).
const struct {
    const char* name;
    unsigned mode;
} kHostileModes[] = {{"nothing", 1}, {"half", 3}, {"garble", 5}};

const std::set<std::string> kCloseCalls = {"SKF_CloseApplication", "SKF_DisConnectDev"};

struct WriteOperation {
    const char* name;
    std::function<int(CGMKeyOperator&)> run;
    // Initialisation formats first: a failure after that leaves the key formatted, a whole state
    // of its own (what `format` leaves).
    bool formatsFirst = false;
};

class Management : public pj::testing::GMKeyOperatorTest {
protected:
    void SetUp() override {
        GMKeyOperatorTest::SetUp();
        StandardKey();
        const std::string platform = token::TestPlatform();
        std::memset(unitId_, 0, sizeof(unitId_));
        std::memcpy(unitId_, platform.data(), std::min(platform.size(), sizeof(unitId_)));
    }

    // The key issued with an accepted platform, seal 101 in use with its picture, 102 free.
    void Provision() {
        std::vector<softkey::store::FileRecord> files;
        ASSERT_EQ(builder().store().ListFiles("KEY1", "APP1", files), softkey::store::Status::Ok);
        for (const auto& file : files) builder().store().DeleteFile("KEY1", "APP1", file.name);
        char userId[240] = "holder";
        token::KeyInfoImage image{};
        token::PatchKeyBase(image, token::DefaultKeyRecord(1, unitId_, userId, nullptr).base, true);
        token::SealSlot seal{};
        seal.inUse = true;
        std::strcpy(seal.sealName, "first");
        std::strcpy(seal.sealTime, "2030-01-01 00:00:00");
        token::PatchSealEntry(image, 101, seal);
        // Bytes beyond the entries the operations write, so a lost or shifted byte shows.
        for (std::size_t i = 1000; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i % 200 + 1);
        ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE01", std::string(image.begin(), image.end())));
        ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE11", StoredText(first_)));
    }

    static std::string StoredText(const std::vector<unsigned char>& gif) {
        const std::vector<unsigned char> stored = stored_form::Encode(gif);
        return std::string(stored.begin(), stored.end());
    }

    std::map<std::string, std::string> Snapshot() {
        std::map<std::string, std::string> all;
        std::vector<softkey::store::FileRecord> files;
        builder().store().ListFiles("KEY1", "APP1", files);
        for (const auto& file : files) FileContent(file.name, &all[file.name]);
        return all;
    }

    token::KeyInfoRecord RecordOnKey() const {
        std::string file;
        token::KeyInfoImage image{};
        if (FileContent("VNFILE01", &file)) {
            std::memcpy(image.data(), file.data(), std::min(file.size(), image.size()));
        }
        token::KeyInfoRecord record{};
        token::ParseKeyInfo(image, &record);
        return record;
    }

    // Every seal the key counts has its picture file.
    void ExpectNoSealWithoutPicture() const {
        const token::KeyInfoRecord record = RecordOnKey();
        for (const token::SealSlot& slot : record.slots) {
            if (slot.inUse) {
                EXPECT_TRUE(HasFile(CGMKeyOperator::OwnFileName(slot.sealId))) << slot.sealId;
            }
        }
    }

    static int AddSeal(CGMKeyOperator& op, const char* name, const std::vector<unsigned char>& gif) {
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
            {"WriteBioFlag", [](CGMKeyOperator& op) { return op.WriteBioFlag(0); }},
            {"WriteLockFlag", [](CGMKeyOperator& op) { return op.WriteLockFlag('Y'); }},
            {"WriteTimeControl", [](CGMKeyOperator& op) { return op.WriteTimeControl(0); }},
            {"WriteMode", [](CGMKeyOperator& op) { return op.WriteMode(2); }},
            {"WriteUserId", [text](CGMKeyOperator& op) { return op.WriteUserId(text("another|2", 240).c_str()); }},
            {"WriteSealTime",
             [text](CGMKeyOperator& op) { return op.WriteSealTime(101, text("2032-02-02 00:00:00", 20).c_str()); }},
            {"WriteLastTime", [](CGMKeyOperator& op) { return op.WriteLastTime(101, "2029-09-09"); }},
            {"WriteKeyInfo",
             [](CGMKeyOperator& op) {
                 token::KeyInfoRecord record{};
                 record.base.lockFlag = true;
                 std::strcpy(record.base.userId, "rewritten");
                 return op.WriteKeyInfo(record);
             }},
            {"WriteKeyBaseInfo",
             [](CGMKeyOperator& op) {
                 token::KeyBaseInfo info{};
                 info.bioFlag = true;
                 std::strcpy(info.unitId, "base unit");
                 return op.WriteKeyBaseInfo(info);
             }},
            {"WriteSealData", [this](CGMKeyOperator& op) { return AddSeal(op, "second", second_); }},
            {"WritePlainPicture",
             [this](CGMKeyOperator& op) {
                 return op.WritePlainPicture(101, second_.data(), static_cast<std::uint32_t>(second_.size()));
             }},
            {"DelSealData", [](CGMKeyOperator& op) { return op.DelSealData(101); }},
            {"DeviceInit",
             [this](CGMKeyOperator& op) {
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
    int sweptReads = 0;
    for (const WriteOperation& operation : WriteOperations()) {
        SCOPED_TRACE(operation.name);
        Provision();
        const auto before = Snapshot();
        control().ClearCallLog();
        {
            CGMKeyOperator op(DriverPathForTest().c_str());
            ASSERT_EQ(operation.run(op), kOk);
        }
        const auto after = Snapshot();
        ASSERT_TRUE(after != before) << "the operation changes the key";
        auto formatted = before;
        if (operation.formatsFirst) {
            Provision();
            CGMKeyOperator op(DriverPathForTest().c_str());
            ASSERT_EQ(op.LowFormat(), kOk);
            formatted = Snapshot();
        }
        const int reads = CountCalls("SKF_ReadFile");
        sweptReads += reads;
        for (int nth = 1; nth <= reads; ++nth) {
            for (const auto& hostile : kHostileModes) {
                SCOPED_TRACE("SKF_ReadFile #" + std::to_string(nth) + " " + hostile.name);
                Provision();
                control().Reset();
                ASSERT_EQ(control().SetStore(storeRoot().c_str()), 0);
                ASSERT_EQ(control().HostileCall("SKF_ReadFile", static_cast<unsigned>(nth), hostile.mode), 0);
                int result = -1;
                {
                    CGMKeyOperator op(DriverPathForTest().c_str());
                    result = operation.run(op);
                }
                const auto now = Snapshot();
                if (result == kOk) {
                    EXPECT_TRUE(now == after) << "a write reported done left the key otherwise";
                } else {
                    EXPECT_TRUE(now == before || now == after || now == formatted) << "the key was changed otherwise";
                }
            }
        }
    }
    // Field writes patch in place; the read-modify-writes are what the sweep is about.
    EXPECT_GT(sweptReads, 0);
}

// The read of a rewrite that answers success without delivering anything: before, the zeroed
// buffer and the patch went back, and the key lost its platform and seals.
TEST_F(Management, ARewriteOverAReadThatDeliveredNothingFailsAndWritesNothing) {
    Provision();
    const auto before = Snapshot();
    for (unsigned nth : {1u, 2u}) {
        SCOPED_TRACE(nth);
        ASSERT_EQ(control().HostileCall("SKF_ReadFile", nth, 1), 0);
        control().ClearCallLog();
        CGMKeyOperator op(DriverPathForTest().c_str());
        EXPECT_EQ(op.WriteSealTime(101, "2033-03-03 00:00:00"), token::kTokenStepFailed);
        EXPECT_EQ(CountCalls("SKF_WriteFile"), 0);
        EXPECT_TRUE(Snapshot() == before);
        control().Reset();
        ASSERT_EQ(control().SetStore(storeRoot().c_str()), 0);
    }
}

TEST_F(Management, ASealDeleteFailedAtAnyDriverCallLeavesTheSealWholeOrGone) {
    Provision();
    control().ClearCallLog();
    {
        CGMKeyOperator op(DriverPathForTest().c_str());
        ASSERT_EQ(op.DelSealData(101), kOk);
    }
    const std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        unsigned nth = 0;
        for (std::size_t j = 0; j <= i; ++j) nth += calls[j] == calls[i];
        SCOPED_TRACE(calls[i] + " #" + std::to_string(nth));
        Provision();
        std::string picture;
        ASSERT_TRUE(FileContent("VNFILE11", &picture));
        control().Reset();
        ASSERT_EQ(control().SetStore(storeRoot().c_str()), 0);
        ASSERT_EQ(control().FailCall(calls[i].c_str(), nth, SAR_FAIL), 0);
        int result = -1;
        {
            CGMKeyOperator op(DriverPathForTest().c_str());
            result = op.DelSealData(101);
        }
        const bool counted = RecordOnKey().slots[0].inUse;
        if (counted) {
            EXPECT_NE(result, kOk);
            std::string now;
            EXPECT_TRUE(FileContent("VNFILE11", &now) && now == picture) << "a seal still counted keeps its picture";
        }
        if (kCloseCalls.count(calls[i]) == 0) {
            EXPECT_NE(result, kOk);
        }
        ExpectNoSealWithoutPicture();
        // A picture left behind is cleared by the next seal in the slot.
        control().Reset();
        ASSERT_EQ(control().SetStore(storeRoot().c_str()), 0);
        if (!counted) {
            CGMKeyOperator op(DriverPathForTest().c_str());
            EXPECT_EQ(AddSeal(op, "again", second_), kOk);
            EXPECT_TRUE(RecordOnKey().slots[0].inUse);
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
    ASSERT_EQ(control().FailCall("SKF_WriteFile", 2, SAR_FAIL), 0);
    {
        CGMKeyOperator op(DriverPathForTest().c_str());
        EXPECT_NE(AddSeal(op, "second", small), kOk);
    }
    EXPECT_FALSE(RecordOnKey().slots[1].inUse);
    EXPECT_FALSE(HasFile("VNFILE12")) << "the picture of a failed write goes again";

    // One left behind all the same (a write cut by removal, another program): smaller than the
    // next picture, which it must not hold back.
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE12", StoredText(small)));
    {
        CGMKeyOperator op(DriverPathForTest().c_str());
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
    // And a smaller picture over a larger leftover is read back without the leftover's tail.
    {
        CGMKeyOperator op(DriverPathForTest().c_str());
        ASSERT_EQ(op.DelSealData(102), kOk);
    }
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE12", StoredText(large)));
    {
        CGMKeyOperator op(DriverPathForTest().c_str());
        ASSERT_EQ(AddSeal(op, "third", small), kOk);
        std::string file;
        ASSERT_TRUE(FileContent("VNFILE12", &file));
        EXPECT_EQ(file, StoredText(small));
    }
}

}  // namespace
}  // namespace pj::skf
