// Seals on Huada keys: the checks before anything is written, reading pictures back, deleting,
// the entry fields and what lies beyond the 1024-byte file. The first free slot, a rule of both
// families, is tested over both operators in unit/families.
#include <cstring>
#include <string>
#include <vector>

#include "../../../companions/codec/StoredForm.h"
#include "support/GifBuilder.h"
#include "unit/families/SealWrites.h"
#include "unit/huada/HDKeyFixture.h"

namespace pj::huada::testing {
namespace {

using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;
namespace stored_form = pj::companions::stored_form;

// Seals are added and read through the operator, while files and sizes are also set directly in
// the store. That lets a test build states which the operator itself would refuse to create.
class Seals : public FileKeyTest {
protected:
    void SetUp() override {
        FileKeyTest::SetUp();
        FormattedKey();
    }
    int Add(const char* name, const std::vector<unsigned char>& gif, const char* time = "2026-12-22 10:00:00") {
        return pj::testing::AddSeal(Op(), name, gif, time);
    }
    token::KeyInfoRecord Record() { return pj::testing::ReadRecord(Op()); }
    // Joins the number and content of each file on the key into one text. Equal snapshots before
    // and after a call show that it added, removed and changed nothing.
    std::string Snapshot() {
        std::string all;
        for (std::uint32_t n : KeyFileNumbers()) all += std::to_string(n) + ":" + KeyFile(n) + "|";
        return all;
    }
    // The old file is deleted first so that the new content replaces it, and the result is ignored
    // because there may be no such file yet. A failing ASSERT leaves only this helper, and the
    // test goes on.
    void SetKeyFile(std::uint32_t number, const std::string& content) {
        builder().fileKeys().DeleteFile(0, number);
        ASSERT_TRUE(builder().FileKeyFile(0, number, content));
    }
    // Loads the whole key record and changes one field, so the rest of the key is saved as it was.
    // The free space then follows from the new total.
    void ResizeKey(std::uint32_t totalSpace) {
        softkey::store::FileKeyRecord record;
        ASSERT_TRUE(builder().LoadFileKey(0, record));
        record.totalSpace = totalSpace;
        ASSERT_EQ(builder().fileKeys().SaveKey(record), softkey::store::Status::Ok);
    }
    const std::vector<unsigned char> gif_ = pj::testing::MakeGif(40, 30);
};

TEST_F(Seals, ANameUsedByAnySealInUseIsRefusedWhereverTheFreeSlotsLie) {
    ASSERT_EQ(Add("A", gif_), kOk);
    ASSERT_EQ(Add("B", gif_), kOk);
    ASSERT_EQ(Add("C", gif_), kOk);
    // The slots are now A in 101, nothing in 102 and C in 103. A search for the name that stopped
    // at the first free slot would miss C.
    ASSERT_EQ(Op().DelSealData(102), kOk);  // a free slot before C
    const std::string before = Snapshot();
    for (const char* name : {"A", "C"}) {
        SCOPED_TRACE(name);
        control().ClearCallLog();
        EXPECT_EQ(Add(name, gif_), token::kSealNameExists);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(CountCalls("HSCreateFile"), 0);
    }
    EXPECT_EQ(Add("B", gif_), kOk);  // the deleted seal's name is free again
    EXPECT_STREQ(Record().slots[1].sealName, "B");
}

TEST_F(Seals, OnlySlotsInsideTheFileTakeNewSealsAndANinthIsRefused) {
    // Eight seals fill slots 101 to 108, the last ones whose entries lie entirely within the
    // 1024-byte file.
    for (int n = 1; n <= 8; ++n) ASSERT_EQ(Add(("seal" + std::to_string(n)).c_str(), gif_), kOk) << n;
    const std::string before = Snapshot();
    const std::string folder = pj::testing::ScratchFolder(CurrentTestName() + "_traces");
    Op();
    pj::testing::TraceCapture traces(folder + "/debug.log");
    control().ClearCallLog();
    EXPECT_EQ(Add("ninth", gif_), kBadArgument);
    // Refused after reading the key information (twice, as the slot choice decides what is
    // written), without opening the device to write.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"HSConnectDev", "HSGetFreeSize", "HSDisconnectDev", "HSConnectDev",
                                                 "HSReadFile", "HSReadFile", "HSReadFile", "HSDisconnectDev"}));
    EXPECT_EQ(Snapshot(), before);
    // 109 is the slot that the ninth seal would have taken.
    EXPECT_FALSE(HasKeyFile(109));
    pj::testing::ExpectTraceLines(traces, {"WriteSealData 读取的签章ID超出范围"});
}

