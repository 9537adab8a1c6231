// Containers, certificates, public keys, digests and signatures through the driver. These run
// on both builds; the OpenSSL cross-checks of the same outputs are in OpenSslCrossTest.cpp.
#include <gcrypt.h>

#include <cstring>

#include "DriverFixture.h"
#include "crypto/Hash.h"
#include "crypto/Sm2.h"

namespace pj::testing {
namespace {

using namespace pj::skf;

using softkey::Bytes;
using softkey::store::KeyType;

// Every test starts with a connected device and an open application that holds one RSA and one SM2
// container. Nobody is logged in at that point, so a test that signs in these containers must
// first call VerifyUser on app_ itself.
class Signing : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        StandardKey();
        // A failed ASSERT here makes gtest skip the test body but still run TearDown, which then
        // gets dev_ as the null it was declared with.
        ASSERT_TRUE(builder().Container("KEY1", "APP1", "RSA1", KeyType::Rsa));
        ASSERT_TRUE(builder().Container("KEY1", "APP1", "SM2A", KeyType::Sm2));
        dev_ = Connect();
        app_ = Open(dev_);
    }
    void TearDown() override {
        // The disconnect comes before the base class teardown because it still needs the driver
        // behind skf(). Its result is not checked, so a test may leave the device in whatever
        // state it likes.
        skf().SKF_DisConnectDev(dev_);
        DriverTest::TearDown();
    }
    // Exports the signing public key of an SM2 container; the 1 selects the signing pair, as
    // opposed to 0 for encryption. A buffer of exactly the blob's size must be enough. The checks
    // are EXPECT because gtest's ASSERT macros work only in functions that return void, so a
    // failed export is recorded and the test goes on.
    ECCPUBLICKEYBLOB EccKey(HCONTAINER con) {
        ECCPUBLICKEYBLOB blob;
        ULONG len = sizeof blob;
        EXPECT_EQ(SAR_OK, skf().SKF_ExportPublicKey(con, 1, reinterpret_cast<BYTE*>(&blob), &len));
        EXPECT_EQ(sizeof blob, len);
        return blob;
    }
    // e = SM3(Z || M) through the driver, as a product computes it.
    Bytes DriverDigest(const ECCPUBLICKEYBLOB* key, const std::string& message) {
        // The driver computes Z itself when DigestInt gets a key and a signer ID, here the default
        // ID with its 16 bytes. The const_cast is needed because the driver's C interface takes a
        // non-const key pointer.
        HANDLE hash = nullptr;
        EXPECT_EQ(SAR_OK, skf().SKF_DigestInit(dev_, SGD_SM3, const_cast<ECCPUBLICKEYBLOB*>(key),
                                               Data(softkey::kSm2DefaultId), 16, &hash));
        EXPECT_EQ(SAR_OK, skf().SKF_DigestUpdate(hash, Data(message.c_str()), static_cast<ULONG>(message.size())));
        ULONG len = 0;
        // A null buffer makes this final a size query: it reports 32 and leaves the hash open.
        // Only the second final, with a real buffer, delivers the digest and ends the handle.
        EXPECT_EQ(SAR_OK, skf().SKF_DigestFinal(hash, nullptr, &len));
        EXPECT_EQ(32u, len);
        Bytes out(len);
        EXPECT_EQ(SAR_OK, skf().SKF_DigestFinal(hash, out.data(), &len));
        return out;
    }
    DEVHANDLE dev_ = nullptr;
    HAPPLICATION app_ = nullptr;
};

