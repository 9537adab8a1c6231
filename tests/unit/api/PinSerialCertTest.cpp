// VerifyUserPin, GetSerial and GetSignCert over a scripted operator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/KeyCalls.h"
#include "support/ScriptedKey.h"

namespace pj::api {
namespace {

using pj::testing::ScriptedKey;

// Gives each test a new session bound to a new scripted key. The session refers to the key by
// plain pointer, and the key is declared first so that it outlives the session.
struct SessionOnKey : ::testing::Test {
    ScriptedKey key{"key", nullptr};
    token::SessionContext session;
    void SetUp() override {
        session.providerKind = token::kHaiTai;
        session.keyOperator = &key;
    }
};

TEST_F(SessionOnKey, AcceptedPinIsKeptForTheSessionAndAWrongOneIsNot) {
    key.acceptedPin = "123456";
    EXPECT_FALSE(VerifyUserPin(session, "000000"));
    EXPECT_TRUE(session.pin.Empty());
    EXPECT_TRUE(VerifyUserPin(session, "123456"));
    EXPECT_STREQ(session.pin.CStr(), "123456");
    // A later wrong PIN fails and the session stays usable.
    EXPECT_FALSE(VerifyUserPin(session, "999999"));
    EXPECT_TRUE(VerifyUserPin(session, "123456"));
    // Null is refused even though the session has already accepted a PIN.
    EXPECT_FALSE(VerifyUserPin(session, nullptr));
}

// The limit is 63 characters. The key is set to accept each longer PIN, so a refusal can only come
// from the length check, and the empty log shows that the key was not called.
TEST_F(SessionOnKey, APinLongerThanTheSessionKeepsIsRefusedBeforeTheKeyIsAsked) {
    pj::testing::CallLog log;
    ScriptedKey logged{"key", &log};
    session.keyOperator = &logged;
    for (std::size_t length : {64u, 65u, 255u, 256u}) {
        SCOPED_TRACE(length);
        const std::string pin(length, '5');
        logged.acceptedPin = pin;  // the key itself would take it
        log.clear();
        EXPECT_FALSE(VerifyUserPin(session, pin.c_str()));
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(session.pin.Empty());
    }
    const std::string longest(63, '5');
    // 63 is the longest length that passes, and the session must keep it uncut.
    logged.acceptedPin = longest;
    EXPECT_TRUE(VerifyUserPin(session, longest.c_str()));
    EXPECT_EQ(session.pin.CStr(), longest);
}

TEST_F(SessionOnKey, SerialLengthExcludesTheNulAndANullBufferAsksForIt) {
    key.serial = "HT01234567890123";  // 16 characters
    std::int32_t length = -1;
    EXPECT_TRUE(GetSerial(session, nullptr, &length));
    EXPECT_EQ(length, 16);

    char buffer[32];
    // The filler makes stray writes visible: 16 characters and the NUL take bytes 0 to 16, so byte
    // 17 must still be 'x'.
    std::memset(buffer, 'x', sizeof(buffer));
    length = -1;
    EXPECT_TRUE(GetSerial(session, buffer, &length));
    EXPECT_EQ(length, 16);
    EXPECT_EQ(std::string(buffer, 17), std::string("HT01234567890123\0", 17));
    EXPECT_EQ(buffer[17], 'x');  // nothing past the NUL
}

// No serial is set on the scripted key, and the failed call must change neither the buffer nor the
// length.
TEST_F(SessionOnKey, SerialFailureLeavesTheOutputsAlone) {
    char buffer[8] = "keep";
    std::int32_t length = 99;
    EXPECT_FALSE(GetSerial(session, buffer, &length));
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(length, 99);
}

// With a 700-byte certificate, a capacity of 699 fails and 700 succeeds, but the length comes back
// as 700 in every case, so a caller can learn the size from a failed call. A null buffer returns
// false here, whereas GetSerial returns true for one.
TEST_F(SessionOnKey, CertificateCapacityRules) {
    key.cert.assign(700, 0x5A);
    key.cert[0] = 0x30;
    struct Case {
        std::uint32_t capacity;
        bool nullBuffer;
        bool ok;
    } cases[] = {{0, false, false}, {699, false, false}, {700, false, true}, {4096, false, true}, {4096, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        std::vector<unsigned char> out(4096, 0xEE);
        std::uint32_t length = c.capacity;
        EXPECT_EQ(GetSignCert(session, c.nullBuffer ? nullptr : out.data(), &length), c.ok);
        EXPECT_EQ(length, 700u);
        if (c.ok) {
            EXPECT_TRUE(std::equal(key.cert.begin(), key.cert.end(), out.begin()));
        } else {
            // A refused call must not leave part of the certificate behind.
            EXPECT_EQ(out[0], 0xEE);
        }
    }
}

// No certificate is set on the key. Unlike a capacity failure, a read failure has no size to
// report, so the length stays at 123.
TEST_F(SessionOnKey, CertificateReadFailureWritesNothing) {
    std::uint32_t length = 123;
    unsigned char out[4] = {1, 2, 3, 4};
    EXPECT_FALSE(GetSignCert(session, out, &length));
    EXPECT_EQ(length, 123u);
    EXPECT_EQ(out[0], 1);
}

}  // namespace
}  // namespace pj::api