TEST_F(Seals, APictureLargerThanTheFreeSpaceIsRefusedBeforeAnythingIsWritten) {
    // The key information takes 1024 bytes, so this total leaves one byte less than the picture
    // needs.
    ResizeKey(static_cast<std::uint32_t>(1024 + gif_.size() - 1));
    const std::string before = Snapshot();
    const std::string folder = pj::testing::ScratchFolder(CurrentTestName() + "_traces");
    Op();
    pj::testing::TraceCapture traces(folder + "/debug.log");
    control().ClearCallLog();
    EXPECT_EQ(Add("big", gif_), token::kNoFreeSpace);
    // The free space is enough to decide, so the key information is not even read.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"HSConnectDev", "HSGetFreeSize", "HSDisconnectDev"}));
    const std::string text = "WriteSealData 设备剩余空间不足，FreeSize=" + std::to_string(gif_.size() - 1) +
                             ",SealDataSize=" + std::to_string(gif_.size());
    pj::testing::ExpectTraceLines(traces, {text});

    // Room for the picture, but not for its stored form (8 bytes larger).
    ResizeKey(static_cast<std::uint32_t>(1024 + gif_.size() + 4));
    control().ClearCallLog();
    EXPECT_EQ(Add("big", gif_), token::kNoFreeSpace);
    EXPECT_EQ(CountCalls("HSCreateFile"), 0);
    EXPECT_EQ(Snapshot(), before);
    ExpectDeviceClosed();
    // 8 bytes more than the picture is exactly its stored form, and an exact fit is accepted. With
    // 4 bytes the plain size still fitted, so the refusal above came from the stored size.
    ResizeKey(static_cast<std::uint32_t>(1024 + gif_.size() + 8));
    EXPECT_EQ(Add("big", gif_), kOk);
}

TEST_F(Seals, APendingLastTimeGoesToExactlyOneNewSeal) {
    ASSERT_EQ(Add("first", gif_), kOk);
    ASSERT_EQ(Op().SetStartAndLastTime("2027-06-30"), kOk);
    EXPECT_EQ(Add("first", gif_), token::kSealNameExists);  // a refused seal leaves it pending
    // The date is used up only when a seal is really written, so the refusal for the duplicate
    // name must not lose it.
    EXPECT_STREQ(Op().PendingLastTime(), "2027-06-30");
    ASSERT_EQ(Add("second", gif_), kOk);
    ASSERT_EQ(Add("third", gif_), kOk);
    const token::KeyInfoRecord record = Record();
    EXPECT_STREQ(record.slots[0].lastTime, "");
    // Only the second seal carries the date. The first existed before it was set, and by the third
    // it had been used up.
    EXPECT_STREQ(record.slots[1].lastTime, "2027-06-30");
    EXPECT_STREQ(record.slots[2].lastTime, "");
    char lastTime[11] = {};
    ASSERT_EQ(Op().ReadLastTime(102, lastTime), kOk);
    EXPECT_EQ(std::string(lastTime, 10), "2027-06-30");
    EXPECT_STREQ(Op().PendingLastTime(), "");
}

