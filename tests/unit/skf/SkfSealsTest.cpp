// Seal storage on a soft key: the checks before anything is written, reading back plain and
// stored pictures, deleting. The first free slot, a rule of both families, is tested over both
// operators in unit/families.
#include <cstring>
#include <vector>

#include "../../../companions/codec/StoredForm.h"
#include "support/GifBuilder.h"
#include "unit/families/SealWrites.h"
#include "unit/skf/GMKeyOperatorFixture.h"

namespace pj::skf {

using testing::GMKeyOperatorTest;

namespace {

using token::kBadArgument;
using token::kOk;
using token::kTokenStepFailed;
namespace stored_form = pj::companions::stored_form;

class Seals : public GMKeyOperatorTest {
protected:
    void SetUp() override {
        GMKeyOperatorTest::SetUp();
        FormattedKey();
    }
    int Add(const char* name, const std::vector<unsigned char>& gif, const char* time = "2026-12-22 10:00:00") {
        return testing::AddSeal(Op(), name, gif, time);
    }
    token::KeyInfoRecord Record() { return testing::ReadRecord(Op()); }
    std::string StoreSnapshot() {
        std::string all;
        for (const char* name : {"VNFILE01", "VNFILE11", "VNFILE12", "VNFILE13"}) {
            std::string content;
            all += name;
            all += FileContent(name, &content) ? content : "(none)";
        }
        return all;
    }
    // The picture ReadSealData hands back for a seal; empty when it fails.
    std::vector<unsigned char> ReadBack(int sealId) {
        std::vector<unsigned char> picture(20480);
        std::uint32_t length = static_cast<std::uint32_t>(picture.size());
        if (Op().ReadSealData(sealId, picture.data(), &length) != kOk) return {};
        picture.resize(length);
        return picture;
    }
    void SetFreeSpace(std::uint32_t bytes) {
        softkey::store::DeviceRecord device;
        ASSERT_EQ(builder().store().LoadDevice("KEY1", device), softkey::store::Status::Ok);
        device.freeSpaceOverride = bytes;
        ASSERT_EQ(builder().store().SaveDevice(device), softkey::store::Status::Ok);
    }
    const std::vector<unsigned char> gif_ = pj::testing::MakeGif(40, 30);
};

TEST_F(Seals, ANamePresentOnTheKeyIsRefusedAndNothingIsWritten) {
    ASSERT_EQ(Add("seal", gif_), kOk);
    const std::string before = StoreSnapshot();
    EXPECT_EQ(Add("seal", gif_), token::kSealNameExists);
    EXPECT_EQ(StoreSnapshot(), before);
}

TEST_F(Seals, APictureLargerThanTheFreeSpaceIsRefusedBeforeAnyConversion) {
    SetFreeSpace(static_cast<std::uint32_t>(gif_.size() - 1));
    control().ClearCallLog();
    const std::string before = StoreSnapshot();
    EXPECT_EQ(Add("big", gif_), token::kNoFreeSpace);
    EXPECT_EQ(StoreSnapshot(), before);
    EXPECT_EQ(CountCalls("SKF_ReadFile"), 0);  // refused before the key information was read
    // Room for the picture but not for its stored form (8 bytes larger).
    SetFreeSpace(static_cast<std::uint32_t>(gif_.size() + 4));
    EXPECT_EQ(Add("big", gif_), token::kNoFreeSpace);
    EXPECT_EQ(StoreSnapshot(), before);
}

TEST_F(Seals, OnlyTheSlotsInsideTheFileTakeNewSeals) {
    for (int n = 1; n <= 8; ++n) ASSERT_EQ(Add(("seal" + std::to_string(n)).c_str(), gif_), kOk) << n;
    std::string before;
    ASSERT_TRUE(FileContent("VNFILE01", &before));
    EXPECT_EQ(Add("ninth", gif_), kBadArgument);
    std::string after;
    ASSERT_TRUE(FileContent("VNFILE01", &after));
    EXPECT_EQ(after, before);
    EXPECT_FALSE(HasFile("VNFILE19"));
}

TEST_F(Seals, APendingLastTimeGoesToExactlyOneSeal) {
    ASSERT_EQ(Op().SetStartAndLastTime("2027-06-30"), kOk);
    ASSERT_EQ(Add("first", gif_), kOk);
    ASSERT_EQ(Add("second", gif_), kOk);
    const token::KeyInfoRecord record = Record();
    EXPECT_STREQ(record.slots[0].lastTime, "2027-06-30");
    EXPECT_STREQ(record.slots[1].lastTime, "");
    char lastTime[11] = {};
    ASSERT_EQ(Op().ReadLastTime(101, lastTime), kOk);
    EXPECT_EQ(std::string(lastTime, 10), "2027-06-30");
    EXPECT_EQ(Op().SetStartAndLastTime(nullptr), kTokenStepFailed);
}

TEST_F(Seals, APlainGifFileIsReadWithoutTheCodecAndAStoredOneThroughIt) {
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE12", std::string(gif_.begin(), gif_.end())));
    const std::vector<unsigned char> other = pj::testing::MakeGif(64, 16);
    const std::vector<unsigned char> stored = stored_form::Encode(other);
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE14", std::string(stored.begin(), stored.end())));

    struct Case {
        int sealId;
        const std::vector<unsigned char>* picture;
    } cases[] = {{102, &gif_}, {104, &other}};
    for (const Case& c : cases) {
        std::vector<unsigned char> out(20480, 0);
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        ASSERT_EQ(Op().ReadSealData(c.sealId, out.data(), &length), kOk) << c.sealId;
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + length), *c.picture) << c.sealId;
    }
    // A picture larger than the capacity given: refused with the size it needs.
    std::vector<unsigned char> small(gif_.size() + 8, 0xEE);
    std::uint32_t length = static_cast<std::uint32_t>(gif_.size() - 1);
    EXPECT_EQ(Op().ReadSealData(102, small.data(), &length), kTokenStepFailed);
    EXPECT_EQ(length, gif_.size());
    EXPECT_EQ(small[0], 0xEE);

