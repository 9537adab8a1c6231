// Key pairs and certificates read for import: the forms other tools write, made here with our
// own DER writer from keys libgcrypt makes, and the damaged files that must be refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "crypto/Rsa.h"
#include "crypto/Sm2.h"
#include "store/Containers.h"
#include "tool/Certificate.h"
#include "tool/Der.h"
#include "tool/KeyFiles.h"
#include "tool/Provision.h"
#include "support/TestName.h"

namespace pj::testing {
namespace {

using namespace softkey;
using softkey::store::KeyPair;
using softkey::store::KeyType;

std::string Base64(const Bytes& der) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < der.size(); i += 3) {
        const std::uint32_t b = (std::uint32_t{der[i]} << 16) | (i + 1 < der.size() ? der[i + 1] << 8 : 0) |
                                (i + 2 < der.size() ? der[i + 2] : 0);
        out += kAlphabet[(b >> 18) & 63];
        out += kAlphabet[(b >> 12) & 63];
        out += i + 1 < der.size() ? kAlphabet[(b >> 6) & 63] : '=';
        out += i + 2 < der.size() ? kAlphabet[b & 63] : '=';
        if (out.size() % 65 == 64) out += '\n';
    }
    return out;
}

Bytes Pem(const char* label, const Bytes& der) {
    const std::string text = std::string("-----BEGIN ") + label + "-----\n" + Base64(der) + "\n-----END " + label + "-----\n";
    return Bytes(text.begin(), text.end());
}

Bytes OidTlv(const char* dotted) { return der::Oid(dotted); }

// PKCS#1 from libgcrypt's parts: its p and q change places, u is PKCS#1's qinv.
Bytes Pkcs1(const RsaKey& k) {
    const Bytes zero{0};
    return der::Sequence({der::UnsignedInteger(zero), der::UnsignedInteger(k.n), der::UnsignedInteger(k.e),
                          der::UnsignedInteger(k.d), der::UnsignedInteger(k.q), der::UnsignedInteger(k.p),
                          der::UnsignedInteger(zero), der::UnsignedInteger(zero), der::UnsignedInteger(k.u)});
}

Bytes Point(const Sm2Key& k) {
    Bytes point{0x04};
    point.insert(point.end(), k.x.begin(), k.x.end());
    point.insert(point.end(), k.y.begin(), k.y.end());
    return der::BitString(point);
}

Bytes Sec1(const Sm2Key& k, bool curve, bool point) {
    Bytes body = der::Concat({der::SmallInteger(1), der::OctetString(k.d)});
    if (curve) body = der::Concat({body, der::Explicit(0, OidTlv("1.2.156.10197.1.301"))});
    if (point) body = der::Concat({body, der::Explicit(1, Point(k))});
    return der::Tlv(0x30, body);
}

Bytes Pkcs8(const Bytes& algorithm, const Bytes& key) {
    return der::Sequence({der::SmallInteger(0), algorithm, der::OctetString(key)});
}

class KeyFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(RsaGenerate(1024, rsa_));
        ASSERT_TRUE(Sm2Generate(sm2_));
        ASSERT_TRUE(Sm2Generate(otherSm2_));
        std::string error;
        cert::Request request;
        request.subject = "CN=Imported";
        ASSERT_TRUE(cert::SelfSignedRsa(rsa_, request, rsaCert_, error)) << error;
        ASSERT_TRUE(cert::SelfSignedSm2(sm2_, request, sm2Cert_, error)) << error;
        ASSERT_TRUE(cert::SelfSignedSm2(otherSm2_, request, otherSm2Cert_, error)) << error;
    }
    static RsaKey rsa_;
    static Sm2Key sm2_, otherSm2_;
    static Bytes rsaCert_, sm2Cert_, otherSm2Cert_;
};
RsaKey KeyFiles::rsa_;
Sm2Key KeyFiles::sm2_, KeyFiles::otherSm2_;
Bytes KeyFiles::rsaCert_, KeyFiles::sm2Cert_, KeyFiles::otherSm2Cert_;

