// GetSealInfo and room: a picture larger than the size query's answer is asked for again with the
// length the key reports and delivered whole, up to the largest seal picture; a read with a buffer
// never copies a picture longer than the session's last size query for that seal reported.
#include <gtest/gtest.h>

#include <string>

#include "SealFixture.h"
#include "token/SealCodec.h"

namespace pj::seal {
namespace {

using SealCapacity = SealKeyFixture;
using pj::testing::MakeGif;

// A GIF of the given length: a real picture's bytes, padded after its trailer.
Bytes GifOfLength(std::size_t length) {
    Bytes gif = MakeGif(300, 120);
    if (gif.size() < length) gif.resize(length, 0x5A);
    return gif;
}

TEST_F(SealCapacity, APictureLargerThanTheSizeQueryAnswerIsReadWhole) {
    const struct {
        std::size_t length;
        std::vector<std::uint32_t> capacities;  // the room each read of the key is given
    } cases[] = {
        {20480, {20480}},
        {20481, {20480, 20481}},
        {300000, {20480, 300000}},
        {token::kLargestSealPicture, {20480, token::kLargestSealPicture}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes picture = GifOfLength(c.length);
        PutSeal(1, "Large", picture);
        CountSeals();
        for (int kind : {0, 1}) {
            key->sealCapacities.clear();
            std::int32_t length = 0;
            ASSERT_TRUE(Info(1, kind, nullptr, &length));
            EXPECT_EQ(key->sealCapacities, c.capacities);
            if (kind == 0) continue;
            ASSERT_EQ(length, static_cast<std::int32_t>(c.length));
            Bytes out(c.length, 0);
            ASSERT_TRUE(Info(1, 1, out.data(), &length));
            EXPECT_EQ(out, picture);
        }
        const Bytes record = Record(1);
        ASSERT_EQ(record.size(), 220u);
        EXPECT_EQ(IntegerAt(record, 76), static_cast<std::int32_t>(c.length));
        EXPECT_EQ(ReadFileBytes(PictureFile()), picture);
    }
}

TEST_F(SealCapacity, APictureBeyondTheLargestIsRefusedWithTheOutputsUntouched) {
    PutSeal(1, "Huge", GifOfLength(token::kLargestSealPicture + 1));
    CountSeals();
    for (std::uint32_t answer : {20480u, 0u}) {  // a fixed size, or the picture's own size
        SCOPED_TRACE(answer);
        key->sealSizeAnswer = answer;
        key->sealCapacities.clear();
        key->sealReads = 0;
        for (int kind : {0, 1}) {
            unsigned char buffer[220];
            std::fill(std::begin(buffer), std::end(buffer), 0xCD);
            std::int32_t length = 1234;
            EXPECT_FALSE(Info(1, kind, buffer, &length));
            EXPECT_EQ(length, 1234);
            EXPECT_EQ(buffer[0], 0xCD);
        }
        EXPECT_EQ(key->sealReads, 0);
    }
    EXPECT_FALSE(FileExists(PictureFile()));
}

TEST_F(SealCapacity, AReadCopiesNoPictureLongerThanTheLastSizeQueryReported) {
    const Bytes before = MakeGif(96, 96);
    const Bytes grown = GifOfLength(before.size() + 1);
    const Bytes shrunk = MakeGif(2, 2);
    PutSeal(1, "One", before);
    CountSeals();
    std::int32_t queried = 0;
    ASSERT_TRUE(Info(1, 1, nullptr, &queried));
    ASSERT_EQ(queried, static_cast<std::int32_t>(before.size()));

    // The picture grows on the key between the size query and the read: nothing is copied, the
    // length is left as it was, and the caller asks again.
    key->pictures[101] = grown;
    Bytes out(grown.size() + 16, 0xCD);
    std::int32_t length = 77;
    EXPECT_FALSE(Info(1, 1, out.data(), &length));
    EXPECT_EQ(length, 77);
    EXPECT_EQ(out, Bytes(grown.size() + 16, 0xCD));

    ASSERT_TRUE(Info(1, 1, nullptr, &queried));
    ASSERT_EQ(queried, static_cast<std::int32_t>(grown.size()));
    ASSERT_TRUE(Info(1, 1, out.data(), &length));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), grown);

    // A picture no longer than the answer fits the caller's buffer and is copied.
    key->pictures[101] = shrunk;
    ASSERT_TRUE(Info(1, 1, out.data(), &length));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), shrunk);
}

TEST_F(SealCapacity, EachSealAndEachSessionKeepsItsOwnSizeQuery) {
    const Bytes small = MakeGif(2, 2);
    const Bytes large = MakeGif(264, 100);
    PutSeal(1, "One", small);
    PutSeal(2, "Two", small);
    CountSeals();
    std::int32_t length = 0;
    ASSERT_TRUE(Info(1, 1, nullptr, &length));
    key->pictures[101] = large;
    key->pictures[102] = large;

    // Seal 2 had no size query on this session, and another session made none for seal 1: the
    // picture is copied as it is (the caller sized its buffer some other way).
    Bytes out(large.size(), 0);
    ASSERT_TRUE(Info(2, 1, out.data(), &length));
    EXPECT_EQ(out, large);
    token::SessionContext other;
    other.providerKind = session.providerKind;
    other.keyOperator = session.keyOperator;
    std::fill(out.begin(), out.end(), 0);
    ASSERT_TRUE(GetSealInfo(registry->StoredSealCount(), other, 1, 1, out.data(), &length));
    EXPECT_EQ(out, large);
    // The record read is no picture size query: seal 1 on this session is still held to its own.
    ASSERT_EQ(Record(1).size(), 220u);
    EXPECT_FALSE(Info(1, 1, out.data(), &length));
}

TEST_F(SealCapacity, APictureAskedForWithABufferSizedByTheQueryIsReadOnceStraightIntoIt) {
    // Smaller than the size query's fixed answer, and larger.
    for (const Bytes& picture : {MakeGif(60, 60), GifOfLength(300000)}) {
        const std::size_t size = picture.size();
        SCOPED_TRACE(size);
        PutSeal(1, "Direct", picture);
        CountSeals();
        std::int32_t length = 0;
        ASSERT_TRUE(Info(1, 1, nullptr, &length));
        ASSERT_EQ(length, static_cast<std::int32_t>(size));

        key->sealCapacities.clear();
        Bytes out(size, 0);
        ASSERT_TRUE(Info(1, 1, out.data(), &length));
        EXPECT_EQ(key->sealCapacities, std::vector<std::uint32_t>{static_cast<std::uint32_t>(size)});
        EXPECT_EQ(out, picture);
        EXPECT_EQ(ReadFileBytes(PictureFile()), picture);

        // A read that fails leaves the caller's buffer and length as they were.
        key->sealReadResult = token::kTokenStepFailed;
        std::fill(out.begin(), out.end(), 0xCD);
        length = 77;
        EXPECT_FALSE(Info(1, 1, out.data(), &length));
        EXPECT_EQ(length, 77);
        EXPECT_EQ(out, Bytes(size, 0xCD));
        key->sealReadResult = token::kOk;
    }
}

}  // namespace
}  // namespace pj::seal