TEST_F(Seals, ALeftoverPictureFileInAFreeSlotIsReplaced) {
    // A write that fails after creating the picture file deletes it again.
    ASSERT_EQ(control().FailCall("HSWriteFile", 1, softkey::hs::HS_ERR_UNKNOWN), 0);
    // The first write of an Add is the picture's, and the entry comes later. A failure there
    // leaves the slot free, so no entry points to a missing picture.
    EXPECT_EQ(Add("first", gif_), kTokenStepFailed);
    EXPECT_FALSE(HasKeyFile(101));
    EXPECT_FALSE(Record().slots[0].inUse);
    // One left behind all the same (a key written by another program, a write cut by removal).
    ASSERT_TRUE(builder().FileKeyFile(0, 101, "left over"));
    control().ClearCallLog();
    ASSERT_EQ(Add("first", gif_), kOk);
    // The picture is written in one session and the entry in a later one. The old file is deleted
    // before HSCreateFile, and the entry marks the slot in use only once the picture is complete.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "HSConnectDev", "HSGetFreeSize", "HSDisconnectDev",                // free space
                           "HSConnectDev", "HSReadFile", "HSReadFile", "HSReadFile",          // key information
                           "HSDisconnectDev",                                                  //
                           "HSConnectDev", "HSReadFile", "HSDeleteFile", "HSCreateFile",      // the picture
                           "HSWriteFile", "HSDisconnectDev",                                   //
                           "HSConnectDev", "HSReadFile", "HSReadFile", "HSReadFile",          // entry: read twice
                           "HSDisconnectDev",                                                  //
                           "HSConnectDev", "HSReadFile", "HSReadFile", "HSWriteFile",          // and rewrite
                           "HSDisconnectDev"}));
    // The file on the key holds the encoded form, not the GIF that was handed in.
    const std::vector<unsigned char> stored = stored_form::Encode(gif_);
    EXPECT_EQ(KeyFile(101), std::string(stored.begin(), stored.end()));
    EXPECT_TRUE(Record().slots[0].inUse);
    ExpectDeviceClosed();
}

TEST_F(Seals, APlainGifFileIsReadWithoutTheCodecAndAStoredOneThroughIt) {
    // Three kinds of content: a plain GIF in 102, an encoded one in 104 and something that is
    // neither in 106. Slot 105 stays without a file.
    SetKeyFile(102, std::string(gif_.begin(), gif_.end()));
    const std::vector<unsigned char> other = pj::testing::MakeGif(64, 16);
    const std::vector<unsigned char> stored = stored_form::Encode(other);
    SetKeyFile(104, std::string(stored.begin(), stored.end()));
    SetKeyFile(106, "not a stored form");

    control().ClearCallLog();
    std::uint32_t length = 0;
    ASSERT_EQ(Op().ReadSealData(102, nullptr, &length), kOk);
    EXPECT_EQ(length, gif_.size());
    // Even a mere size query opens the device twice, with one read in the first session and two in
    // the second.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"HSConnectDev", "HSReadFile", "HSDisconnectDev", "HSConnectDev",
                                                 "HSReadFile", "HSReadFile", "HSDisconnectDev"}));
    std::vector<unsigned char> out(length, 0);
    ASSERT_EQ(Op().ReadSealData(102, out.data(), &length), kOk);
    EXPECT_EQ(out, gif_);
    EXPECT_EQ(length, gif_.size());

    ASSERT_EQ(Op().ReadSealData(104, nullptr, &length), kOk);
    EXPECT_EQ(length, other.size());
    std::vector<unsigned char> big(20480, 0);
    // On the way in the length is the capacity, 20480 here. On the way out it is the size of the
    // picture, which is why it is set again before the call.
    length = static_cast<std::uint32_t>(big.size());
    ASSERT_EQ(Op().ReadSealData(104, big.data(), &length), kOk);
    EXPECT_EQ(length, other.size());  // the length of what was copied
    EXPECT_EQ(std::vector<unsigned char>(big.begin(), big.begin() + length), other);

    // Content that cannot be decoded already fails at the size query, so a caller gets no length
    // for a picture that could not be delivered.
    EXPECT_EQ(Op().ReadSealData(106, nullptr, &length), kTokenStepFailed);
    EXPECT_EQ(Op().ReadSealData(106, big.data(), &length), kTokenStepFailed);
    EXPECT_EQ(Op().ReadSealData(105, nullptr, &length), kTokenStepFailed);  // no such file
    ExpectDeviceClosed();
}

