// Management of a key of each family against a driver that fails or lies: every write operation
// with each of its file reads answering nothing, half the length or a garbled last byte leaves
// the key as it was or as the operation makes it; a seal delete failed at any driver call leaves
// the seal whole or gone, never counted without its picture; a slot whose entry write failed
// takes a larger picture next time.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../../companions/codec/StoredForm.h"
#include "support/GifBuilder.h"
#include "unit/families/Families.h"

namespace pj::testing {
namespace {

using token::kOk;
namespace stored_form = pj::companions::stored_form;

// The soft drivers' hostile modes the sweeps use (softkey/README.md).
const struct {
    const char* name;
    unsigned mode;
} kHostileModes[] = {{"nothing", 1}, {"half", 3}, {"garble", 5}};

struct WriteOperation {
    const char* name;
    std::function<int(token::CUsbKeyBase&)> run;
    // Initialisation formats first: a failure after that leaves the key formatted, a whole state
    // of its own (what `format` leaves).
    bool formatsFirst = false;
};

class Management : public OverFamilies {
protected:
    void SetUp() override {
        OverFamilies::SetUp();
        family().UnitId(unitId_);
    }

    // The key issued with an accepted platform, seal 101 in use with its picture, 102 free.
    void Provision() {
        family().RemoveAllFiles();
        family().PutKeyInfoFile(family().IssuedFileWithOneSeal(1, unitId_, true));
        family().PutPictureFile(101, StoredText(first_));
    }

    static std::string StoredText(const std::vector<unsigned char>& gif) {
        const std::vector<unsigned char> stored = stored_form::Encode(gif);
        return std::string(stored.begin(), stored.end());
    }

    // Every seal the key counts has its picture file.
    void ExpectNoSealWithoutPicture() {
        const token::KeyInfoRecord record = family().RecordOnKey();
        for (const token::SealSlot& slot : record.slots) {
            if (slot.inUse) {
                EXPECT_TRUE(family().HasPicture(slot.sealId)) << slot.sealId;
            }
        }
    }

    static int AddSeal(token::CUsbKeyBase& op, const char* name, const std::vector<unsigned char>& gif) {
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
        std::vector<WriteOperation> operations = {
            {"WriteBioFlag", [](token::CUsbKeyBase& op) { return op.WriteBioFlag(0); }},
            {"WriteFormatFlag", [](token::CUsbKeyBase& op) { return op.WriteFormatFlag(0); }},
            {"WriteInitFlag", [](token::CUsbKeyBase& op) { return op.WriteInitFlag(0); }},
            {"WriteLockFlag", [](token::CUsbKeyBase& op) { return op.WriteLockFlag('Y'); }},
            {"WriteTimeControl", [](token::CUsbKeyBase& op) { return op.WriteTimeControl(0); }},
            {"WriteMode", [](token::CUsbKeyBase& op) { return op.WriteMode(2); }},
            {"WriteErrorTimes", [](token::CUsbKeyBase& op) { return op.WriteErrorTimes(3); }},
            {"WriteUnitId",
             [text](token::CUsbKeyBase& op) { return op.WriteUnitId(text("another unit", 40).c_str()); }},
            {"WriteUserId", [text](token::CUsbKeyBase& op) { return op.WriteUserId(text("another|2", 240).c_str()); }},
            {"WriteHash", [text](token::CUsbKeyBase& op) { return op.WriteHash(text("0123456789", 40).c_str()); }},
            {"WriteSealTime",
             [text](token::CUsbKeyBase& op) {
                 return op.WriteSealTime(101, text("2032-02-02 00:00:00", 20).c_str());
             }},
            {"WriteLastTime", [](token::CUsbKeyBase& op) { return op.WriteLastTime(101, "2029-09-09"); }},
            {"WriteKeyInfo",
             [](token::CUsbKeyBase& op) {
                 token::KeyInfoRecord record{};
                 record.base.lockFlag = true;
                 std::strcpy(record.base.userId, "rewritten");
                 return op.WriteKeyInfo(record);
             }},
            {"WriteKeyBaseInfo",
             [](token::CUsbKeyBase& op) {
                 token::KeyBaseInfo info{};
                 info.bioFlag = true;
                 std::strcpy(info.unitId, "base unit");
                 return op.WriteKeyBaseInfo(info);
             }},
            {"WriteSealData", [this](token::CUsbKeyBase& op) { return AddSeal(op, "second", second_); }},
            {"DelSealData", [](token::CUsbKeyBase& op) { return op.DelSealData(101); }},
            {"DeviceInit",
             [this](token::CUsbKeyBase& op) {
                 char userId[240] = "new holder";
                 return op.DeviceInit(2, unitId_, userId);
             },
             true},
        };
        if (family().KeepsPlainPictures()) {
            operations.push_back({"WritePlainPicture", [this](token::CUsbKeyBase& op) {
                                      return family().WritePlainPicture(op, 101, second_);
                                  }});
        }
        return operations;
    }

