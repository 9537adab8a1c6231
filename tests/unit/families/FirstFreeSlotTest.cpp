// The rules both families keep alike, run once over each operator on its soft key: a new seal
// takes the first free slot of 101 to 108 and is stored through the codec. Built into the
// file-API operator's program, which has the soft file-API driver on its search path; the soft
// SKF driver is loaded by path in any program.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../../companions/codec/StoredForm.h"
#include "support/GifBuilder.h"
#include "unit/families/SealWrites.h"
#include "unit/families/Families.h"

namespace pj::testing {
namespace {

using token::kOk;
namespace stored_form = pj::companions::stored_form;

struct SlotCase {
    FamilyCase family;
    // The time the fourth seal is written with: the long form, or a short one kept as given.
    const char* fourthTime;
    // What a size query of a picture answers: the fixed 20480 of the SKF keys, or (0) the
    // picture's own size.
    std::uint32_t sizeAnswer;
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.family.name; }

const SlotCase kFamilies[] = {
    {kSkfFamily, "2026-12-22 10:00:00", 20480},
    {kFileApiFamily, "2027-1-5", 0},
};

class BothFamilies : public ::testing::TestWithParam<SlotCase> {
protected:
    void SetUp() override {
        family_ = GetParam().family.make();
        family_->Start();
        family_->FormattedKey();
    }
    void TearDown() override {
        op_.reset();
        if (family_) family_->Stop();
    }
    token::CUsbKeyBase& Op() {
        if (!op_) op_ = family_->NewOperator();
        return *op_;
    }
    std::string StoredPicture(int sealId) {
        std::string content;
        return family_->PictureFile(sealId, &content) ? content : "";
    }
    // The operator holds no device once a call is over, and no driver handle is left open.
    void ExpectHandlesReleased() {
        family_->ExpectNothingHeld(Op());
        family_->ExpectNoHandleLeft();
    }
    int Add(const char* name, const std::vector<unsigned char>& gif, const char* time = "2026-12-22 10:00:00") {
        return AddSeal(Op(), name, gif, time);
    }
    token::KeyInfoRecord Record() { return ReadRecord(Op()); }

    std::unique_ptr<Family> family_;
    std::unique_ptr<token::CUsbKeyBase> op_;
    const std::vector<unsigned char> gif_ = MakeGif(40, 30);
};

TEST_P(BothFamilies, NewSealsTakeTheFirstFreeSlotStoredThroughTheCodec) {
    const char* fourthTime = GetParam().fourthTime;
    ASSERT_EQ(Add("first", gif_), kOk);
    ASSERT_EQ(Add("second", MakeGif(10, 10)), kOk);
    ASSERT_EQ(Op().DelSealData(101), kOk);
    ASSERT_EQ(Add("third", gif_), kOk);  // 101 is free again
    ASSERT_EQ(Add("fourth", gif_, fourthTime), kOk);
    const token::KeyInfoRecord record = Record();
    EXPECT_STREQ(record.slots[0].sealName, "third");
    EXPECT_STREQ(record.slots[1].sealName, "second");
    EXPECT_STREQ(record.slots[2].sealName, "fourth");
    EXPECT_STREQ(record.slots[2].sealTime, fourthTime);
    EXPECT_STREQ(record.slots[0].sealTime, "2026-12-22 10:00:00");
    int count = 0;
    ASSERT_EQ(Op().ReadSealNum(&count), kOk);
    EXPECT_EQ(count, 3);

    // The stored form, not the picture.
    const std::string file = StoredPicture(103);
    EXPECT_NE(file.compare(0, 3, "GIF"), 0);
    const std::vector<unsigned char> stored = stored_form::Encode(gif_);
    EXPECT_EQ(file, std::string(stored.begin(), stored.end()));
    std::uint32_t length = 0;
    ASSERT_EQ(Op().ReadSealData(103, nullptr, &length), kOk);
    const std::uint32_t sizeAnswer = GetParam().sizeAnswer;
    EXPECT_EQ(length, sizeAnswer != 0 ? sizeAnswer : gif_.size());
    std::vector<unsigned char> picture(length);
    ASSERT_EQ(Op().ReadSealData(103, picture.data(), &length), kOk);
    EXPECT_EQ(std::vector<unsigned char>(picture.begin(), picture.begin() + length), gif_);
    ExpectHandlesReleased();
}

INSTANTIATE_TEST_SUITE_P(Operators, BothFamilies, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.family.name); });

}  // namespace
}  // namespace pj::testing