TEST_F(Signing, ContainerTypesAndListing) {
    // The fixture makes only the RSA and SM2 containers, so the third type is added here, without
    // a certificate.
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "EMPTY", KeyType::Empty, false));
    struct Case {
        const char* name;
        ULONG type;
    } cases[] = {{"RSA1", CONTAINER_TYPE_RSA}, {"SM2A", CONTAINER_TYPE_ECC}, {"EMPTY", CONTAINER_TYPE_EMPTY}};
    for (const Case& c : cases) {
        HCONTAINER con = OpenContainer(app_, c.name);
        // Starting from 99 exposes a call that returns SAR_OK without writing the type.
        ULONG type = 99;
        EXPECT_EQ(SAR_OK, skf().SKF_GetContainerType(con, &type));
        EXPECT_EQ(c.type, type) << c.name;
        EXPECT_EQ(SAR_OK, skf().SKF_CloseContainer(con));
        // The same handle value is used again after the close, so a driver that only marked
        // nothing and kept serving it would be caught here.
        EXPECT_EQ(SAR_INVALIDHANDLEERR, skf().SKF_GetContainerType(con, &type));
    }
    HCONTAINER none = nullptr;
    // An unknown name must give an error and no handle.
    EXPECT_EQ(SAR_FAIL, skf().SKF_OpenContainer(app_, Text("NOPE"), &none));
    EXPECT_EQ(nullptr, none);
}

TEST_F(Signing, CertificatesBySizeQueryThenExport) {
    Bytes stored;
    // The expected bytes are read straight from the store, bypassing the driver, so the export is
    // compared with an independent source.
    ASSERT_EQ(softkey::store::Status::Ok, builder().store().LoadCertificate("KEY1", "APP1", "RSA1", true, stored));
    HCONTAINER con = OpenContainer(app_, "RSA1");
    ULONG len = 0;
    // A null buffer asks for the size only; the caller then allocates that much and calls again.
    ASSERT_EQ(SAR_OK, skf().SKF_ExportCertificate(con, 1, nullptr, &len));
    EXPECT_EQ(stored.size(), len);
    Bytes cert(len);
    // One byte less than needed must fail and put the full size into small. A separate variable is
    // used so that len still holds the right size for the real export below.
    ULONG small = len - 1;
    EXPECT_EQ(SAR_BUFFER_TOO_SMALL, skf().SKF_ExportCertificate(con, 1, cert.data(), &small));
    EXPECT_EQ(len, small);
    ASSERT_EQ(SAR_OK, skf().SKF_ExportCertificate(con, 1, cert.data(), &len));
    EXPECT_EQ(stored, cert);
    // 0x30 is the DER tag of a SEQUENCE, with which every X.509 certificate begins.
    EXPECT_EQ(0x30, cert[0]);
    EXPECT_EQ(SAR_CERTNOTFOUNTERR, skf().SKF_ExportCertificate(con, 0, nullptr, &len)) << "no encryption cert";
}

TEST_F(Signing, ContainersWithoutASigningCertificate) {
    // The three flags after the key type stand, in order, for a signing certificate, an encryption
    // certificate and a signing key pair, as the results below show. ENCONLY has only the second,
    // NOCERT only the third.
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "ENCONLY", KeyType::Rsa, false, true, false));
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "NOCERT", KeyType::Sm2, false, false, true));
    ASSERT_TRUE(builder().Container("KEY1", "APP1", "EMPTY", KeyType::Empty, false));
    ULONG len = 0;
    HCONTAINER enc = OpenContainer(app_, "ENCONLY");
    // The flag 1 or 0 picks the signing or the encryption side, and there is no fallback from one
    // to the other: a request for the missing signing certificate fails although an encryption
    // certificate exists.
    EXPECT_EQ(SAR_CERTNOTFOUNTERR, skf().SKF_ExportCertificate(enc, 1, nullptr, &len));
    EXPECT_EQ(SAR_OK, skf().SKF_ExportCertificate(enc, 0, nullptr, &len));
    // The exact size depends on the certificate made, so this only rules out an empty or token
    // answer.
    EXPECT_GT(len, 100u);
    // Keys and certificates have error codes of their own. A caller can tell a container that
    // lacks the key pair from one that merely has no certificate yet.
    EXPECT_EQ(SAR_KEYNOTFOUNTERR, skf().SKF_ExportPublicKey(enc, 1, nullptr, &len));
    EXPECT_EQ(SAR_OK, skf().SKF_ExportPublicKey(enc, 0, nullptr, &len));
    EXPECT_EQ(sizeof(RSAPUBLICKEYBLOB), len);

    HCONTAINER nocert = OpenContainer(app_, "NOCERT");
    EXPECT_EQ(SAR_CERTNOTFOUNTERR, skf().SKF_ExportCertificate(nocert, 1, nullptr, &len));
    EXPECT_EQ(SAR_OK, skf().SKF_ExportPublicKey(nocert, 1, nullptr, &len)) << "the key pair is there";

    // With neither key nor certificate, each export names the item it was asked for.
    HCONTAINER empty = OpenContainer(app_, "EMPTY");
    EXPECT_EQ(SAR_CERTNOTFOUNTERR, skf().SKF_ExportCertificate(empty, 1, nullptr, &len));
    EXPECT_EQ(SAR_KEYNOTFOUNTERR, skf().SKF_ExportPublicKey(empty, 1, nullptr, &len));
}

