// The debug lines RawSignData writes itself, natively where they can be read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signing/RawSign.h"
#include "support/ScriptedKey.h"
#include "support/TraceCapture.h"
#include "token/SessionContext.h"

namespace pj::signing {
namespace {

using Lines = std::vector<std::string>;

TEST(RawSignTraces, AnOperatorWithoutADriverBindingSignsNothing) {
    pj::testing::TraceCapture traces(pj::testing::ScratchFolder("raw-sign-traces") + "/debug.log");
    pj::testing::ScriptedKey key("scripted", nullptr);
    token::SessionContext session;
    session.providerKind = token::kSkfApp;
    session.keyOperator = &key;
    unsigned char signature[16];
    std::uint32_t length = sizeof(signature);
    const unsigned char data[] = {1, 2, 3};
    EXPECT_FALSE(RawSignData(session, data, sizeof(data), signature, &length));
    EXPECT_EQ(length, sizeof(signature));
    EXPECT_EQ(traces.Lines(),
              (Lines{"CUsbKeyFactory::RawSignData---------------1", "CUsbKeyFactory::RawSignData---------------2"}));
}

}  // namespace
}  // namespace pj::signing
