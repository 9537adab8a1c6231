// Signature checks against a certificate's public key, on both builds (OpenSSL natively,
// libgcrypt and the SPKI walk on Windows), with keys and certificates the soft key makes and
// signatures made by the soft key's own crypto; the SPKI walk itself against hostile DER; and the
// default provider's MD5 signature check under an imported public key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/Hash.h"
#include "crypto/Rsa.h"
#include "crypto/Sm2.h"
#include "platform/cryptoapi/CryptoApi.h"
#include "platform/cryptoapi/CryptoHandles.h"
#include "platform/Platform.h"
#include "platform/SubjectPublicKey.h"
#include "support/TraceCapture.h"
#include "support/softkey/SoftKeyInstall.h"

namespace pj::platform {
namespace {

using Bytes = std::vector<unsigned char>;
using softkey::store::KeyType;

// Checks signature verification with keys the suite makes for itself. SetUpTestSuite builds one
// soft key store with two RSA and two SM2 containers and keeps their certificates and keys in
// signers_; the helpers sign with the private keys, and Verifies passes certificate, data and
// signature to VerifySignature. The tables start from a signature that holds and spoil one input
// per row. The SPKI tests compare the key found in a certificate with the stored one, and the last
// test imports the RSA key into the default provider. This user ID goes into SM2 signatures unless
// a test gives another.
const Bytes kDefaultId = {'1', '2', '3', '4', '5', '6', '7', '8', '1', '2', '3', '4', '5', '6', '7', '8'};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Everything one container yields: the certificate is input to the code under test, the key pair
// makes the signatures, and the public key is what the SPKI walk is expected to find.
struct Signer {
    Bytes certificate;
    softkey::store::KeyPair key;
    softkey::store::PublicKey publicKey;
};

class SignatureChecks : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share these keys and must only read them.
    // Device, application and container are made in that order, as each is created inside the one
    // before.
    static void SetUpTestSuite() {
        builder_ = std::make_unique<pj::testing::StoreBuilder>(pj::testing::ScratchFolder("signature-checks"));
        ASSERT_TRUE(builder_->Device("KEY1", "SN1"));
        ASSERT_TRUE(builder_->App("KEY1", "APP1", "123456"));
        for (const auto& [name, type] : {std::pair<const char*, KeyType>{"RSA1", KeyType::Rsa},
                                         {"RSA2", KeyType::Rsa},
                                         {"SM2A", KeyType::Sm2},
                                         {"SM2B", KeyType::Sm2}}) {
            ASSERT_TRUE(builder_->Container("KEY1", "APP1", name, type));
            // Inserts an empty Signer that the loads below fill in place. A failed assert ends the
            // loop, leaving the later names out of the map.
            Signer& s = signers_[name];
            auto& store = builder_->store();
            ASSERT_EQ(store.LoadCertificate("KEY1", "APP1", name, true, s.certificate), softkey::store::Status::Ok);
            ASSERT_EQ(store.LoadSignKey("KEY1", "APP1", name, s.key), softkey::store::Status::Ok);
            ASSERT_EQ(store.LoadPublicKey("KEY1", "APP1", name, true, s.publicKey), softkey::store::Status::Ok);
        }
    }
    static void TearDownTestSuite() {
        // The private keys are wiped while the entries still exist; clear would free them first.
        for (auto& [name, s] : signers_) s.key.Wipe();
        signers_.clear();
        builder_.reset();
    }
    // Uses at, which throws for a name that was never loaded, where operator[] would quietly make
    // an empty Signer.
    static const Signer& Of(const char* name) { return signers_.at(name); }