TEST_F(Signing, RsaPublicKeyBlobIsRightAligned) {
    softkey::store::PublicKey pub;
    // The store's copy of the key gives the modulus without the blob's layout, so the padding and
    // the value can be checked separately.
    ASSERT_EQ(softkey::store::Status::Ok, builder().store().LoadPublicKey("KEY1", "APP1", "RSA1", true, pub));
    HCONTAINER con = OpenContainer(app_, "RSA1");
    RSAPUBLICKEYBLOB blob;
    ULONG len = 0;
    ASSERT_EQ(SAR_OK, skf().SKF_ExportPublicKey(con, 1, nullptr, &len));
    EXPECT_EQ(sizeof blob, len);
    len = sizeof blob - 1;
    EXPECT_EQ(SAR_BUFFER_TOO_SMALL, skf().SKF_ExportPublicKey(con, 1, reinterpret_cast<BYTE*>(&blob), &len));
    // No new length is set before this call. It succeeds only because the refused call above
    // raised len from one byte short to the full blob size.
    ASSERT_EQ(SAR_OK, skf().SKF_ExportPublicKey(con, 1, reinterpret_cast<BYTE*>(&blob), &len));
    EXPECT_EQ(0x00010000u, blob.AlgID);
    EXPECT_EQ(1024u, blob.BitLen);
    // The modulus field has 256 bytes and a 1024-bit modulus needs 128, so bytes 0 to 127 are zero
    // and the value fills bytes 128 to 255. Code that reads from the start of the field would get
    // zeros.
    EXPECT_EQ(Bytes(128, 0), Bytes(blob.Modulus, blob.Modulus + 128));
    EXPECT_EQ(pub.n, Bytes(blob.Modulus + 128, blob.Modulus + 256));
    // The exponent is 65537, written big-endian and right-aligned in its four bytes.
    EXPECT_EQ((Bytes{0, 1, 0, 1}), Bytes(blob.PublicExponent, blob.PublicExponent + 4));
}

TEST_F(Signing, EccPublicKeyBlobIsRightAligned) {
    softkey::store::PublicKey pub;
    ASSERT_EQ(softkey::store::Status::Ok, builder().store().LoadPublicKey("KEY1", "APP1", "SM2A", true, pub));
    HCONTAINER con = OpenContainer(app_, "SM2A");
    BYTE buf[512];
    // The length goes in as the capacity, 512, and comes back as the bytes written, 132: 4 for the
    // bit length and 64 for each coordinate. A larger buffer than needed is no error.
    ULONG len = sizeof buf;
    ASSERT_EQ(SAR_OK, skf().SKF_ExportPublicKey(con, 1, buf, &len)) << "a product offers 512 bytes";
    ASSERT_EQ(132u, len);
    ECCPUBLICKEYBLOB blob;
    // Copying into a real blob avoids reading the struct through a byte array that may not be
    // aligned for it.
    std::memcpy(&blob, buf, sizeof blob);
    EXPECT_EQ(256u, blob.BitLen);
    // A 256-bit coordinate takes 32 bytes of a 64-byte field, so the first half must be zero and
    // the value stands in the second half.
    EXPECT_EQ(Bytes(32, 0), Bytes(blob.XCoordinate, blob.XCoordinate + 32));
    EXPECT_EQ(pub.x, Bytes(blob.XCoordinate + 32, blob.XCoordinate + 64));
    EXPECT_EQ(Bytes(32, 0), Bytes(blob.YCoordinate, blob.YCoordinate + 32));
    EXPECT_EQ(pub.y, Bytes(blob.YCoordinate + 32, blob.YCoordinate + 64));
}

