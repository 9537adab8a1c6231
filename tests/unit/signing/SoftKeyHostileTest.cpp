// RawSignData over a soft key whose driver answers success with a faulty output: nothing
// written, length 0, half the length, or a well-formed but wrong value (its last byte flipped),
// which only checking the signature against the certificate finds. None of these becomes a signature of ours, the caller's
// buffer and length stay as they were, and every handle is closed again.
#include <gtest/gtest.h>

#include "SoftKeySigning.h"

namespace pj::signing {
namespace {

constexpr unsigned kNothing = 1;
constexpr unsigned kZero = 2;
constexpr unsigned kShort = 3;
constexpr unsigned kGarble = 5;

struct HostileCase {
    KeyType type;
    const char* fn;
    unsigned nth;  // counted from the signing's first call of fn
    unsigned mode;
};

const HostileCase kCases[] = {
    // The certificate that chooses the container: the size query, then the export.
    {KeyType::Rsa, "SKF_ExportCertificate", 2, kNothing},
    {KeyType::Rsa, "SKF_ExportCertificate", 2, kZero},
    {KeyType::Rsa, "SKF_ExportCertificate", 2, kShort},
    {KeyType::Sm2, "SKF_ExportCertificate", 2, kShort},
    // RSA: the size query, then the signature.
    {KeyType::Rsa, "SKF_RSASignData", 2, kNothing},
    {KeyType::Rsa, "SKF_RSASignData", 2, kZero},
    // SM2: the public key, the digest (size, then value), the signature.
    {KeyType::Sm2, "SKF_ExportPublicKey", 1, kNothing},
    {KeyType::Sm2, "SKF_ExportPublicKey", 1, kZero},
    {KeyType::Sm2, "SKF_ExportPublicKey", 1, kShort},
    {KeyType::Sm2, "SKF_DigestFinal", 2, kNothing},
    {KeyType::Sm2, "SKF_DigestFinal", 2, kZero},
    {KeyType::Sm2, "SKF_DigestFinal", 2, kShort},
    {KeyType::Sm2, "SKF_ECCSignData", 1, kNothing},
    // A wrong signature, one over a wrong digest, or a digest over a wrong public key.
    {KeyType::Rsa, "SKF_RSASignData", 2, kGarble},
    {KeyType::Sm2, "SKF_ECCSignData", 1, kGarble},
    {KeyType::Sm2, "SKF_DigestFinal", 2, kGarble},
    {KeyType::Sm2, "SKF_ExportPublicKey", 1, kGarble},
};

const char* ModeName(unsigned mode) {
    return mode == kNothing ? "nothing" : mode == kZero ? "zero" : mode == kShort ? "short" : "garble";
}

class SoftKeyHostile : public SoftKeySigning, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(SoftKeyHostile, ASuccessWithAFaultyOutputIsNoSignature) {
    const HostileCase& c = GetParam();
    StandardKey();
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "KEY", c.type));
    ASSERT_TRUE(Login("123456"));
    const std::string data = "data for a hostile key";
    Bytes signature;
    ASSERT_TRUE(Sign(data, &signature)) << "the key signs without the fault";

    ASSERT_EQ(0, control().HostileCall(c.fn, c.nth, c.mode));
    control().ClearCallLog();
    Bytes buffer(1024, 0xEE);
    std::uint32_t length = 1024;
    EXPECT_FALSE(RawSignData(session, reinterpret_cast<const unsigned char*>(data.data()),
                             static_cast<std::uint32_t>(data.size()), buffer.data(), &length));
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(buffer, Bytes(1024, 0xEE));
    EXPECT_NE(control().CallLog().find(std::string(c.fn) + "("), std::string::npos);
    EXPECT_NE(control().CallLog().find("injected"), std::string::npos) << "the fault was met";
    EXPECT_EQ(control().OpenHandleCount(), 0u);

    ASSERT_TRUE(Sign(data, &signature)) << "and signs again once the fault is gone";
}

std::string CaseName(const ::testing::TestParamInfo<HostileCase>& info) {
    const HostileCase& c = info.param;
    std::string name = std::string(c.type == KeyType::Rsa ? "Rsa_" : "Sm2_") + (c.fn + 4) + "_" +
                       std::to_string(c.nth) + "_" + ModeName(c.mode);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, SoftKeyHostile, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace pj::signing
