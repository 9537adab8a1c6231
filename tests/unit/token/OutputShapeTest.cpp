/*
 * Checks the two tests that judge an output buffer by its bytes alone. IsDerSequence must accept a
 * buffer only when its DER header accounts for exactly the reported length, and AllZero must
 * recognise a buffer nobody wrote to. The inputs are built in memory, so no token is needed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "token/OutputShape.h"

namespace pj::token {
namespace {

using Bytes = std::vector<unsigned char>;

// Appends the content to the header, with a nonzero filler so that the all-zero rule does not
// reject it.
Bytes Sequence(std::size_t content, Bytes header) {
    header.resize(header.size() + content, 0x5A);
    return header;
}

TEST(OutputShape, ACertificateIsOneDerSequenceOfExactlyItsLength) {
    // For example, 30 82 01 28 announces 0x128 = 296 content bytes, so the buffer must hold 300.
    const struct {
        const char* what;
        Bytes bytes;
        bool sequence;
    } cases[] = {
        {"short form", Sequence(5, {0x30, 0x05}), true},
        {"one length byte", Sequence(0x90, {0x30, 0x81, 0x90}), true},
        {"two length bytes", Sequence(0x128, {0x30, 0x82, 0x01, 0x28}), true},
        {"three length bytes", Sequence(0x10000, {0x30, 0x83, 0x01, 0x00, 0x00}), true},
        {"longer than the DER says", Sequence(6, {0x30, 0x05}), false},
        {"shorter than the DER says", Sequence(4, {0x30, 0x05}), false},
        {"reported length cut inside the header", {0x30, 0x82, 0x01}, false},
        {"another tag", Sequence(5, {0x31, 0x05}), false},
        {"indefinite length", Sequence(5, {0x30, 0x80}), false},
        {"long form for a short length", Sequence(5, {0x30, 0x81, 0x05}), false},
        {"a leading zero length byte", Sequence(0x90, {0x30, 0x82, 0x00, 0x90}), false},
        {"five length bytes", Sequence(5, {0x30, 0x85, 0, 0, 0, 0, 5}), false},
        {"content all zero", {0x30, 0x03, 0, 0, 0}, false},
        {"empty", {}, false},
        {"a single byte", {0x30}, false},
        {"all zero", Bytes(300, 0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.sequence, IsDerSequence(c.bytes.data(), c.bytes.size())) << c.what;
    }
    EXPECT_FALSE(IsDerSequence(nullptr, 10));
}

TEST(OutputShape, AllZeroIsAnOutputLeftUnwritten) {
    EXPECT_TRUE(AllZero(Bytes(64, 0).data(), 64));
    // A single nonzero byte at the very end shows that the scan covers the full length.
    Bytes last(64, 0);
    last.back() = 1;
    EXPECT_FALSE(AllZero(last.data(), last.size()));
    EXPECT_TRUE(AllZero(nullptr, 0));
}

}  // namespace
}  // namespace pj::token
