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
#include "unit/huada/HDKeyFixture.h"
#include "unit/skf/GMKeyOperatorFixture.h"

namespace pj::testing {
namespace {

using token::kOk;
namespace stored_form = pj::companions::stored_form;

// One family's operator on a freshly formatted soft key, as the family's own fixture sets it up.
class Family {
public:
    virtual ~Family() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual token::CUsbKeyBase& Op() = 0;
    // The seal picture file of a slot as the key's store holds it; empty when there is none.
    virtual std::string StoredPicture(int sealId) = 0;
    // What the family promises about the driver's handles once a call is over.
    virtual void ExpectHandlesReleased() = 0;
};

class SkfFamily : public Family, private GMKeyOperatorTest {
public:
    void Start() override {
        GMKeyOperatorTest::SetUp();
        FormattedKey();
    }
    void Stop() override { GMKeyOperatorTest::TearDown(); }
    token::CUsbKeyBase& Op() override { return GMKeyOperatorTest::Op(); }
    std::string StoredPicture(int sealId) override {
        std::string content;
        return FileContent("VNFILE1" + std::to_string(sealId - 100), &content) ? content : "";
    }
    // The SKF operator closes its device with its application; the soft driver's handle count
    // is not part of what its tests hold it to.
    void ExpectHandlesReleased() override {}

private:
    void TestBody() override {}
};

class FileApiFamily : public Family, private huada::testing::FileKeyTest {
public:
    void Start() override {
        FileKeyTest::SetUp();
        FormattedKey();
    }
    void Stop() override { FileKeyTest::TearDown(); }
    token::CUsbKeyBase& Op() override { return FileKeyTest::Op(); }
    std::string StoredPicture(int sealId) override { return KeyFile(static_cast<std::uint32_t>(sealId)); }
    void ExpectHandlesReleased() override { ExpectDeviceClosed(); }

private:
    void TestBody() override {}
};

struct FamilyCase {
    const char* name;
    std::unique_ptr<Family> (*make)();
    // The time the fourth seal is written with: the long form, or a short one kept as given.
    const char* fourthTime;
    // What a size query of a picture answers: the fixed 20480 of the SKF keys, or (0) the
    // picture's own size.
    std::uint32_t sizeAnswer;
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

const FamilyCase kFamilies[] = {
    {"Skf", [] { return std::unique_ptr<Family>(new SkfFamily); }, "2026-12-22 10:00:00", 20480},
    {"FileApi", [] { return std::unique_ptr<Family>(new FileApiFamily); }, "2027-1-5", 0},
};

class BothFamilies : public ::testing::TestWithParam<FamilyCase> {
protected:
    void SetUp() override {
        family_ = GetParam().make();
        family_->Start();
    }
    void TearDown() override {
        if (family_) family_->Stop();
    }
    token::CUsbKeyBase& Op() { return family_->Op(); }
    int Add(const char* name, const std::vector<unsigned char>& gif, const char* time = "2026-12-22 10:00:00") {
        return AddSeal(Op(), name, gif, time);
    }
    token::KeyInfoRecord Record() { return ReadRecord(Op()); }

    std::unique_ptr<Family> family_;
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
    const std::string file = family_->StoredPicture(103);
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
    family_->ExpectHandlesReleased();
}

INSTANTIATE_TEST_SUITE_P(Operators, BothFamilies, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pj::testing