TEST_F(KeyFiles, ReadsEachFormPemAndDer) {
    const Bytes rsaAlgorithm = der::Sequence({OidTlv("1.2.840.113549.1.1.1"), der::Null()});
    const Bytes ecAlgorithm = der::Sequence({OidTlv("1.2.840.10045.2.1"), OidTlv("1.2.156.10197.1.301")});
    struct Case {
        const char* what;
        Bytes file;
        KeyType type;
    };
    const Case cases[] = {
        {"PKCS#1 DER", Pkcs1(rsa_), KeyType::Rsa},
        {"PKCS#1 PEM", Pem("RSA PRIVATE KEY", Pkcs1(rsa_)), KeyType::Rsa},
        {"PKCS#8 RSA PEM", Pem("PRIVATE KEY", Pkcs8(rsaAlgorithm, Pkcs1(rsa_))), KeyType::Rsa},
        {"SEC 1 DER", Sec1(sm2_, true, true), KeyType::Sm2},
        {"SEC 1 PEM (OpenSSL 3 label)", Pem("SM2 PRIVATE KEY", Sec1(sm2_, true, true)), KeyType::Sm2},
        {"PKCS#8 SM2 PEM", Pem("PRIVATE KEY", Pkcs8(ecAlgorithm, Sec1(sm2_, false, true))), KeyType::Sm2},
    };
    for (const Case& c : cases) {
        KeyPair key;
        std::string error;
        ASSERT_TRUE(keyfiles::ReadPrivateKey(c.file, nullptr, key, error)) << c.what << ": " << error;
        EXPECT_EQ(key.type, c.type) << c.what;
        if (c.type == KeyType::Rsa) {
            EXPECT_EQ(key.rsa.n, rsa_.n) << c.what;
            EXPECT_EQ(key.rsa.d, rsa_.d) << c.what;
            EXPECT_EQ(key.rsa.p, rsa_.p) << c.what;
            EXPECT_EQ(key.rsa.u, rsa_.u) << c.what;
            EXPECT_TRUE(keyfiles::CertificateMatches(rsaCert_, key, error)) << c.what << ": " << error;
        } else {
            EXPECT_EQ(key.sm2.d, sm2_.d) << c.what;
            EXPECT_EQ(key.sm2.x, sm2_.x) << c.what;
            EXPECT_TRUE(keyfiles::CertificateMatches(sm2Cert_, key, error)) << c.what << ": " << error;
            EXPECT_FALSE(keyfiles::CertificateMatches(otherSm2Cert_, key, error)) << c.what;
            EXPECT_FALSE(keyfiles::CertificateMatches(rsaCert_, key, error)) << c.what;
        }
    }
}

TEST_F(KeyFiles, AnSm2KeyWithoutItsPointTakesItFromTheCertificate) {
    KeyPair key;
    std::string error;
    const Bytes file = Sec1(sm2_, true, false);
    EXPECT_FALSE(keyfiles::ReadPrivateKey(file, nullptr, key, error));
    EXPECT_NE(error.find("give its certificate"), std::string::npos) << error;
    ASSERT_TRUE(keyfiles::ReadPrivateKey(file, &sm2Cert_, key, error)) << error;
    EXPECT_EQ(key.sm2.y, sm2_.y);
    // Another key's certificate gives a point that is not this key's.
    EXPECT_FALSE(keyfiles::ReadPrivateKey(file, &otherSm2Cert_, key, error));
    EXPECT_NE(error.find("not one key pair"), std::string::npos) << error;
}

