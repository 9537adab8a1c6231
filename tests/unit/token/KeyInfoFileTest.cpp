// The read-modify-write sequences over an in-memory file 1.
#include "token/KeyInfoFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "KeyInfoTestSupport.h"

namespace pj::token {
namespace {

using testing::FillPattern;
using testing::MakeSlot;
using testing::MemoryKeyInfoStorage;
using testing::SetText;

// The length is what counts: 34 bytes fill the name field of a seal entry exactly, leaving no
// terminator in the file. This needs GBK literals; in UTF-8 the 17 characters would take 51 bytes
// and the comparisons below would fail.
constexpr char kFullName[] = "北京市电子招标投标平台专用电子印章";  // 34 GBK bytes

// The explicit count keeps zero bytes inside the range, so whole regions compare correctly. There
// is no bounds check: from + count must stay within the image.
std::string Bytes(const KeyInfoImage& image, std::size_t from, std::size_t count) {
    return std::string(reinterpret_cast<const char*>(image.data() + from), count);
}

// Moves the record away from its defaults, so a writer that skipped a field or wrote the wrong one
// would show. Every slot is in use with recognisable text, which lets a test detect slots leaking
// into the file through a key-level write.
KeyInfoRecord SampleRecord() {
    const char unit[40] = "unit";
    const char user[240] = "user";
    const char hash[40] = "hash";
    KeyInfoRecord record = DefaultKeyRecord(2, unit, user, hash);
    record.base.lockFlag = true;
    record.base.errorCounter = 3;
    record.base.reservedValue = 7;
    record.base.statusMark = 1;
    for (int k = 0; k < kSealSlotCount; ++k)
        record.slots[k] = MakeSlot(101 + k, true, "recorded seal", "20991231235959000000", "2099-12-31");
    return record;
}

// --- failing steps ----------------------------------------------------------------------------

struct Operation {
    // Gives readers and writers one signature so the failure tests can loop over them. The name is
    // more than a label: a test picks out the writers by its "Write" prefix, so a new entry must
    // follow that naming.
    const char* name;
    std::function<int(MemoryKeyInfoStorage&, KeyInfoRecord&)> run;
};

// Slot index is seal id minus 101, so id 105 goes with slots[4].
const Operation kOperations[] = {
    {"ReadKeyInfo", [](MemoryKeyInfoStorage& s, KeyInfoRecord& r) { return ReadKeyInfo(s, &r); }},
    {"ReadKeyBaseInfo", [](MemoryKeyInfoStorage& s, KeyInfoRecord& r) { return ReadKeyBaseInfo(s, &r.base); }},
    {"WriteKeyInfo", [](MemoryKeyInfoStorage& s, KeyInfoRecord& r) { return WriteKeyInfo(s, r); }},
    {"WriteKeyBaseInfo", [](MemoryKeyInfoStorage& s, KeyInfoRecord& r) { return WriteKeyBaseInfo(s, r.base); }},
    {"WriteSealEntry", [](MemoryKeyInfoStorage& s, KeyInfoRecord& r) { return WriteSealEntry(s, 105, r.slots[4]); }},
};

// Writers read the file before changing it, so a failed read has to stop them too: writing after
// it would replace the key's content with an image built on nothing.
TEST(KeyInfoFile, AFailedReadIsReportedAndNothingIsParsedOrWritten) {
    for (const Operation& op : kOperations) {
        for (const int code : {kKeyUnreachable, kTokenStepFailed, kBadArgument}) {
            SCOPED_TRACE(::testing::Message() << op.name << " " << code);
            MemoryKeyInfoStorage storage;
            // A non-zero pattern makes an unwanted change to the file visible.
            FillPattern(storage.file);
            storage.readResult = code;
            const KeyInfoImage before = storage.file;
            KeyInfoRecord record;
            std::memset(&record, 0x5A, sizeof(record));
            KeyInfoRecord untouched;
            // Copied with memcpy so that padding bytes match as well; the memcmp below compares
            // the whole object, padding included.
            std::memcpy(&untouched, &record, sizeof(record));

            EXPECT_EQ(op.run(storage, record), code);
            EXPECT_EQ(storage.reads, 1);
            EXPECT_EQ(storage.writes, 0);
            EXPECT_EQ(storage.file, before);
            EXPECT_EQ(std::memcmp(&record, &untouched, sizeof(record)), 0) << "record changed";
        }
    }
}

// Each writer makes exactly one read and one write, and hands back the write's code unchanged. The
// image passed to the read must be zeroed beforehand, so that bytes a read does not deliver are
// zero rather than leftovers.
TEST(KeyInfoFile, WritersReturnTheWritesCode) {
    for (const Operation& op : kOperations) {
        if (std::strncmp(op.name, "Write", 5) != 0) continue;
        for (const int code : {kOk, kKeyUnreachable, kTokenStepFailed}) {
            SCOPED_TRACE(::testing::Message() << op.name << " " << code);
            MemoryKeyInfoStorage storage;
            storage.writeResult = code;
            KeyInfoRecord record = SampleRecord();
            EXPECT_EQ(op.run(storage, record), code);
            EXPECT_EQ(storage.reads, 1);
            EXPECT_EQ(storage.writes, 1);
            EXPECT_TRUE(storage.everyReadGotZeroImage);
        }
    }
}

TEST(KeyInfoFile, SealIdsOutside101To110AreRefusedBeforeAnyRead) {
    // 100 and 111 are the nearest ids outside the range. The check must come before any storage
    // access, since the id determines where in the file the entry lies.
    for (const int sealId : {100, 111, 0, -101}) {
        MemoryKeyInfoStorage storage;
        EXPECT_EQ(WriteSealEntry(storage, sealId, SampleRecord().slots[0]), kBadArgument) << sealId;
        EXPECT_EQ(storage.reads, 0) << sealId;
        EXPECT_EQ(storage.writes, 0) << sealId;
    }
}

TEST(KeyInfoFile, NullRecordsAreRefusedBeforeAnyRead) {
    MemoryKeyInfoStorage storage;
    EXPECT_EQ(ReadKeyInfo(storage, nullptr), kBadArgument);
    EXPECT_EQ(ReadKeyBaseInfo(storage, nullptr), kBadArgument);
    EXPECT_EQ(storage.reads, 0);
}

TEST(KeyInfoFile, AReadThatDeliversNothingParsesAsAZeroFile) {
    MemoryKeyInfoStorage storage;
    FillPattern(storage.file);
    // The read reports success but leaves the caller's buffer as it was. The patterned file and
    // the filled record make sure the empty result can come only from the zeroed image.
    storage.readLeavesImage = true;
    KeyInfoRecord record = SampleRecord();
    ASSERT_EQ(ReadKeyInfo(storage, &record), kOk);
    EXPECT_TRUE(storage.everyReadGotZeroImage);
    EXPECT_FALSE(record.base.bioFlag);
    // A zero byte in the mark's place reads as 101, which is distinct from a written mark of 0 or
    // 1.
    EXPECT_EQ(record.base.statusMark, 101);
    EXPECT_STREQ(record.base.unitId, "");
    EXPECT_FALSE(record.slots[0].inUse);
}

// --- key-level writers ------------------------------------------------------------------------

TEST(KeyInfoFile, WriteKeyInfoKeepsSealEntriesAndUnusedBytes) {
    MemoryKeyInfoStorage storage;
    FillPattern(storage.file, 3);
    const KeyInfoImage before = storage.file;
    const KeyInfoRecord record = SampleRecord();  // its slots differ from every entry on the key
    ASSERT_EQ(WriteKeyInfo(storage, record), kOk);

    // The key-level part ends at byte 399, and within it 90-99, 340-349 and 352-399 belong to no
    // field. The ten seal entries start at 400, so the last check covers everything up to byte
    // 1023. All of this must come back from the read unchanged, even though the record carries
    // different slots.
    EXPECT_EQ(Bytes(storage.file, 90, 10), Bytes(before, 90, 10));
    EXPECT_EQ(Bytes(storage.file, 340, 10), Bytes(before, 340, 10));
    EXPECT_EQ(Bytes(storage.file, 352, 48), Bytes(before, 352, 48));
    EXPECT_EQ(Bytes(storage.file, 400, 624), Bytes(before, 400, 624));
    // and the key-level part did change
    EXPECT_EQ(Bytes(storage.file, 0, 10), std::string("YYYY23\x07\0\0\0", 10));
    EXPECT_EQ(Bytes(storage.file, 50, 5), std::string("unit\0", 5));
    // Byte 351 holds the status mark, here 1 stored as a character.
    EXPECT_EQ(storage.file[351], '1');
}

TEST(KeyInfoFile, TheReservedValueIsWrittenOnlyByWriteKeyInfo) {
    MemoryKeyInfoStorage storage;
    // Bytes 6 to 9 hold the reserved value, lowest byte first, so these four read back as
    // 0x44332211.
    const unsigned char held[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(storage.file.data() + 6, held, 4);
    KeyInfoRecord record = SampleRecord();
    record.base.reservedValue = 7;

    // WriteKeyBaseInfo leaves the value on the key alone although the record says 7. Only the full
    // writer further down replaces it, giving 07 00 00 00.
    ASSERT_EQ(WriteKeyBaseInfo(storage, record.base), kOk);
    EXPECT_EQ(std::memcmp(storage.file.data() + 6, held, 4), 0);
    KeyBaseInfo info{};
    ASSERT_EQ(ReadKeyBaseInfo(storage, &info), kOk);
    EXPECT_EQ(info.reservedValue, 0x44332211);
    EXPECT_EQ(info.userMode, 2) << "the rest of the record was written";

    ASSERT_EQ(WriteKeyInfo(storage, record), kOk);
    EXPECT_EQ(Bytes(storage.file, 6, 4), std::string("\x07\0\0\0", 4));
    ASSERT_EQ(ReadKeyBaseInfo(storage, &info), kOk);
    EXPECT_EQ(info.reservedValue, 7);
}

TEST(KeyInfoFile, AnErrorCounterOf12IsStoredAsTheDigit1) {
    MemoryKeyInfoStorage storage;
    KeyInfoRecord record = SampleRecord();
    // The counter has a single character at byte 5, so a two-digit value cannot survive: "12"
    // keeps its first digit and reads back as 1.
    record.base.errorCounter = 12;
    ASSERT_EQ(WriteKeyInfo(storage, record), kOk);
    EXPECT_EQ(storage.file[5], '1');
    KeyInfoRecord back{};
    ASSERT_EQ(ReadKeyInfo(storage, &back), kOk);
    EXPECT_EQ(back.base.errorCounter, 1);
}

TEST(KeyInfoFile, StatusMarkRoundTrips) {
    // 101 (a never-written mark) and 1 both come back as 1; 0 stays 0.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {101, 1}};
    for (const auto& [written, read] : cases) {
        MemoryKeyInfoStorage storage;
        KeyBaseInfo info = SampleRecord().base;
        info.statusMark = written;
        ASSERT_EQ(WriteKeyBaseInfo(storage, info), kOk);
        KeyBaseInfo back{};
        ASSERT_EQ(ReadKeyBaseInfo(storage, &back), kOk);
        EXPECT_EQ(back.statusMark, read) << written;
    }
}

TEST(KeyInfoFile, TheDefaultRecordOnAFreshFileReadsBackAsAReadyKey) {
    for (const int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        MemoryKeyInfoStorage storage;  // 1024 zero bytes, as LowFormat leaves it
        char unit[40] = "CFCA";
        char user[240] = "张三";
        char hash[40] = "160099D615E91B9FA4C8E74DCF5507A8";
        ASSERT_EQ(WriteKeyInfo(storage, DefaultKeyRecord(mode, unit, user, hash)), kOk);
        // The fourth byte is the lock flag, and false is stored as a zero byte rather than a
        // letter. The length 4 is given explicitly because the literal contains that zero. For
        // mode 2 the six bytes are Y, Y, Y, 0x00, '2', '0'.
        EXPECT_EQ(Bytes(storage.file, 0, 6), std::string("YYY\0", 4) + static_cast<char>('0' + mode) + '0');
        EXPECT_EQ(storage.file[350], 'Y');
        // A mark of 0 is stored as 'Y', not as the digit '0', yet it reads back as 0 below.
        EXPECT_EQ(storage.file[351], 'Y');

        KeyInfoRecord back{};
        ASSERT_EQ(ReadKeyInfo(storage, &back), kOk);
        EXPECT_TRUE(back.base.bioFlag);
        EXPECT_TRUE(back.base.formatFlag);
        EXPECT_TRUE(back.base.initFlag);
        EXPECT_FALSE(back.base.lockFlag);
        EXPECT_TRUE(back.base.timeControlFlag);
        EXPECT_EQ(back.base.statusMark, 0);
        EXPECT_EQ(back.base.userMode, mode);
        EXPECT_EQ(back.base.errorCounter, 0);
        EXPECT_STREQ(back.base.unitId, "CFCA");
        EXPECT_STREQ(back.base.userId, "张三");
        EXPECT_STREQ(back.base.hash, hash);
        // The slots are free because the file was zero there and WriteKeyInfo does not touch the
        // entries.
        for (const SealSlot& slot : back.slots) EXPECT_FALSE(slot.inUse);
    }
}

// --- entry writer -----------------------------------------------------------------------------

TEST(KeyInfoFile, AWrittenEntryReadsBackAndALaterFreeEntryClearsIt) {
    MemoryKeyInfoStorage storage;
    FillPattern(storage.file);
    const KeyInfoImage before = storage.file;
    // Entries are 72 bytes long, so 103 occupies 400 + 2 * 72 = 544 up to 615. The checks on 0-543
    // and 616-1023 show that its neighbours are untouched.
    ASSERT_EQ(WriteSealEntry(storage, 103, MakeSlot(103, true, kFullName, "20240101", "2025-06-30")), kOk);

    KeyInfoRecord record{};
    ASSERT_EQ(ReadKeyInfo(storage, &record), kOk);
    EXPECT_TRUE(record.slots[2].inUse);
    // The name fills its field with no terminator, so the reader has to stop at 34 bytes and
    // terminate the text itself.
    EXPECT_STREQ(record.slots[2].sealName, kFullName);
    EXPECT_STREQ(record.slots[2].sealTime, "20240101");
    EXPECT_STREQ(record.slots[2].lastTime, "2025-06-30");
    EXPECT_EQ(Bytes(storage.file, 0, 544), Bytes(before, 0, 544));
    EXPECT_EQ(Bytes(storage.file, 616, 408), Bytes(before, 616, 408));

    ASSERT_EQ(WriteSealEntry(storage, 103, MakeSlot(103, false, "", "", "")), kOk);
    // Reads into the record that still holds the earlier values, so the empty strings below prove
    // that a free entry overwrites them.
    ASSERT_EQ(ReadKeyInfo(storage, &record), kOk);
    EXPECT_FALSE(record.slots[2].inUse);
    EXPECT_STREQ(record.slots[2].sealName, "");
    EXPECT_STREQ(record.slots[2].sealTime, "");
    EXPECT_STREQ(record.slots[2].lastTime, "");
    // the entry's unused bytes outlive both writes
    EXPECT_EQ(storage.file[548], before[548]);
    // The last two bytes of the entry lie beyond its date fields, just as byte 548 lies between
    // the id and the in-use flag; both places keep what they held.
    EXPECT_EQ(storage.file[614], before[614]);
    EXPECT_EQ(storage.file[615], before[615]);
}

TEST(KeyInfoFile, Entries109And110StayInsideTheFile) {
    MemoryKeyInfoStorage storage;
    FillPattern(storage.file);
    const KeyInfoImage before = storage.file;
    // The slot's own id is 0 here, while the file must show 0x6D, which is 109: the stored id
    // comes from the sealId argument.
    const SealSlot slot = MakeSlot(0, true, kFullName, "20240101120000000000", "2030-12-31");

    ASSERT_EQ(WriteSealEntry(storage, 109, slot), kOk);
    EXPECT_EQ(storage.writes, 1);
    // Entry 109 starts at 400 + 8 * 72 = 976, so only 48 of its 72 bytes fit before 1024. They
    // hold the 4-byte id, one kept byte, the flag, the 34-byte name and the first 8 characters of
    // the last date.
    EXPECT_EQ(Bytes(storage.file, 0, 976), Bytes(before, 0, 976));
    EXPECT_EQ(Bytes(storage.file, 976, 48),
              std::string("\x6D\0\0\0", 4) + static_cast<char>(before[980]) + 'Y' + kFullName + "2030-12-");

    const KeyInfoImage after109 = storage.file;
    // Entry 110 would start at 1048, past the end of the file. The call still returns kOk, but
    // nothing in the file changes, and the slot reads back as free.
    ASSERT_EQ(WriteSealEntry(storage, 110, slot), kOk);
    EXPECT_EQ(storage.file, after109);

    KeyInfoRecord record{};
    ASSERT_EQ(ReadKeyInfo(storage, &record), kOk);
    EXPECT_TRUE(record.slots[8].inUse);
    EXPECT_STREQ(record.slots[8].lastTime, "2030-12-");
    // The seal time would begin 50 bytes into the entry, at 1026, so none of it is stored and it
    // reads back empty.
    EXPECT_STREQ(record.slots[8].sealTime, "");
    EXPECT_FALSE(record.slots[9].inUse);
}

}  // namespace
}  // namespace pj::token
