// RawSignData's own rules, whatever the driver: which sessions it serves and how the caller's
// length and capacity are handled when nothing is signed.
#include <gtest/gtest.h>

#include "token/SessionContext.h"
#include "signing/RawSign.h"
#include "huada/HDKeyOperator.h"
#include "skf/GMKeyOperator.h"
#include "support/ScriptedKey.h"

namespace pj::signing {
namespace {

// Checks what raw signing does when it has to refuse: sessions with no usable SKF driver behind
// them, and calls with a null length or null data. The operators are a scripted key and an SKF
// operator whose driver name does not load, so no key is needed. Beyond the false result, the
// tests look at the caller's length and buffer, which must come back as they went in.
const unsigned char kData[] = {'d', 'a', 't', 'a'};

TEST(RawSign, SessionsWithoutAnSkfDriverBindingSignNothing) {
    pj::testing::ScriptedKey scripted("scripted", nullptr);
    skf::CGMKeyOperator withoutDriver("no-such-driver.dll");
    huada::CHDKeyOperator fileApi;
    struct Case {
        const char* what;
        token::CUsbKeyBase* keyOperator;
        std::int32_t kind;
    } cases[] = {
        {"not an SKF operator", &scripted, token::kSkfApp},
        {"a provider-key session", &withoutDriver, token::kHuada},
        {"an SKF operator whose driver did not load", &withoutDriver, token::kHaiTai},
        // The file-API operator itself refuses, whatever kind the session was recorded with.
        {"a file-API operator", &fileApi, token::kHuada},
        {"a file-API operator in a session of another kind", &fileApi, token::kSkfApp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        token::SessionContext session;
        session.providerKind = c.kind;
        session.keyOperator = c.keyOperator;
        unsigned char signature[8] = {7, 7, 7, 7, 7, 7, 7, 7};
        std::uint32_t length = sizeof(signature);
        EXPECT_FALSE(RawSignData(session, kData, sizeof(kData), signature, &length));
        EXPECT_EQ(length, sizeof(signature));
        EXPECT_EQ(signature[0], 7);
    }
    EXPECT_EQ(withoutDriver.DeviceHandle(), nullptr);
}

TEST(RawSign, MissingArgumentsAreRefused) {
    skf::CGMKeyOperator withoutDriver("no-such-driver.dll");
    token::SessionContext session;
    session.providerKind = token::kSkfApp;
    session.keyOperator = &withoutDriver;
    unsigned char signature[8];
    // A call that read the capacity through this null pointer would crash here instead of
    // returning false.
    EXPECT_FALSE(RawSignData(session, kData, sizeof(kData), signature, nullptr));
    std::uint32_t length = sizeof(signature);
    EXPECT_FALSE(RawSignData(session, nullptr, 4, signature, &length));
    EXPECT_EQ(length, sizeof(signature));
}

}  // namespace
}  // namespace pj::signing
