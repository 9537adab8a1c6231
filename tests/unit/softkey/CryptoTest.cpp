// The crypto of the soft key against published test vectors and its own round trips.
#include <gtest/gtest.h>

#include <gcrypt.h>

#include "crypto/Bytes.h"
#include "crypto/Hash.h"
#include "crypto/Rsa.h"
#include "crypto/Sm2.h"

namespace {

using namespace softkey;

// Checks hashing, key derivation, byte helpers, RSA and SM2 one by one, without a store or
// provider. Where the output is fixed it is compared with known values; SM2 signatures vary, so
// they are checked by verifying them and by altering the input. For RSA, the signature is also
// opened with libgcrypt directly, so that an error shared by signing and verifying would still
// show.
Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Hash, KnownAnswers) {
    // The second SM3 input is 64 bytes, exactly one block, so its padding falls into a block of
    // its own; "abc" fits in one block with its padding.
    struct Case {
        HashAlg alg;
        std::string input, hex;
    } cases[] = {
        {HashAlg::Sm3, "abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        {HashAlg::Sm3, "abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd",
         "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
        {HashAlg::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {HashAlg::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.hex, ToHex(Hash(c.alg, Of(c.input)))) << c.input;
}

TEST(Hash, IncrementalEqualsOneShot) {
    Digest d(HashAlg::Sm3);
    d.Update("ab", 2);
    // An empty update must leave the state unchanged.
    d.Update("", 0);
    d.Update("c", 1);
    EXPECT_EQ(Hash(HashAlg::Sm3, Of("abc")), d.Final());
    // Final ends the object's life as a digest; a new one is needed for more data.
    EXPECT_FALSE(d.valid());
}

TEST(Pbkdf2, Rfc7914Vector) {
    Bytes out;
    // One iteration and 32 bytes, a single SHA-256 output block. The RFC lists 64 bytes, of which
    // these are the first half.
    ASSERT_TRUE(Pbkdf2Sha256("passwd", Of("salt"), 1, 32, out));
    EXPECT_EQ("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc", ToHex(out));
}

TEST(Bytes, HexAndFit) {
    Bytes b;
    EXPECT_TRUE(FromHex("00Ff7a", b));
    EXPECT_EQ((Bytes{0x00, 0xFF, 0x7A}), b);
    // An odd number of digits is refused, as is a character that is not hexadecimal.
    EXPECT_FALSE(FromHex("abc", b));
    EXPECT_FALSE(FromHex("zz", b));
    Bytes out;
    // Only leading zeros may be dropped: four bytes fit into three by losing one zero, and the
    // other stays to keep the width. Below, the first byte is 0x01, so fitting fails instead of
    // cutting the number.
    EXPECT_TRUE(FitBigEndian({0x00, 0x00, 0x01, 0x02}, 3, out));
    EXPECT_EQ((Bytes{0x00, 0x01, 0x02}), out);
    EXPECT_FALSE(FitBigEndian({0x01, 0x02, 0x03, 0x04}, 3, out));
}

// s^e mod n, to see exactly what the signature wraps.
Bytes PublicOp(const RsaKey& key, const Bytes& sig) {
    gcry_mpi_t n = nullptr, e = nullptr, s = nullptr;
    gcry_mpi_scan(&n, GCRYMPI_FMT_USG, key.n.data(), key.n.size(), nullptr);
    gcry_mpi_scan(&e, GCRYMPI_FMT_USG, key.e.data(), key.e.size(), nullptr);
    gcry_mpi_scan(&s, GCRYMPI_FMT_USG, sig.data(), sig.size(), nullptr);
    gcry_mpi_t m = gcry_mpi_new(0);
    gcry_mpi_powm(m, s, e, n);
    unsigned char* buf = nullptr;
    size_t len = 0;
    gcry_mpi_aprint(GCRYMPI_FMT_USG, &buf, &len, m);
    Bytes raw(buf, buf + len), out;
    gcry_free(buf);
    for (gcry_mpi_t v : {n, e, s, m}) gcry_mpi_release(v);
    // The printed number has no leading zeros, so a block starting 00 01 comes back as 127 bytes
    // for a 1024-bit key. Padding it to the modulus length restores the first byte.
    FitBigEndian(raw, key.ModulusBytes(), out);
    return out;
}

TEST(Rsa, RawSignatureIsType1PaddingOfTheDataItself) {
    RsaKey key;
    ASSERT_TRUE(RsaGenerate(1024, key));
    EXPECT_EQ(1024u, key.Bits());
    const Bytes data = Of("data to sign, no hash");
    Bytes sig;
    ASSERT_TRUE(RsaSignRaw(key, data.data(), data.size(), sig));
    ASSERT_EQ(128u, sig.size());
    Bytes block = PublicOp(key, sig);
    Bytes expected{0x00, 0x01};
    // Three bytes are fixed: 00 01 in front and 00 before the data. With 21 bytes of data that
    // leaves 128 - 3 - 21 = 104 bytes of 0xFF.
    expected.insert(expected.end(), 128 - 3 - data.size(), 0xFF);
    expected.push_back(0x00);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(expected, block);

    EXPECT_TRUE(RsaVerifyRaw(key.n, key.e, data.data(), data.size(), sig.data(), sig.size()));
    Bytes other = Of("data to sign, no hasH");
    EXPECT_FALSE(RsaVerifyRaw(key.n, key.e, other.data(), other.size(), sig.data(), sig.size()));
    // 118 bytes are one too many: type 1 padding needs at least eight 0xFF bytes besides the three
    // fixed ones, so a 128-byte modulus takes at most 117.
    Bytes tooLong(128 - 10, 0x41);
    EXPECT_FALSE(RsaSignRaw(key, tooLong.data(), tooLong.size(), sig));
}

TEST(Sm2, SignaturesVerifyAndDifferEachTime) {
    Sm2Key key;
    ASSERT_TRUE(Sm2Generate(key));
    ASSERT_EQ(32u, key.x.size());
    const Bytes msg = Of("message");
    // The digest covers the signer's id and public key as well as the message, so a verifier needs
    // the same id to arrive at it.
    Bytes e = Sm2MessageDigest(key.x, key.y, reinterpret_cast<const std::uint8_t*>(kSm2DefaultId), kSm2DefaultIdSize,
                               msg.data(), msg.size());
    ASSERT_EQ(32u, e.size());
    Bytes r1, s1, r2, s2;
    ASSERT_TRUE(Sm2SignDigest(key, e.data(), e.size(), r1, s1));
    ASSERT_TRUE(Sm2SignDigest(key, e.data(), e.size(), r2, s2));
    // Each signature draws a fresh random number, and r depends on it; equal values would mean it
    // was reused, which gives away the private key.
    EXPECT_NE(r1, r2);
    EXPECT_TRUE(Sm2VerifyDigest(key.x, key.y, e.data(), e.size(), r1, s1));
    EXPECT_TRUE(Sm2VerifyDigest(key.x, key.y, e.data(), e.size(), r2, s2));
    e[0] ^= 1;
    EXPECT_FALSE(Sm2VerifyDigest(key.x, key.y, e.data(), e.size(), r1, s1));
}

TEST(Sm2, ZDependsOnIdAndKeyAndRefusesOversizedIds) {
    Sm2Key a, b;
    ASSERT_TRUE(Sm2Generate(a));
    ASSERT_TRUE(Sm2Generate(b));
    const std::uint8_t* id = reinterpret_cast<const std::uint8_t*>(kSm2DefaultId);
    Bytes za = Sm2Z(a.x, a.y, id, 16);
    ASSERT_EQ(32u, za.size());
    // The same id one byte shorter must change the result, as must another key with the same id.
    EXPECT_NE(za, Sm2Z(a.x, a.y, id, 15));
    EXPECT_NE(za, Sm2Z(b.x, b.y, id, 16));
    // The id's length enters the hash as a 16-bit count of bits. 0x2000 bytes are 65536 bits, one
    // more than fits, so 8191 bytes is the longest id.
    Bytes big(0x2000, 'i');
    EXPECT_TRUE(Sm2Z(a.x, a.y, big.data(), big.size()).empty());
    // Coordinates must be the full 32 bytes; a shorter one is refused with an empty result, not
    // padded.
    EXPECT_TRUE(Sm2Z(Bytes(31, 1), a.y, id, 16).empty());
}

}  // namespace