    EXPECT_EQ(Op().ReadSealData(105, small.data(), &length), kTokenStepFailed);  // no such file
    length = 0;
    EXPECT_EQ(Op().ReadSealData(102, small.data(), &length), kBadArgument);
    EXPECT_EQ(Op().ReadSealData(111, nullptr, &length), kBadArgument);
}

// A driver that reads a seal file short (or not at all) while answering success: the read goes on
// until the size the file information gives, or fails; a truncated picture is never handed out.
TEST_F(Seals, APictureReadShortIsReadOnUntilItsSizeOrFails) {
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE12", std::string(gif_.begin(), gif_.end())));
    struct Rule {
        unsigned nth;   // 0: every read
        unsigned mode;  // 1 nothing written, 2 length 0, 3 half the length
    };
    const struct {
        std::vector<Rule> rules;
        bool reads;
    } cases[] = {
        {{{1, 3}}, true},          // the first read brings half: read on to the end
        {{{1, 3}, {2, 3}}, true},  // and the second half of the rest
        {{{0, 3}}, false},         // every read brings half of what is left, the last byte never comes
        {{{0, 2}}, false},         // no read brings anything
        {{{1, 3}, {2, 2}}, false}, // the rest never comes
        {{{1, 1}}, false},         // success with nothing written: length as asked, content all zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rules.size()) + " rules, first " +
                     std::to_string(c.rules[0].nth) + " " + std::to_string(c.rules[0].mode));
        control().Reset();
        ASSERT_EQ(0, control().SetStore(storeRoot().c_str()));
        std::vector<unsigned char> out(20480, 0xEE);
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        for (const Rule& r : c.rules) ASSERT_EQ(0, control().HostileCall("SKF_ReadFile", r.nth, r.mode));
        const int result = Op().ReadSealData(102, out.data(), &length);
        if (c.reads) {
            ASSERT_EQ(result, kOk);
            EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + length), gif_);
        } else {
            EXPECT_EQ(result, kTokenStepFailed);
            EXPECT_EQ(length, out.size());
            EXPECT_EQ(out, std::vector<unsigned char>(20480, 0xEE));
        }
        EXPECT_NE(control().CallLog().find("injected"), std::string::npos) << "the fault was met";
        EXPECT_EQ(control().OpenHandleCount(), 0u);
    }
}