TEST_F(Signing, SigningIsRefusedUntilTheUserPinIsVerifiedOnThatApplication) {
    HCONTAINER rsa = OpenContainer(app_, "RSA1");
    HCONTAINER sm2 = OpenContainer(app_, "SM2A");
    ULONG len = 0;
    // Only the first byte is 1 and the rest are zero. Any 32 bytes will do, since the driver signs
    // the digest it is given without knowing the message.
    BYTE digest[32] = {1};
    ECCSIGNATUREBLOB sig;
    // Even the size query, with a null signature buffer, is refused before login.
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf().SKF_RSASignData(rsa, Data("abc"), 3, nullptr, &len));
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf().SKF_ECCSignData(sm2, digest, 32, &sig));

    // This is a second handle from the same Open call that made app_. Both containers were opened
    // through app_, so only a login on app_ can unlock them.
    HAPPLICATION other = Open(dev_);
    ASSERT_EQ(SAR_OK, VerifyUser(other, "123456"));
    EXPECT_EQ(SAR_USER_NOT_LOGGED_IN, skf().SKF_RSASignData(rsa, Data("abc"), 3, nullptr, &len))
        << "a login on another handle does not count";

    // The container handles opened before the login are used again unchanged: the login state is
    // looked up at each signature, not fixed when a container is opened.
    ASSERT_EQ(SAR_OK, VerifyUser(app_, "123456"));
    EXPECT_EQ(SAR_OK, skf().SKF_RSASignData(rsa, Data("abc"), 3, nullptr, &len));
    EXPECT_EQ(SAR_OK, skf().SKF_ECCSignData(sm2, digest, 32, &sig));
}

TEST_F(Signing, ApplicationsProvisionedToSignWithoutLoginDoSo) {
    // The login rule belongs to the application, not to the driver as a whole. This one is made
    // with the last argument false, and the test signs in it without any VerifyUser call.
    ASSERT_TRUE(builder().App("KEY1", "OPEN", "1111", 3, "", false));
    ASSERT_TRUE(builder().Container("KEY1", "OPEN", "C", KeyType::Sm2));
    HAPPLICATION app = Open(dev_, "OPEN");
    HCONTAINER con = OpenContainer(app, "C");
    BYTE digest[32] = {2};
    ECCSIGNATUREBLOB sig;
    EXPECT_EQ(SAR_OK, skf().SKF_ECCSignData(con, digest, 32, &sig));
}

// Only a real RSA public operation shows what was signed: 00 01 FF..FF 00 followed by the data
// itself, no DigestInfo.
Bytes RsaPublic(const RSAPUBLICKEYBLOB& blob, const Bytes& sig) {
    // Computes s^e mod n. The modulus is taken from the right half of its field, so this helper
    // serves 1024-bit keys only.
    gcry_mpi_t n = nullptr, e = nullptr, s = nullptr;
    gcry_mpi_scan(&n, GCRYMPI_FMT_USG, blob.Modulus + 128, 128, nullptr);
    gcry_mpi_scan(&e, GCRYMPI_FMT_USG, blob.PublicExponent, 4, nullptr);
    gcry_mpi_scan(&s, GCRYMPI_FMT_USG, sig.data(), sig.size(), nullptr);
    gcry_mpi_t m = gcry_mpi_new(0);
    gcry_mpi_powm(m, s, e, n);
    unsigned char* buf = nullptr;
    size_t len = 0;
    gcry_mpi_aprint(GCRYMPI_FMT_USG, &buf, &len, m);
    // The unsigned format drops leading zero bytes. A block that starts 00 01 therefore comes back
    // as 127 bytes, and 128 - 127 = 1 zero is put back in front. The result is smaller than the
    // modulus, so len cannot exceed 128.
    Bytes out(128 - len, 0);
    out.insert(out.end(), buf, buf + len);
    // gcry_mpi_aprint allocates the buffer and leaves it to the caller, who must free it with
    // gcry_free; the four numbers are released separately.
    gcry_free(buf);
    for (gcry_mpi_t v : {n, e, s, m}) gcry_mpi_release(v);
    return out;
}