    static Bytes RsaSignature(const char* name, const Bytes& data) {
        Bytes signature;
        // Signs the bytes as they are given, padded but neither hashed nor wrapped in a
        // DigestInfo. A caller who needs that structure has to put it in front, as the MD5 test
        // does.
        EXPECT_TRUE(softkey::RsaSignRaw(Of(name).key.rsa, data.data(), data.size(), signature));
        return signature;
    }
    // The 128-byte r-then-s blob the key returns, 32-byte values right-aligned in 64 bytes.
    static Bytes Sm2Signature(const char* name, const Bytes& data, const Bytes& id = kDefaultId) {
        const softkey::Sm2Key& key = Of(name).key.sm2;
        // e is computed from the user ID and the public point as well as the data. That is why
        // another ID or another key's certificate breaks a signature over unchanged data.
        const Bytes e = softkey::Sm2MessageDigest(key.x, key.y, id.data(), id.size(), data.data(), data.size());
        Bytes r, s;
        EXPECT_TRUE(softkey::Sm2SignDigest(key, e.data(), e.size(), r, s));
        Bytes blob(128, 0);
        // r lands in bytes 32 to 63 and s in bytes 96 to 127, the rest staying zero. Both copies
        // read a full 32 bytes, so r and s must come with their leading zeros kept.
        std::memcpy(blob.data() + 32, r.data(), 32);
        std::memcpy(blob.data() + 96, s.data(), 32);
        return blob;
    }
    static bool Verifies(SignatureAlgorithm algorithm, const Bytes& certificate, const Bytes& data,
                         const Bytes& signature, const Bytes& id = kDefaultId) {
        const bool sm2 = algorithm == SignatureAlgorithm::Sm2WithSm3;
        // Filled by position, so the order must follow the struct's fields. It holds pointers into
        // the caller's vectors, which live until the call returns. The user ID is passed for
        // Sm2WithSm3 alone; for the other algorithms the id argument has no effect.
        SignatureCheck check{algorithm,        certificate.data(),          certificate.size(),
                             data.data(),      data.size(),                 signature.data(),
                             signature.size(), sm2 ? id.data() : nullptr, sm2 ? id.size() : 0};
        return VerifySignature(check);
    }

private:
    static std::unique_ptr<pj::testing::StoreBuilder> builder_;
    static std::map<std::string, Signer> signers_;
};

std::unique_ptr<pj::testing::StoreBuilder> SignatureChecks::builder_;
std::map<std::string, Signer> SignatureChecks::signers_;

// Works on its own copy, so the good value stays usable for the next row. at must lie inside the
// bytes, which rules out an empty vector.
Bytes Flipped(Bytes bytes, std::size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
}

TEST_F(SignatureChecks, RsaOverTheDataAsGiven) {
    const Bytes data = Text("data for an RSA key");
    const Bytes good = RsaSignature("RSA1", data);
    const Bytes& certificate = Of("RSA1").certificate;
    // Each row after the first changes a single input of the row that verifies, so a refusal has
    // one possible cause. Rows for the wrong length and for trailing bytes make sure that extra or
    // lacking bytes are not overlooked.
    const struct {
        const char* what;
        Bytes certificate, data, signature;
        bool verifies;
    } cases[] = {
        {"the signature", certificate, data, good, true},
        {"one bit of the signature flipped", certificate, data, Flipped(good, good.size() - 1), false},
        {"its first byte flipped", certificate, data, Flipped(good, 0), false},
        {"other data", certificate, Text("data for an RSA kez"), good, false},
        {"the data cut by a byte", certificate, Bytes(data.begin(), data.end() - 1), good, false},
        {"another key's certificate", Of("RSA2").certificate, data, good, false},
        {"an SM2 certificate", Of("SM2A").certificate, data, good, false},
        {"the signature cut", certificate, data, Bytes(good.begin(), good.end() - 1), false},
        {"the signature longer", certificate, data, [&] { Bytes b = good; b.push_back(0); return b; }(), false},
        {"no signature", certificate, data, Bytes(), false},
        {"a signature of zeros", certificate, data, Bytes(good.size(), 0), false},
        {"the certificate cut", Bytes(certificate.begin(), certificate.end() - 1), data, good, false},
        {"a byte after the certificate", [&] { Bytes b = certificate; b.push_back(0); return b; }(), data, good,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Verifies(SignatureAlgorithm::RsaPkcs1, c.certificate, c.data, c.signature), c.verifies);
    }
    // A one-byte message and one as long as the padding allows.
    for (const Bytes& edge : {Bytes(1, 'x'), Bytes(117, 'm')}) {
        SCOPED_TRACE(edge.size());
        // 117 is 128 - 11: PKCS#1 v1.5 padding takes at least 11 bytes of the 128 that a 1024-bit
        // modulus has.
        EXPECT_TRUE(Verifies(SignatureAlgorithm::RsaPkcs1, certificate, edge, RsaSignature("RSA1", edge)));
    }
    // The caller names the algorithm and the certificate must fit it; the kind of key found does
    // not switch the check over.
    EXPECT_FALSE(Verifies(SignatureAlgorithm::Sm2WithSm3, certificate, data, good)) << "RSA is no SM2";
}

// s, then r.
Bytes Swapped(const Bytes& blob) {
    // Cuts at 64, the middle of the 128-byte blob. Each half keeps its own leading zeros, so the
    // layout stays valid and only the two values change places.
    Bytes swapped(blob.begin() + 64, blob.end());
    swapped.insert(swapped.end(), blob.begin(), blob.begin() + 64);
    return swapped;
}

TEST_F(SignatureChecks, Sm2OverSm3OfTheDataWithTheUserId) {
    const Bytes data = Text("data for an SM2 key");
    const Bytes good = Sm2Signature("SM2A", data);
    const Bytes& certificate = Of("SM2A").certificate;
    // The flipped positions follow the blob's layout: 127 is the last byte of s, 63 the last of r,
    // and 31 the last zero in front of r. That last row leaves r and s themselves intact, so it is
    // refused only if the padding is checked too.
    const struct {
        const char* what;
        Bytes certificate, data, signature, id;
        bool verifies;
    } cases[] = {
        {"the signature", certificate, data, good, kDefaultId, true},
        {"s's last byte flipped", certificate, data, Flipped(good, 127), kDefaultId, false},
        {"r's last byte flipped", certificate, data, Flipped(good, 63), kDefaultId, false},
        {"a byte before r set", certificate, data, Flipped(good, 31), kDefaultId, false},
        {"r and s swapped", certificate, data, Swapped(good), kDefaultId, false},
        {"other data", certificate, Text("data for an SM2 kez"), good, kDefaultId, false},
        {"another user ID", certificate, data, good, Text("1234567812345679"), false},
        {"no user ID", certificate, data, good, Bytes(), false},
        {"another key's certificate", Of("SM2B").certificate, data, good, kDefaultId, false},
        {"an RSA certificate", Of("RSA1").certificate, data, good, kDefaultId, false},
        {"a signature of zeros", certificate, data, Bytes(128, 0), kDefaultId, false},
        {"no signature", certificate, data, Bytes(), kDefaultId, false},
        {"the signature cut", certificate, data, Bytes(good.begin(), good.end() - 1), kDefaultId, false},
        {"the certificate cut", Bytes(certificate.begin(), certificate.end() - 1), data, good, kDefaultId, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Verifies(SignatureAlgorithm::Sm2WithSm3, c.certificate, c.data, c.signature, c.id), c.verifies);
    }
    // Another user ID verifies when the signature was made with it; long data too.
    const Bytes id = Text("ALICE123@YAHOO.COM");
    EXPECT_TRUE(Verifies(SignatureAlgorithm::Sm2WithSm3, certificate, data, Sm2Signature("SM2A", data, id), id));
    // Far longer than one hash block, so the message has to go through the digest in many blocks.
    const Bytes longData(100000, 'q');
    EXPECT_TRUE(Verifies(SignatureAlgorithm::Sm2WithSm3, certificate, longData, Sm2Signature("SM2A", longData)));
    // An empty message can be signed, as e still covers the ID and the key. data() of an empty
    // vector may be null, so a null pointer with size 0 has to pass here, while a null pointer
    // with a length is refused in NullPointersAreNoSignature.
    EXPECT_TRUE(Verifies(SignatureAlgorithm::Sm2WithSm3, certificate, Bytes(), Sm2Signature("SM2A", Bytes())));
    EXPECT_FALSE(Verifies(SignatureAlgorithm::RsaPkcs1, certificate, data, good)) << "SM2 is no RSA";
}

// The caller's e, signed as given: the signature over a message verifies over that message's e
// and nothing else, and only 32 bytes are an e.
TEST_F(SignatureChecks, Sm2OverTheDigestAsGiven) {
    const Bytes data = Text("data for an SM2 key");
    const Bytes good = Sm2Signature("SM2A", data);
    const softkey::Sm2Key& key = Of("SM2A").key.sm2;
    // Computed exactly as Sm2Signature does it, with the same key and ID, so good is a signature
    // over this very e.
    const Bytes e = softkey::Sm2MessageDigest(key.x, key.y, kDefaultId.data(), kDefaultId.size(), data.data(),
                                               data.size());
    const Bytes& certificate = Of("SM2A").certificate;
    // Index 31 is the last byte of the 32-byte e. The message itself is 19 bytes long and is
    // refused for its length, not hashed to obtain an e. The rows one byte short and one byte long
    // mark the limit on both sides.
    const struct {
        const char* what;
        Bytes certificate, e, signature;
        bool verifies;
    } cases[] = {
        {"the message's e", certificate, e, good, true},
        {"e with a bit flipped", certificate, Flipped(e, 31), good, false},
        {"the message itself", certificate, data, good, false},
        {"e cut by a byte", certificate, Bytes(e.begin(), e.end() - 1), good, false},
        {"e with a byte more", certificate, [&] { Bytes b = e; b.push_back(0); return b; }(), good, false},
        {"s flipped", certificate, e, Flipped(good, 127), false},
        {"another key's certificate", Of("SM2B").certificate, e, good, false},
        {"an RSA certificate", Of("RSA1").certificate, e, good, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Verifies(SignatureAlgorithm::Sm2OverDigest, c.certificate, c.e, c.signature), c.verifies);
    }
    // The message's signature checked as SM2 with SM3 still holds: the same signature, two views.
    EXPECT_TRUE(Verifies(SignatureAlgorithm::Sm2WithSm3, certificate, data, good));
}

TEST_F(SignatureChecks, NullPointersAreNoSignature) {
    const Bytes data = Text("abc");
    const Bytes good = RsaSignature("RSA1", data);
    const Bytes& certificate = Of("RSA1").certificate;
    // One pointer is null at a time while its length stays as it was, so a check of the lengths
    // alone would not notice. Each step puts the last pointer back before the next is removed, and
    // the final call shows that the same struct verifies once it is whole.
    SignatureCheck check{SignatureAlgorithm::RsaPkcs1, nullptr, certificate.size(), data.data(), data.size(),
                         good.data(), good.size(), nullptr, 0};
    EXPECT_FALSE(VerifySignature(check));
    check.certificate = certificate.data();
    check.signature = nullptr;
    EXPECT_FALSE(VerifySignature(check));
    check.signature = good.data();
    check.data = nullptr;
    EXPECT_FALSE(VerifySignature(check));
    check.data = data.data();
    EXPECT_TRUE(VerifySignature(check));
}

// The walk finds the very key the soft key stored, and refuses every cut and every broken
// length without reading a byte past the input (checked under AddressSanitizer: each cut is a
// buffer of its own).
TEST_F(SignatureChecks, TheSpkiWalkFindsTheStoredKey) {
    SubjectPublicKey rsa;
    ASSERT_TRUE(FindSubjectPublicKey(Of("RSA1").certificate.data(), Of("RSA1").certificate.size(), &rsa));
    EXPECT_EQ(KindOf(rsa), PublicKeyKind::Rsa);
    RsaPublicNumbers numbers;
    ASSERT_TRUE(ReadRsaPublicKey(rsa.key, &numbers));
    // Compared byte for byte, so both sides must agree on leading zeros as well: DER puts a zero
    // byte in front of a modulus whose top bit is set.
    EXPECT_EQ(Bytes(numbers.modulus.bytes, numbers.modulus.bytes + numbers.modulus.length), Of("RSA1").publicKey.n);
    EXPECT_EQ(Bytes(numbers.exponent.bytes, numbers.exponent.bytes + numbers.exponent.length),
              Of("RSA1").publicKey.e);

    SubjectPublicKey sm2;
    ASSERT_TRUE(FindSubjectPublicKey(Of("SM2A").certificate.data(), Of("SM2A").certificate.size(), &sm2));
    EXPECT_EQ(KindOf(sm2), PublicKeyKind::Sm2);
    ASSERT_TRUE(IsSm2Point(sm2.key));
    // 0x04 marks an uncompressed point, which is followed by x and then y.
    Bytes point{0x04};
    point.insert(point.end(), Of("SM2A").publicKey.x.begin(), Of("SM2A").publicKey.x.end());
    point.insert(point.end(), Of("SM2A").publicKey.y.begin(), Of("SM2A").publicKey.y.end());
    EXPECT_EQ(Bytes(sm2.key.bytes, sm2.key.bytes + sm2.key.length), point);
    // An SM2 key is a bare point and not a DER structure of two numbers, so the RSA reader has to
    // refuse it instead of finding numbers in it.
    EXPECT_FALSE(ReadRsaPublicKey(sm2.key, &numbers));
}

TEST_F(SignatureChecks, TheSpkiWalkRefusesCutAndBrokenCertificates) {
    for (const char* name : {"RSA1", "SM2A"}) {
        SCOPED_TRACE(name);
        const Bytes& whole = Of(name).certificate;
        // Goes through each shorter length, 0 included, and stops before the full one, which is a
        // good certificate.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            std::unique_ptr<unsigned char[]> cut(new unsigned char[length + 1]);
            std::memcpy(cut.get(), whole.data(), length);
            SubjectPublicKey key;
            EXPECT_FALSE(FindSubjectPublicKey(cut.get(), length, &key)) << length;
        }
        // Every length byte of the outer headers replaced by forms DER does not allow or that
        // claim more than there is.
        for (unsigned char bad : {0x80, 0x85, 0x84, 0xFF}) {
            // A certificate of 256 to 65535 bytes starts with 30 82 and two length bytes, then the
            // header of the inner SEQUENCE. Byte 1 is therefore the first length byte of the outer
            // header and byte 5 that of the inner one.
            for (std::size_t at : {std::size_t{1}, std::size_t{5}}) {
                Bytes broken = whole;
                broken[at] = bad;
                SubjectPublicKey key;
                EXPECT_FALSE(FindSubjectPublicKey(broken.data(), broken.size(), &key)) << int(bad) << " at " << at;
            }
        }
    }
    // Ranges from no input at all to a length of 0xFFFFFFFF with a single byte behind it. Added to
    // a 32-bit position before being compared, such a length would wrap round and seem to fit.
    const Bytes notCertificates[] = {
        {},
        {0x30, 0x00},
        {0x30, 0x02, 0x30, 0x00},
        {0x31, 0x03, 0x30, 0x01, 0x00},
        {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x30},
    };
    for (const Bytes& der : notCertificates) {
        SubjectPublicKey key;
        // Null is passed outright for the empty case, because data() of an empty vector may or may
        // not be null.
        EXPECT_FALSE(FindSubjectPublicKey(der.empty() ? nullptr : der.data(), der.size(), &key)) << der.size();
    }
}

