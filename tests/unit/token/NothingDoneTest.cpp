// Which operations each family has no work for, and that their answer then says so: the value
// callers have always had, with every output left as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "huada/HDKeyOperator.h"
#include "skf/GMKeyOperator.h"
#include "token/ResultCodes.h"
#include "token/UsbKeyBase.h"

namespace pj::token {
namespace {

using Op = OptionalOperation;

TEST(NothingDone, EachFamilyNamesTheOperationsItDoesNothingFor) {
    skf::CGMKeyOperator skf("no-such-driver.dll");
    huada::CHDKeyOperator fileApi;
    const struct Case {
        Op operation;
        bool skfDoesNothing;
        bool fileApiDoesNothing;
    } cases[] = {
        {Op::GetSignature, true, false},      {Op::GetPublicKey, true, false}, {Op::VerifySign, true, false},
        {Op::CheckSealValidity, true, false}, {Op::ReservedA, true, true},     {Op::ReservedB, true, true},
        {Op::ReservedC, true, true},          {Op::ReservedD, true, true},     {Op::ReservedE, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        EXPECT_EQ(skf.DoesNothing(c.operation), c.skfDoesNothing);
        EXPECT_EQ(fileApi.DoesNothing(c.operation), c.fileApiDoesNothing);
    }
}

TEST(NothingDone, AnOperationWithoutWorkAnswersNothingDoneAndTouchesNoOutput) {
    skf::CGMKeyOperator skf("no-such-driver.dll");
    const unsigned char data[4] = {1, 2, 3, 4};
    unsigned char out[8];
    std::memset(out, 0x5A, sizeof(out));
    std::uint32_t length = sizeof(out);
    unsigned char valid = 7;
    EXPECT_EQ(skf.GetSignature(data, sizeof(data), out, &length), kNothingDone);
    EXPECT_EQ(skf.GetPublicKey(out, &length), kNothingDone);
    EXPECT_EQ(skf.VerifySign(data, sizeof(data), data, sizeof(data), data, sizeof(data), &valid), kNothingDone);
    EXPECT_EQ(skf.CheckSealValidity(kFirstSealId), kNothingDone);
    EXPECT_EQ(skf.ReservedC(), kNothingDone);
    EXPECT_EQ(skf.ReservedD(3, 4), kNothingDone);
    EXPECT_EQ(skf.ReservedE(3, 4), kNothingDone);
    EXPECT_EQ(length, sizeof(out));
    EXPECT_EQ(valid, 7);
    for (unsigned char byte : out) EXPECT_EQ(byte, 0x5A);
    // The file-API family's own answer for ReservedC is not the SKF family's.
    huada::CHDKeyOperator fileApi;
    EXPECT_NE(fileApi.ReservedC(), kNothingDone);
    EXPECT_EQ(fileApi.ReservedD(3, 4), kNothingDone);
}

}  // namespace
}  // namespace pj::token