TEST_F(Seals, APictureRewrittenAsPlainGifIsReadAsItIsAndTheEntryStays) {
    // The stored form of the larger picture is longer than the plain one that replaces it.
    ASSERT_EQ(Add("first", pj::testing::MakeGif(64, 48)), kOk);
    std::string entriesBefore;
    ASSERT_TRUE(FileContent("VNFILE01", &entriesBefore));
    ASSERT_EQ(Op().WritePlainPicture(101, gif_.data(), static_cast<std::uint32_t>(gif_.size())), kOk);

    std::string file;
    ASSERT_TRUE(FileContent("VNFILE11", &file));
    EXPECT_EQ(file, std::string(gif_.begin(), gif_.end()));
    std::string entriesAfter;
    ASSERT_TRUE(FileContent("VNFILE01", &entriesAfter));
    EXPECT_EQ(entriesAfter, entriesBefore);
    EXPECT_EQ(ReadBack(101), gif_);
}

TEST_F(Seals, APlainPictureIsRefusedUnlessItIsAGifForASealId) {
    ASSERT_EQ(Add("first", gif_), kOk);
    const std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
    const struct {
        int sealId;
        const unsigned char* bytes;
        std::size_t length;
    } cases[] = {
        {100, gif_.data(), gif_.size()}, {111, gif_.data(), gif_.size()}, {101, nullptr, gif_.size()},
        {101, png.data(), png.size()},   {101, gif_.data(), 2},
    };
    const std::string before = StoreSnapshot();
    control().ClearCallLog();
    for (const auto& c : cases) {
        EXPECT_EQ(Op().WritePlainPicture(c.sealId, c.bytes, static_cast<std::uint32_t>(c.length)), kBadArgument)
            << c.sealId << " " << c.length;
    }
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(StoreSnapshot(), before);
}

TEST_F(Seals, APlainPictureThatCannotReplaceTheOldOneLeavesItInPlace) {
    ASSERT_EQ(Add("first", gif_), kOk);
    const std::string before = StoreSnapshot();
    ASSERT_EQ(control().FailCall("SKF_DeleteFile", 1, SAR_FAIL), 0);
    const std::vector<unsigned char> other = pj::testing::MakeGif(10, 10);
    EXPECT_EQ(Op().WritePlainPicture(101, other.data(), static_cast<std::uint32_t>(other.size())), kTokenStepFailed);
    EXPECT_EQ(StoreSnapshot(), before);
    EXPECT_EQ(control().OpenHandleCount(), 0u);  // what it opened, it closed
}

TEST_F(Seals, DeletingFreesTheSlotAndItsPicture) {
    ASSERT_EQ(Add("first", gif_), kOk);
    ASSERT_EQ(Op().DelSealData(101), kOk);
    EXPECT_FALSE(HasFile("VNFILE11"));
    EXPECT_FALSE(Record().slots[0].inUse);
    EXPECT_EQ(Op().DelSealData(106), kOk);  // a free slot without a file
    EXPECT_EQ(Op().DelSealData(110), kOk);  // only what lies inside the file is rewritten
    std::string file;
    ASSERT_TRUE(FileContent("VNFILE01", &file));
    EXPECT_EQ(file.size(), 1024u);
    EXPECT_EQ(Op().DelSealData(100), kBadArgument);
}

TEST_F(Seals, CheckSealValidityIsNotDoneOnTheseKeys) {
    control().ClearCallLog();
    EXPECT_EQ(Op().CheckSealValidity(101), kOk);
    EXPECT_TRUE(Calls().empty());
}

}  // namespace
}  // namespace pj::skf