// ---- the default provider's own check ----------------------------------------------------------

// A PUBLICKEYBLOB of an RSA signing key: BLOBHEADER, RSAPUBKEY, the modulus least significant
// byte first.
Bytes PublicKeyBlob(const softkey::store::PublicKey& key) {
    // Leading zeros are dropped because the bit count is taken from the byte count: 128 bytes give
    // 1024 bits, while a zero left in front would give 129 and 1032.
    Bytes n(std::find_if(key.n.begin(), key.n.end(), [](unsigned char b) { return b != 0; }), key.n.end());
    std::uint32_t e = 0;
    // The stored exponent has its most significant byte first, so 01 00 01 becomes 65537. More
    // than four bytes would lose the upper ones.
    for (unsigned char b : key.e) e = e << 8 | b;
    const std::uint32_t bits = static_cast<std::uint32_t>(n.size() * 8);
    // These 12 bytes and the 8 the loop adds make 20 bytes ahead of the modulus, which is where
    // the blob cut at 19 in the provider test comes from.
    Bytes blob = {6, 2, 0, 0, 0x00, 0x24, 0, 0, 'R', 'S', 'A', '1'};
    for (std::uint32_t v : {bits, e}) {
        // Least significant byte first, so 65537 is stored as 01 00 01 00.
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    blob.insert(blob.end(), n.rbegin(), n.rend());
    return blob;
}

Bytes Reversed(Bytes bytes) {
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// The system's default provider (the built-in one natively, advapi32's under Wine) imports an
// RSA PUBLICKEYBLOB and verifies MD5 signatures under it (PKCS#1 v1.5 over the DigestInfo, the
// bare digest with CRYPT_NOHASHOID), the signature least significant byte first, no description.
TEST_F(SignatureChecks, TheDefaultProviderVerifiesMd5SignaturesUnderAnImportedKey) {
    using namespace cryptoapi;
    const Bytes data = Text("data signed with MD5");
    unsigned char md5[16];
    ASSERT_EQ(Md5Digest(data.data(), data.size(), md5, nullptr), 0u);
    Bytes digestInfo = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                        0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
    // The fixed part ends with the tag and length of a 16-byte string, so the digest must follow
    // directly. 18 + 16 makes 34 bytes, which agrees with the 0x20 (32) at the start that counts
    // what follows the first two.
    digestInfo.insert(digestInfo.end(), md5, md5 + 16);
    const Bytes bigEndian = RsaSignature("RSA1", digestInfo);
    const Bytes good = Reversed(bigEndian);
    // Signed without the DigestInfo around it, for the row that passes CRYPT_NOHASHOID.
    const Bytes bare = Reversed(RsaSignature("RSA1", Bytes(md5, md5 + 16)));
    const Bytes blob = PublicKeyBlob(Of("RSA1").publicKey);
    // The table below takes good.size() - 1 as a position, which an empty signature would turn
    // into one far outside it.
    ASSERT_FALSE(good.empty());
    // The signature is reversed, so its first byte is the least significant and its last the most
    // significant. The big-endian row shows that the provider does not try both orders. imports is
    // false only for the cut blob, which ends one byte before the modulus would begin.
    const struct {
        const char* what;
        Bytes blob, data, signature;
        std::uint32_t flags;
        bool imports, verifies;
    } cases[] = {
        {"the signature", blob, data, good, 0, true, true},
        {"its last byte flipped", blob, data, Flipped(good, good.size() - 1), 0, true, false},
        {"its first byte flipped", blob, data, Flipped(good, 0), 0, true, false},
        {"big-endian", blob, data, bigEndian, 0, true, false},
        {"other data", blob, Text("data signed with MD6"), good, 0, true, false},
        {"another key", PublicKeyBlob(Of("RSA2").publicKey), data, good, 0, true, false},
        {"the signature cut", blob, data, Bytes(good.begin(), good.end() - 1), 0, true, false},
        // (Without the flag, advapi32's provider under Wine takes the bare digest too.)
        {"the bare digest, CRYPT_NOHASHOID", blob, data, bare, CRYPT_NOHASHOID, true, true},
        {"the DigestInfo as a bare digest", blob, data, good, CRYPT_NOHASHOID, true, false},
        {"a cut blob", Bytes(blob.begin(), blob.begin() + 19), data, good, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ContextHandle context;
        ASSERT_TRUE(AcquireContext(context, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
        KeyHandle key;
        EXPECT_EQ(ImportKey(context, c.blob.data(), static_cast<std::uint32_t>(c.blob.size()), key), c.imports);
        // A refused blob leaves the key empty, so there is nothing to verify under and the row
        // ends with the import.
        if (!key) continue;
        HashHandle hash;
        ASSERT_TRUE(CreateHash(context, CALG_MD5, hash));
        ASSERT_TRUE(CryptHashData(hash.Get(), c.data.data(), static_cast<std::uint32_t>(c.data.size()), 0));
        EXPECT_EQ(CryptVerifySignatureA(hash.Get(), c.signature.data(), static_cast<std::uint32_t>(c.signature.size()),
                                        key.Get(), nullptr, c.flags),
                  c.verifies);
        // Which error a refusal names is the provider's matter (NTE_BAD_SIGNATURE, or NTE_FAIL for
        // a value past the modulus); that it refuses is not.
        if (!c.verifies) {
            EXPECT_NE(CryptLastError(), 0u);
        }
        // Hash and key go before the context they were made in. Releasing a context retires the
        // handles under it, and ending them afterwards would then be refused.
        EXPECT_TRUE(hash.Reset());
        EXPECT_TRUE(key.Reset());
        EXPECT_TRUE(context.Reset());
    }
}

}  // namespace
}  // namespace pj::platform