    char unitId_[40] = {};
    const std::vector<unsigned char> first_ = MakeGif(24, 16);
    const std::vector<unsigned char> second_ = MakeGif(40, 30);
};

TEST_P(Management, EveryWriteWithEachReadLyingLeavesTheKeyAsItWasOrAsTheWriteMakesIt) {
    int sweptReads = 0;
    for (const WriteOperation& operation : WriteOperations()) {
        SCOPED_TRACE(operation.name);
        Provision();
        const std::string before = family().Snapshot();
        family().ClearCallLog();
        ASSERT_EQ(operation.run(*family().NewOperator()), kOk);
        const std::string after = family().Snapshot();
        ASSERT_TRUE(after != before) << "the operation changes the key";
        std::string formatted = before;
        if (operation.formatsFirst) {
            Provision();
            ASSERT_EQ(family().NewOperator()->LowFormat(), kOk);
            formatted = family().Snapshot();
        }
        const int reads = family().CountCalls(family().ReadCall());
        sweptReads += reads;
        for (int nth = 1; nth <= reads; ++nth) {
            for (const auto& hostile : kHostileModes) {
                SCOPED_TRACE(family().ReadCall() + " #" + std::to_string(nth) + " " + hostile.name);
                Provision();
                family().ResetDriver();
                ASSERT_EQ(family().HostileCall(family().ReadCall(), static_cast<unsigned>(nth), hostile.mode), 0);
                const int result = operation.run(*family().NewOperator());
                const std::string now = family().Snapshot();
                if (result == kOk) {
                    EXPECT_TRUE(now == after) << "a write reported done left the key otherwise";
                } else {
                    EXPECT_TRUE(now == before || now == after || now == formatted) << "the key was changed otherwise";
                }
            }
        }
    }
    // The read-modify-writes are what the sweep is about.
    EXPECT_GT(sweptReads, 0);
}

// The read of a rewrite that answers success without delivering anything: before, the zeroed
// buffer and the patch went back, and the key lost its platform and seals.
TEST_P(Management, ARewriteOverAReadThatDeliveredNothingFailsAndWritesNothing) {
    std::vector<WriteOperation> rewrites = {
        {"WriteSealTime", [](token::CUsbKeyBase& op) { return op.WriteSealTime(101, "2033-03-03 00:00:00"); }}};
    if (family().FieldWritesReadTheFile()) {
        rewrites.push_back({"WriteTimeControl", [](token::CUsbKeyBase& op) { return op.WriteTimeControl('Y'); }});
    }
    Provision();
    const std::string before = family().Snapshot();
    for (const WriteOperation& rewrite : rewrites) {
        for (unsigned nth : family().WholeFileReads()) {
            SCOPED_TRACE(std::string(rewrite.name) + " " + family().ReadCall() + " #" + std::to_string(nth));
            ASSERT_EQ(family().HostileCall(family().ReadCall(), nth, 1), 0);
            family().ClearCallLog();
            EXPECT_EQ(rewrite.run(*family().NewOperator()), token::kTokenStepFailed);
            EXPECT_EQ(family().CountCalls(family().WriteCall()), 0);
            EXPECT_TRUE(family().Snapshot() == before);
            family().ResetDriver();
        }
    }
}

TEST_P(Management, ASealDeleteFailedAtAnyDriverCallLeavesTheSealWholeOrGone) {
    Provision();
    family().ClearCallLog();
    ASSERT_EQ(family().NewOperator()->DelSealData(101), kOk);
    const std::vector<std::string> calls = family().Calls();
    ASSERT_FALSE(calls.empty());
    for (const auto& [call, nth] : EachCallInTurn(calls)) {
        SCOPED_TRACE(call + " #" + std::to_string(nth));
        Provision();
        std::string picture;
        ASSERT_TRUE(family().PictureFile(101, &picture));
        family().ResetDriver();
        ASSERT_EQ(family().FailCall(call, nth), 0);
        const int result = family().NewOperator()->DelSealData(101);
        const bool counted = family().RecordOnKey().slots[0].inUse;
        if (counted) {
            EXPECT_NE(result, kOk);
            std::string now;
            EXPECT_TRUE(family().PictureFile(101, &now) && now == picture) << "a seal still counted keeps its picture";
        }
        if (!family().CloseCall(call)) {
            EXPECT_NE(result, kOk);
        }
        ExpectNoSealWithoutPicture();
        // A picture left behind is cleared by the next seal in the slot.
        family().ResetDriver();
        if (!counted) {
            EXPECT_EQ(AddSeal(*family().NewOperator(), "again", second_), kOk);
            EXPECT_TRUE(family().RecordOnKey().slots[0].inUse);
        }
        ExpectNoSealWithoutPicture();
    }
}

TEST_P(Management, ASlotWhoseEntryWriteFailedTakesALargerPictureNext) {
    Provision();
    const std::vector<unsigned char> small = MakeGif(8, 8);
    const std::vector<unsigned char> large = MakeGif(160, 120);
    ASSERT_GT(StoredText(large).size(), StoredText(small).size());
    // The second write of WriteSealData is the entry's.
    ASSERT_EQ(family().FailCall(family().WriteCall(), 2), 0);
    EXPECT_NE(AddSeal(*family().NewOperator(), "second", small), kOk);
    EXPECT_FALSE(family().RecordOnKey().slots[1].inUse);
    EXPECT_FALSE(family().HasPicture(102)) << "the picture of a failed write goes again";

    // One left behind all the same (a write cut by removal, another program): smaller than the
    // next picture, which it must not hold back.
    family().PutPictureFile(102, StoredText(small));
    {
        const auto op = family().NewOperator();
        ASSERT_EQ(AddSeal(*op, "second", large), kOk);
        std::vector<unsigned char> picture(64u << 10, 0);
        std::uint32_t length = static_cast<std::uint32_t>(picture.size());
        ASSERT_EQ(op->ReadSealData(102, picture.data(), &length), kOk);
        picture.resize(length);
        EXPECT_EQ(picture, large);
        int count = 0;
        ASSERT_EQ(op->ReadSealNum(&count), kOk);
        EXPECT_EQ(count, 2);
    }
    // And a smaller picture over a larger leftover is read back without the leftover's tail.
    ASSERT_EQ(family().NewOperator()->DelSealData(102), kOk);
    family().PutPictureFile(102, StoredText(large));
    ASSERT_EQ(AddSeal(*family().NewOperator(), "third", small), kOk);
    std::string file;
    ASSERT_TRUE(family().PictureFile(102, &file));
    EXPECT_EQ(file, StoredText(small));
}

INSTANTIATE_TEST_SUITE_P(Operators, Management, ::testing::Values(kSkfFamily, kFileApiFamily), FamilyCaseName);

}  // namespace
}  // namespace pj::testing
