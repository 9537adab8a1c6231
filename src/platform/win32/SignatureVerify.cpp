// Signature checks with libgcrypt (linked statically, so the library needs no runtime DLL for
// them). libgcrypt parses no certificates: the subject public key is found by a small DER walk
// of our own. RSA is checked under PKCS#1 type-1 padding over the data as given; SM2 over
// e = SM3(Z || data), Z computed here from the user ID, the curve and the certificate's point.
#include <cstring>

#include "platform/Platform.h"
#include "platform/SubjectPublicKey.h"
#include "platform/gcrypt/GcryptSetup.h"

namespace pj::platform {

namespace {

constexpr char kSm2Curve[] = "sm2p256v1";
constexpr std::size_t kSm2Field = 32;
// The user ID's bit length goes into Z as two bytes.
constexpr std::size_t kLongestUserId = 0x1FFF;

using gcrypt::Sexp;

class Mpi {
public:
    Mpi() = default;
    Mpi(const Mpi&) = delete;
    Mpi& operator=(const Mpi&) = delete;
    ~Mpi() { gcry_mpi_release(m_); }
    gcry_mpi_t get() const { return m_; }
    gcry_mpi_t* out() { return &m_; }
    // Unsigned big-endian bytes.
    bool Scan(const unsigned char* bytes, std::size_t length) {
        return gcry_mpi_scan(&m_, GCRYMPI_FMT_USG, bytes, length, nullptr) == 0;
    }

private:
    gcry_mpi_t m_ = nullptr;
};

class MdHandle {
public:
    MdHandle() = default;
    MdHandle(const MdHandle&) = delete;
    MdHandle& operator=(const MdHandle&) = delete;
    ~MdHandle() { gcry_md_close(h_); }
    bool Open() { return gcry_md_open(&h_, GCRY_MD_SM3, 0) == 0; }
    void Write(const void* bytes, std::size_t length) {
        if (length != 0) gcry_md_write(h_, bytes, length);
    }
    const unsigned char* Read() { return gcry_md_read(h_, GCRY_MD_SM3); }

private:
    gcry_md_hd_t h_ = nullptr;
};

// The value named name in an S-expression as exactly width big-endian bytes.
bool FixedValue(gcry_sexp_t sexp, const char* name, unsigned char* out, std::size_t width) {
    Sexp token(gcry_sexp_find_token(sexp, name, 0));
    if (token.get() == nullptr) return false;
    Mpi value;
    *value.out() = gcry_sexp_nth_mpi(token.get(), 1, GCRYMPI_FMT_USG);
    if (value.get() == nullptr) return false;
    std::size_t written = 0;
    unsigned char buffer[1 + 2 * kSm2Field + 1] = {};
    if (gcry_mpi_print(GCRYMPI_FMT_USG, buffer, sizeof(buffer), &written, value.get()) != 0 || written > width) {
        return false;
    }
    std::memset(out, 0, width);
    std::memcpy(out + (width - written), buffer, written);
    return true;
}

// a, b and the generator's coordinates of the SM2 curve, 32 bytes each, as libgcrypt knows it.
struct Sm2Curve {
    unsigned char a[kSm2Field];
    unsigned char b[kSm2Field];
    unsigned char g[1 + 2 * kSm2Field];
    bool known = false;
};

const Sm2Curve& Curve() {
    static const Sm2Curve curve = [] {
        Sm2Curve c{};
        Sexp params(gcry_pk_get_param(GCRY_PK_ECC, kSm2Curve));
        c.known = params.get() != nullptr && FixedValue(params.get(), "a", c.a, sizeof(c.a)) &&
                  FixedValue(params.get(), "b", c.b, sizeof(c.b)) && FixedValue(params.get(), "g", c.g, sizeof(c.g)) &&
                  c.g[0] == 0x04;
        return c;
    }();
    return curve;
}

bool VerifyRsa(const SubjectPublicKey& key, const SignatureCheck& check) {
    RsaPublicNumbers numbers;
    if (!ReadRsaPublicKey(key.key, &numbers)) return false;
    // Type-1 padding needs 11 bytes of the modulus; the signature is no longer than it.
    if (numbers.modulus.length < 11 || check.dataLength > numbers.modulus.length - 11 || check.signatureLength == 0 ||
        check.signatureLength > numbers.modulus.length) {
        return false;
    }
    Mpi n, e, s;
    if (!n.Scan(numbers.modulus.bytes, numbers.modulus.length) ||
        !e.Scan(numbers.exponent.bytes, numbers.exponent.length) || !s.Scan(check.signature, check.signatureLength)) {
        return false;
    }
    static const unsigned char kNoData = 0;
    Sexp publicKey, data, signature;
    if (gcry_sexp_build(publicKey.out(), nullptr, "(public-key (rsa (n %m) (e %m)))", n.get(), e.get()) != 0 ||
        gcry_sexp_build(data.out(), nullptr, "(data (flags pkcs1-raw) (value %b))", static_cast<int>(check.dataLength),
                        check.dataLength != 0 ? check.data : &kNoData) != 0 ||
        gcry_sexp_build(signature.out(), nullptr, "(sig-val (rsa (s %m)))", s.get()) != 0) {
        return false;
    }
    return gcry_pk_verify(signature.get(), data.get(), publicKey.get()) == 0;
}

bool VerifySm2(const SubjectPublicKey& key, const SignatureCheck& check) {
    const bool userIdMissing = check.userId == nullptr && check.userIdLength != 0;
    if (!IsSm2Point(key.key) || check.userIdLength > kLongestUserId || userIdMissing) {
        return false;
    }
    if (check.signatureLength == 0 || check.signatureLength % 2 != 0 || check.signatureLength > 1024) return false;
    const Sm2Curve& curve = Curve();
    if (!curve.known) return false;

    const unsigned char* digest = nullptr;
    MdHandle z;
    MdHandle e;
    if (check.algorithm == SignatureAlgorithm::Sm2OverDigest) {
        // The caller's e, exactly as given.
        if (check.dataLength != kSm2Field) return false;
        digest = check.data;
    } else {
        // Z = SM3(ENTL || ID || a || b || Gx || Gy || Px || Py), then e = SM3(Z || data).
        const unsigned bits = static_cast<unsigned>(check.userIdLength * 8);
        const unsigned char entl[2] = {static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
        if (!z.Open()) return false;
        z.Write(entl, sizeof(entl));
        z.Write(check.userId, check.userIdLength);
        z.Write(curve.a, sizeof(curve.a));
        z.Write(curve.b, sizeof(curve.b));
        z.Write(curve.g + 1, 2 * kSm2Field);
        z.Write(key.key.bytes + 1, 2 * kSm2Field);
        const unsigned char* zValue = z.Read();
        if (zValue == nullptr || !e.Open()) return false;
        e.Write(zValue, kSm2Field);
        e.Write(check.data, check.dataLength);
        digest = e.Read();
        if (digest == nullptr) return false;
    }

    const std::size_t half = check.signatureLength / 2;
    Mpi r, s;
    if (!r.Scan(check.signature, half) || !s.Scan(check.signature + half, half)) return false;
    Sexp publicKey, data, signature;
    if (gcry_sexp_build(publicKey.out(), nullptr, "(public-key (ecc (curve %s) (q %b)))", kSm2Curve,
                        static_cast<int>(key.key.length), key.key.bytes) != 0 ||
        gcry_sexp_build(data.out(), nullptr, "(data (flags sm2) (hash sm3 %b))", static_cast<int>(kSm2Field), digest) !=
            0 ||
        gcry_sexp_build(signature.out(), nullptr, "(sig-val (sm2 (r %m) (s %m)))", r.get(), s.get()) != 0) {
        return false;
    }
    return gcry_pk_verify(signature.get(), data.get(), publicKey.get()) == 0;
}

}  // namespace

bool VerifySignature(const SignatureCheck& check) {
    const bool dataMissing = check.data == nullptr && check.dataLength != 0;
    if (check.certificate == nullptr || check.signature == nullptr || dataMissing) {
        return false;
    }
    SubjectPublicKey key;
    // The whole export is the certificate: FindSubjectPublicKey reads one SEQUENCE, so its length
    // must be all of it.
    if (!FindSubjectPublicKey(check.certificate, check.certificateLength, &key) || !gcrypt::Ready()) return false;
    const PublicKeyKind kind = KindOf(key);
    if (check.algorithm == SignatureAlgorithm::RsaPkcs1) return kind == PublicKeyKind::Rsa && VerifyRsa(key, check);
    return kind == PublicKeyKind::Sm2 && VerifySm2(key, check);
}

}  // namespace pj::platform