TEST_F(Signing, RsaSignsTheDataAsGivenWithType1Padding) {
    HCONTAINER con = OpenContainer(app_, "RSA1");
    ASSERT_EQ(SAR_OK, VerifyUser(app_, "123456"));
    const std::string data = "raw data, the caller's own choice";
    ULONG len = 0;
    ASSERT_EQ(SAR_OK, skf().SKF_RSASignData(con, Data(data.c_str()), static_cast<ULONG>(data.size()), nullptr, &len));
    // The signature is as long as the modulus, 128 bytes, however short the data is.
    ASSERT_EQ(128u, len);
    Bytes sig(len);
    // 127 is one byte short; the driver must refuse and write 128 back.
    ULONG small = 127;
    EXPECT_EQ(SAR_BUFFER_TOO_SMALL,
              skf().SKF_RSASignData(con, Data(data.c_str()), static_cast<ULONG>(data.size()), sig.data(), &small));
    EXPECT_EQ(128u, small);
    ASSERT_EQ(SAR_OK, skf().SKF_RSASignData(con, Data(data.c_str()), static_cast<ULONG>(data.size()), sig.data(), &len));

    RSAPUBLICKEYBLOB blob;
    ULONG blen = sizeof blob;
    ASSERT_EQ(SAR_OK, skf().SKF_ExportPublicKey(con, 1, reinterpret_cast<BYTE*>(&blob), &blen));
    Bytes expected{0x00, 0x01};
    // The block has three fixed bytes: 00, 01 and the 00 before the data. With 33 bytes of data
    // that leaves 128 - 3 - 33 = 92 bytes of FF.
    expected.insert(expected.end(), 128 - 3 - data.size(), 0xFF);
    expected.push_back(0x00);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(expected, RsaPublic(blob, sig));

    // Verification takes the same raw data that was signed, not a digest of it. Other data under a
    // well-formed signature gives the mismatch code, not a parameter error.
    EXPECT_EQ(SAR_OK, skf().SKF_RSAVerify(dev_, &blob, Data(data.c_str()), static_cast<ULONG>(data.size()), sig.data(),
                                          128));
    EXPECT_EQ(SAR_HASHNOTEQUALERR, skf().SKF_RSAVerify(dev_, &blob, Data("other"), 5, sig.data(), 128));
}

TEST_F(Signing, RsaDataLengthLimits) {
    HCONTAINER con = OpenContainer(app_, "RSA1");
    ASSERT_EQ(SAR_OK, VerifyUser(app_, "123456"));
    std::vector<BYTE> data(200, 'd');
    ULONG len = 0;
    // Type 1 padding needs 3 fixed bytes and at least 8 of FF, so a 128-byte modulus takes at most
    // 128 - 11 = 117 bytes; 118 would leave room for only 7. The limit already holds for a size
    // query, and empty data is refused as well.
    EXPECT_EQ(SAR_OK, skf().SKF_RSASignData(con, data.data(), 117, nullptr, &len)) << "k - 11 fits";
    EXPECT_EQ(SAR_INDATALENERR, skf().SKF_RSASignData(con, data.data(), 118, nullptr, &len));
    EXPECT_EQ(SAR_INDATALENERR, skf().SKF_RSASignData(con, data.data(), 0, nullptr, &len));
    HCONTAINER sm2 = OpenContainer(app_, "SM2A");
    // Each signing call finds only keys of its own kind. The lengths 16 and 32 are valid for the
    // two calls, so the answer can only be about the key.
    EXPECT_EQ(SAR_KEYNOTFOUNTERR, skf().SKF_RSASignData(sm2, data.data(), 16, nullptr, &len));
    ECCSIGNATUREBLOB sig;
    EXPECT_EQ(SAR_KEYNOTFOUNTERR, skf().SKF_ECCSignData(con, data.data(), 32, &sig));
}