TEST_F(Seals, TheCallersLengthBoundsWhatIsCopied) {
    SetKeyFile(102, std::string(gif_.begin(), gif_.end()));
    const std::vector<unsigned char> stored = stored_form::Encode(gif_);
    SetKeyFile(103, std::string(stored.begin(), stored.end()));
    // 102 holds the plain form and 103 the stored one, so both ways of reading must obey the same
    // limit.
    for (int sealId : {102, 103}) {
        SCOPED_TRACE(sealId);
        std::vector<unsigned char> small(gif_.size() + 8, 0xEE);
        // One byte less than the picture, while the vector is really larger. A copy that ignored
        // the limit would show up in the comparison and not overwrite foreign memory.
        std::uint32_t length = static_cast<std::uint32_t>(gif_.size() - 1);
        EXPECT_EQ(Op().ReadSealData(sealId, small.data(), &length), kTokenStepFailed);
        EXPECT_EQ(length, gif_.size());  // the size it needs
        EXPECT_EQ(small, std::vector<unsigned char>(gif_.size() + 8, 0xEE));
    }
    control().ClearCallLog();
    std::vector<unsigned char> out(16, 0);
    std::uint32_t length = 0;
    // A buffer with a length of 0 is a bad argument, unlike a length that is merely too small,
    // which fails and reports the size.
    EXPECT_EQ(Op().ReadSealData(102, out.data(), &length), kBadArgument);
    EXPECT_EQ(Op().ReadSealData(111, nullptr, &length), kBadArgument);
    // 100 and 111 lie just outside the accepted numbers 101 to 110, and both are refused without a
    // call to the device.
    EXPECT_EQ(Op().ReadSealData(100, nullptr, &length), kBadArgument);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

TEST_F(Seals, DeletingClearsTheEntryThenRemovesThePicture) {
    ASSERT_EQ(Add("first", gif_), kOk);
    ASSERT_EQ(Add("second", gif_), kOk);
    ASSERT_EQ(Op().DelSealData(101), kOk);
    EXPECT_FALSE(HasKeyFile(101));
    token::KeyInfoImage image{};
    const std::string file = KeyFile(1);
    std::memcpy(image.data(), file.data(), image.size());
    token::SealSlot freed{};
    token::KeyInfoImage expected = image;
    // Patching an empty slot over an entry that is already cleared changes nothing. Equality
    // therefore means that the delete left exactly the bytes of an empty entry.
    token::PatchSealEntry(expected, 101, freed);
    EXPECT_EQ(image, expected);
    EXPECT_FALSE(Record().slots[0].inUse);

    // An entry that will not be written: the seal stays whole.
    ASSERT_EQ(control().FailCall("HSWriteFile", 1, softkey::hs::HS_ERR_UNKNOWN), 0);
    // The entry is cleared before the picture is removed, so a failed write stops the delete while
    // both still exist.
    EXPECT_EQ(Op().DelSealData(102), kTokenStepFailed);
    EXPECT_TRUE(HasKeyFile(102));
    EXPECT_TRUE(Record().slots[1].inUse);
    // A picture that will not go: the seal is gone all the same, and its file is left for the
    // next seal in the slot to clear.
    ASSERT_EQ(control().FailCall("HSDeleteFile", 1, softkey::hs::HS_ERR_UNKNOWN), 0);
    // The code is the same as for the failed entry write, though here the seal is gone. A caller
    // has to read the record to tell the two apart.
    EXPECT_EQ(Op().DelSealData(102), kTokenStepFailed);
    EXPECT_TRUE(HasKeyFile(102));
    EXPECT_FALSE(Record().slots[1].inUse);
    ExpectDeviceClosed();
}

TEST_F(Seals, EntryFieldsAndWhatLiesBeyondTheFile) {
    token::KeyInfoImage image{};
    // Running letters make neighbouring positions differ, so a field read from a slightly wrong
    // offset returns a different text.
    for (std::size_t i = 400; i < image.size(); ++i) image[i] = static_cast<unsigned char>('a' + i % 26);
    builder().fileKeys().DeleteFile(0, 1);
    ASSERT_TRUE(builder().FileKeyFile(0, 1, AsText(image)));
    const std::string text = AsText(image);
    // Entries are 72 bytes apart: the name of 101 is at 406 and that of 109 at 406 + 8 * 72 = 982,
    // ending at 1016, inside the file. The seal time of 109 would start at 450 + 576 = 1026, and
    // its last time would run from 1016 to 1026, so both are refused.
    struct ReadCase {
        const char* what;
        int (CHDKeyOperator::*read)(int, char*);
        int sealId;
        int result;
        std::size_t at;
        std::size_t width;
    } reads[] = {
        {"name 101", &CHDKeyOperator::ReadSealName, 101, kOk, 406, 34},
        {"name 109", &CHDKeyOperator::ReadSealName, 109, kOk, 982, 34},  // still inside
        {"name 110", &CHDKeyOperator::ReadSealName, 110, kBadArgument, 0, 0},
        {"seal time 101", &CHDKeyOperator::ReadSealTime, 101, kOk, 450, 20},
        {"seal time 108", &CHDKeyOperator::ReadSealTime, 108, kOk, 954, 20},
        {"seal time 109", &CHDKeyOperator::ReadSealTime, 109, kBadArgument, 0, 0},
        {"last time 108", &CHDKeyOperator::ReadLastTime, 108, kOk, 944, 10},
        {"last time 109", &CHDKeyOperator::ReadLastTime, 109, kBadArgument, 0, 0},
    };
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(c.what);
        std::vector<char> out(40, '#');
        EXPECT_EQ((Op().*c.read)(c.sealId, out.data()), c.result);
        if (c.result == kOk) {
            EXPECT_EQ(std::string(out.data(), c.width), text.substr(c.at, c.width));
            // The readers copy the bare field and add no terminator, so the caller must know the
            // width.
            EXPECT_EQ(out[c.width], '#');
        } else {
            EXPECT_EQ(out[0], '#');
        }
    }

    control().ClearCallLog();
    EXPECT_EQ(Op().WriteSealTime(109, "2030-01-01 00:00:00"), kBadArgument);
    EXPECT_EQ(Op().WriteSealTime(110, "2030-01-01 00:00:00"), kBadArgument);
    EXPECT_EQ(Op().WriteLastTime(109, "2030-01-01"), kBadArgument);
    EXPECT_EQ(Op().WriteLastTime(110, "2030-01-01"), kBadArgument);
    // All four writes are refused from the number alone, without opening the device.
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    EXPECT_EQ(KeyFile(1), text);

    std::string expected = text;
    ASSERT_EQ(Op().WriteSealTime(108, "2031-02-03 04:05:06"), kOk);
    // A seal time has 19 characters, and the zero byte fills its 20-byte field. The last time
    // below fills its 10 bytes completely and has no terminator.
    expected.replace(954, 20, std::string("2031-02-03 04:05:06", 19) + '\0');
    ASSERT_EQ(Op().WriteLastTime(101, "2030-01-01"), kOk);
    expected.replace(440, 10, "2030-01-01");
    EXPECT_EQ(KeyFile(1), expected);

    // The entry writer of seal 110 writes nothing, and deleting 109 stays inside the file.
    ASSERT_TRUE(builder().FileKeyFile(0, 109, "x"));
    ASSERT_TRUE(builder().FileKeyFile(0, 110, "x"));
    ASSERT_EQ(Op().DelSealData(110), kOk);
    // Deleting 110 succeeds and leaves the key information as it was, since its entry would lie
    // wholly beyond the file.
    EXPECT_EQ(KeyFile(1), expected);
    ASSERT_EQ(Op().DelSealData(109), kOk);
    token::KeyInfoImage patched{};
    std::memcpy(patched.data(), expected.data(), patched.size());
    // The entry of 109 runs over the end of the file, so only the part inside is cleared. The file
    // must still have 1024 bytes afterwards.
    token::PatchSealEntry(patched, 109, token::SealSlot{});
    EXPECT_EQ(KeyFile(1), AsText(patched));
    EXPECT_EQ(KeyFile(1).size(), 1024u);
    ExpectDeviceClosed();
}

TEST_F(Seals, ASealThatSlotOneHundredNineMarksInUseIsCountedAndItsNameTaken) {
    std::string file = KeyFile(1);
    // Written straight into the file image, because the operator gives no new seal the slot 109.
    const std::size_t entry = token::SealEntryOffset(109);
    file[entry + token::kEntryInUseAt] = 'Y';
    std::memcpy(&file[entry + token::kEntrySealNameAt], "outsider", 8);
    ASSERT_EQ(builder().fileKeys().WriteFile(0, 1, reinterpret_cast<const std::uint8_t*>(file.data()), 1024),
              softkey::store::Status::Ok);
    int count = 0;
    ASSERT_EQ(Op().ReadSealNum(&count), kOk);
    // 109 is counted and its name is compared although no new seal may go there, so the range for
    // reading is wider than the range for adding.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Add("outsider", gif_), token::kSealNameExists);
    EXPECT_EQ(Add("insider", gif_), kOk);
    // The new seal goes to 101: an entry in use at 109 does not keep the ordinary slots from being
    // filled.
    EXPECT_TRUE(Record().slots[0].inUse);
}

}  // namespace
}  // namespace pj::huada::testing