TEST_F(KeyFiles, RefusesDamagedAndForeignFiles) {
    Bytes cut = Pkcs1(rsa_);
    cut.resize(cut.size() - 7);
    Bytes lengthTooLong = Pkcs1(rsa_);
    lengthTooLong[3] = 0xFF;  // the SEQUENCE claims more than the file holds
    RsaKey broken = rsa_;
    broken.d.back() ^= 1;
    Bytes trailing = Pkcs1(rsa_);
    trailing.push_back(0);
    const std::string encryptedText = "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n";
    const std::string headersText =
        "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n\nAAAA\n-----END RSA PRIVATE KEY-----\n";
    const std::string badBase64 = "-----BEGIN PRIVATE KEY-----\nAA*A\n-----END PRIVATE KEY-----\n";
    const std::string noEnd = "-----BEGIN PRIVATE KEY-----\nAAAA\n";
    const Bytes otherCurve = der::Tlv(
        0x30, der::Concat({der::SmallInteger(1), der::OctetString(sm2_.d), der::Explicit(0, OidTlv("1.2.840.10045.3.1.7"))}));
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    const Case cases[] = {
        {"cut short", cut, "not one DER SEQUENCE"},
        {"length beyond the file", lengthTooLong, "not one DER SEQUENCE"},
        {"bytes after the key", trailing, "not one DER SEQUENCE"},
        {"parts of no key", Pkcs1(broken), "do not make one working key"},
        {"encrypted PKCS#8", Bytes(encryptedText.begin(), encryptedText.end()), "encrypted"},
        {"encrypted PEM headers", Bytes(headersText.begin(), headersText.end()), "headers"},
        {"not base64", Bytes(badBase64.begin(), badBase64.end()), "not base64"},
        {"no end line", Bytes(noEnd.begin(), noEnd.end()), "no end line"},
        {"a certificate", Pem("CERTIFICATE", rsaCert_), "holds a CERTIFICATE"},
        {"P-256", otherCurve, "not on the SM2 curve"},
        {"empty", Bytes{}, "not one DER SEQUENCE"},
    };
    for (const Case& c : cases) {
        KeyPair key;
        std::string error;
        EXPECT_FALSE(keyfiles::ReadPrivateKey(c.file, nullptr, key, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(key.type == KeyType::Empty || key.rsa.d.empty(), true) << c.what << ": nothing secret is kept";
    }
    Bytes der;
    std::string error;
    EXPECT_TRUE(keyfiles::ReadCertificate(Pem("CERTIFICATE", sm2Cert_), der, error)) << error;
    EXPECT_EQ(der, sm2Cert_);
    Bytes cutCert = sm2Cert_;
    cutCert.pop_back();
    EXPECT_FALSE(keyfiles::ReadCertificate(cutCert, der, error));
    EXPECT_FALSE(keyfiles::ReadCertificate(Pem("PRIVATE KEY", Pkcs1(rsa_)), der, error));
}

TEST_F(KeyFiles, ImportMakesAContainerTheStoreReadsBack) {
    const std::filesystem::path root = std::filesystem::absolute(std::filesystem::path(PJ_TEST_WORK_DIR)) / CurrentTestName();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    store::Store store(root);
    store::DeviceRecord device;
    device.name = "K";
    device.serial = "S1";
    ASSERT_EQ(store.CreateDevice(device), store::Status::Ok);
    provision::AppSpec app;
    app.name = "A";
    app.userPin = "739251";
    app.adminPin = "739251";
    std::string error;
    ASSERT_TRUE(provision::AddApp(store, "K", app, error)) << error;
    KeyPair key;
    ASSERT_TRUE(keyfiles::ReadPrivateKey(Sec1(sm2_, true, true), nullptr, key, error)) << error;
    EXPECT_FALSE(provision::ImportContainer(store, "K", "A", "WRONG", key, otherSm2Cert_, error));
    EXPECT_NE(error.find("not the key's"), std::string::npos) << error;
    ASSERT_TRUE(provision::ImportContainer(store, "K", "A", "C1", key, sm2Cert_, error)) << error;
    store::ContainerFolder folder = store.Containers("K", "A");
    std::vector<store::ContainerRecord> containers;
    ASSERT_EQ(folder.List(containers), store::Status::Ok);
    ASSERT_EQ(containers.size(), 1u) << "a refused import leaves no container";
    EXPECT_EQ(containers[0].name, "C1");
    EXPECT_EQ(containers[0].type, KeyType::Sm2);
    KeyPair stored;
    ASSERT_EQ(folder.LoadSignKey("C1", stored), store::Status::Ok);
    EXPECT_EQ(stored.sm2.d, sm2_.d);
    Bytes cert;
    ASSERT_EQ(folder.LoadCertificate("C1", true, cert), store::Status::Ok);
    EXPECT_EQ(cert, sm2Cert_);
    EXPECT_FALSE(provision::ImportContainer(store, "K", "NOAPP", "C2", key, {}, error));
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace pj::testing