// Lengths whose padding overhead would wrap a 32-bit sum are refused, not taken as short data
// (a wrapped sum would let the driver read gigabytes from a 200-byte buffer).
TEST_F(Signing, RsaDataLengthsNearTheTopOfTheRangeAreRefused) {
    HCONTAINER con = OpenContainer(app_, "RSA1");
    ASSERT_EQ(SAR_OK, VerifyUser(app_, "123456"));
    RSAPUBLICKEYBLOB blob;
    ULONG blen = sizeof blob;
    ASSERT_EQ(SAR_OK, skf().SKF_ExportPublicKey(con, 1, reinterpret_cast<BYTE*>(&blob), &blen));
    std::vector<BYTE> data(200, 'd');
    std::vector<BYTE> sig(128, 0);
    // With the overhead of 11 added in 32 bits, 0xFFFFFFF4 gives 0xFFFFFFFF and does not wrap,
    // 0xFFFFFFF5 wraps to 0, and 0xFFFFFFFF wraps to 10, which would pass a check against 128.
    // 0x80000000 is negative when taken as a signed number.
    for (ULONG hostile : {0xFFFFFFF4u, 0xFFFFFFF5u, 0xFFFFFFF6u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x80000000u}) {
        ULONG len = 0;
        EXPECT_EQ(SAR_INDATALENERR, skf().SKF_RSASignData(con, data.data(), hostile, nullptr, &len)) << hostile;
        // The size query and the call with a real buffer are both tried, so the length must be
        // checked on either path before any data is read.
        len = static_cast<ULONG>(sig.size());
        EXPECT_EQ(SAR_INDATALENERR, skf().SKF_RSASignData(con, data.data(), hostile, sig.data(), &len)) << hostile;
        // The signature is all zeros and could not match anyway, yet the expected code is the
        // length error: the length is judged before the signature.
        EXPECT_EQ(SAR_INDATALENERR, skf().SKF_RSAVerify(dev_, &blob, data.data(), hostile, sig.data(), 128))
            << hostile;
    }
}

