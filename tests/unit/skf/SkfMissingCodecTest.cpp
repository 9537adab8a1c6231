// Seal pictures when the picture codec cannot be found: stored forms cannot be read or written,
// plain GIF files still can. This program runs with a library search path that hides the codec.
#include <cstring>
#include <vector>

#include "../../../companions/codec/StoredForm.h"
#include "support/GifBuilder.h"
#include "unit/skf/GMKeyOperatorFixture.h"

namespace pj::skf {

using testing::GMKeyOperatorTest;

namespace {

TEST_F(GMKeyOperatorTest, WithoutTheCodecOnlyPlainPicturesWork) {
    FormattedKey();
    const std::vector<unsigned char> gif = pj::testing::MakeGif(12, 12);
    const std::vector<unsigned char> stored = pj::companions::stored_form::Encode(gif);
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE11", std::string(gif.begin(), gif.end())));
    ASSERT_TRUE(builder().File("KEY1", "APP1", "VNFILE12", std::string(stored.begin(), stored.end())));
    std::vector<unsigned char> out(20480);
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    EXPECT_EQ(Op().ReadSealData(101, out.data(), &length), token::kOk);
    EXPECT_EQ(length, gif.size());
    length = static_cast<std::uint32_t>(out.size());
    EXPECT_EQ(Op().ReadSealData(102, out.data(), &length), token::kTokenStepFailed);
    char name[35] = "seal";
    char time[20] = "2026";
    EXPECT_EQ(Op().WriteSealData(name, time, gif.data(), static_cast<std::uint32_t>(gif.size())),
              token::kTokenStepFailed);
    EXPECT_FALSE(HasFile("VNFILE13"));
}

}  // namespace
}  // namespace pj::skf