TEST_F(Signing, DigestsWithoutKeyAreThePlainHashes) {
    struct Case {
        ULONG alg;
        ULONG size;
        const char* hex;
    } cases[] = {
        {SGD_SM3, 32, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        {SGD_SHA1, 20, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {SGD_SHA256, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    // Each algorithm hashes "abc" twice: in two updates, "a" and "bc", and then in a single
    // SKF_Digest call. Both must give the same known value, so the split of the input does not
    // matter.
    for (const Case& c : cases) {
        HANDLE hash = nullptr;
        ASSERT_EQ(SAR_OK, skf().SKF_DigestInit(dev_, c.alg, nullptr, nullptr, 0, &hash));
        ASSERT_EQ(SAR_OK, skf().SKF_DigestUpdate(hash, Data("a"), 1));
        ASSERT_EQ(SAR_OK, skf().SKF_DigestUpdate(hash, Data("bc"), 2));
        Bytes out(c.size);
        // A final with too small a buffer reports the needed size and keeps the hash state, so the
        // repeated final still yields the right digest.
        ULONG len = c.size - 1;
        EXPECT_EQ(SAR_BUFFER_TOO_SMALL, skf().SKF_DigestFinal(hash, out.data(), &len));
        EXPECT_EQ(c.size, len);
        ASSERT_EQ(SAR_OK, skf().SKF_DigestFinal(hash, out.data(), &len));
        EXPECT_EQ(c.hex, softkey::ToHex(out));
        EXPECT_EQ(SAR_INVALIDHANDLEERR, skf().SKF_DigestUpdate(hash, Data("x"), 1)) << "a final ends the handle";

        // The successful final closed the first handle, so the one-shot call needs a new one.
        ASSERT_EQ(SAR_OK, skf().SKF_DigestInit(dev_, c.alg, nullptr, nullptr, 0, &hash));
        len = 0;
        // The size query already carries the data. If it were hashed here, the next call would
        // give the digest of "abcabc".
        ASSERT_EQ(SAR_OK, skf().SKF_Digest(hash, Data("abc"), 3, nullptr, &len));
        EXPECT_EQ(c.size, len);
        ASSERT_EQ(SAR_OK, skf().SKF_Digest(hash, Data("abc"), 3, out.data(), &len));
        EXPECT_EQ(c.hex, softkey::ToHex(out)) << "a size query consumed nothing";
    }
    HANDLE hash = nullptr;
    EXPECT_EQ(SAR_NOTSUPPORTYETERR, skf().SKF_DigestInit(dev_, 0x80, nullptr, nullptr, 0, &hash));
}

TEST_F(Signing, Sm3WithAPublicKeyStartsFromZ) {
    HCONTAINER con = OpenContainer(app_, "SM2A");
    ECCPUBLICKEYBLOB key = EccKey(con);
    softkey::store::PublicKey pub;
    ASSERT_EQ(softkey::store::Status::Ok, builder().store().LoadPublicKey("KEY1", "APP1", "SM2A", true, pub));
    const std::string msg = "message";
    // The expected value is built outside the driver: Z comes from the store's coordinates and the
    // ID, is put before the message, and the whole is hashed with plain SM3.
    Bytes z = softkey::Sm2Z(pub.x, pub.y, Data(softkey::kSm2DefaultId), 16);
    Bytes zm = z;
    zm.insert(zm.end(), msg.begin(), msg.end());
    EXPECT_EQ(softkey::Hash(softkey::HashAlg::Sm3, zm), DriverDigest(&key, msg));

    HANDLE hash = nullptr;
    // Once a key is given, an ID is required: a null pointer with a length and a pointer with
    // length 0 are both refused. Without a key, null and 0 are accepted, as in the plain digests.
    EXPECT_EQ(SAR_INVALIDPARAMERR, skf().SKF_DigestInit(dev_, SGD_SM3, &key, nullptr, 16, &hash));
    EXPECT_EQ(SAR_INVALIDPARAMERR, skf().SKF_DigestInit(dev_, SGD_SM3, &key, Data("1"), 0, &hash));
    ECCPUBLICKEYBLOB left = key;
    // Byte 0 lies in the zero half of the 64-byte field. A value there would mean a coordinate
    // longer than 32 bytes.
    left.XCoordinate[0] = 1;
    EXPECT_EQ(SAR_INVALIDPARAMERR, skf().SKF_DigestInit(dev_, SGD_SM3, &left, Data("1"), 1, &hash))
        << "coordinates are right-aligned";
}

TEST_F(Signing, Sm2SignsTheDigestAndEachSignatureIsNew) {
    HCONTAINER con = OpenContainer(app_, "SM2A");
    ASSERT_EQ(SAR_OK, VerifyUser(app_, "123456"));
    ECCPUBLICKEYBLOB key = EccKey(con);
    Bytes e = DriverDigest(&key, "to be signed");
    ECCSIGNATUREBLOB a, b;
    // The fill with 0xCC makes the checks for zeros meaningful: they pass only if the driver
    // writes the leading halves of r and s itself.
    std::memset(&a, 0xCC, sizeof a);
    ASSERT_EQ(SAR_OK, skf().SKF_ECCSignData(con, e.data(), 32, &a));
    ASSERT_EQ(SAR_OK, skf().SKF_ECCSignData(con, e.data(), 32, &b));
    EXPECT_EQ(Bytes(32, 0), Bytes(a.r, a.r + 32)) << "r right-aligned in 64 bytes";
    EXPECT_EQ(Bytes(32, 0), Bytes(a.s, a.s + 32)) << "s right-aligned in 64 bytes";
    // SM2 draws a fresh random number for each signature, so the same key and digest give
    // different results that both verify. Comparing a signature with a stored one would therefore
    // never work as a test.
    EXPECT_NE(0, std::memcmp(&a, &b, sizeof a));
    EXPECT_EQ(SAR_OK, skf().SKF_ECCVerify(dev_, &key, e.data(), 32, &a));
    EXPECT_EQ(SAR_OK, skf().SKF_ECCVerify(dev_, &key, e.data(), 32, &b));
    // One flipped bit in the last byte is enough for the signature to fail.
    e[31] ^= 1;
    EXPECT_EQ(SAR_HASHNOTEQUALERR, skf().SKF_ECCVerify(dev_, &key, e.data(), 32, &a));
    // The digest must be exactly 32 bytes; a shorter one is not padded and a longer one is not
    // cut.
    EXPECT_EQ(SAR_INDATALENERR, skf().SKF_ECCSignData(con, e.data(), 31, &a));
    EXPECT_EQ(SAR_INDATALENERR, skf().SKF_ECCSignData(con, e.data(), 33, &a));
}

}  // namespace
}  // namespace pj::testing
