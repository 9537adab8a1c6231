/*
 * Generates SM2 keys, computes the digest e of a message, and signs and verifies e through
 * libgcrypt S-expressions. A message passes through Sm2Z and Sm2MessageDigest first; the signing
 * and verifying functions take the finished e and never see the message. libgcrypt may return
 * numbers without their leading zeros, so private keys, r and s are padded to 32 bytes when they
 * are taken out. The curve constants that Z needs are read once and shared by later calls.
 */
#include "crypto/Sm2.h"

#include "crypto/Gcrypt.h"
#include "crypto/Hash.h"

namespace softkey {

namespace {

constexpr char kCurve[] = "sm2p256v1";

// %b values are read as signed numbers, so one that starts with 0x90 would count as negative; 00
// 90 keeps it positive.
Bytes Positive(const Bytes& v) {
    Bytes out{0};
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

// Uncompressed form: the marker 04, then x, then y. Both must be 32 bytes, since nothing else in
// the result marks where y begins.
Bytes Point(const Bytes& x, const Bytes& y) {
    Bytes q{0x04};
    q.insert(q.end(), x.begin(), x.end());
    q.insert(q.end(), y.begin(), y.end());
    return q;
}

// The curve's a, b and generator as libgcrypt knows them, each coordinate 32 bytes.
struct CurveParams {
    Bytes a, b, gx, gy;
    // Stays false unless all the parameters were read and fitted; the other fields may be used
    // only when it is true.
    bool ok = false;
};

const CurveParams& Params() {
    // The language runs this initialiser once, even with several threads calling. A failure is
    // kept as well and not tried again.
    static const CurveParams params = [] {
        EnsureGcrypt();
        CurveParams c;
        Sexp p(gcry_pk_get_param(GCRY_PK_ECC, kCurve));
        Bytes a, b, g;
        if (!p.get() || !SexpValue(p.get(), "a", a) || !SexpValue(p.get(), "b", b) || !SexpValue(p.get(), "g", g)) {
            return c;
        }
        // 1 + 2 * 32 = 65 bytes: the marker at 0, x at 1 to 32 and y at 33 to 64.
        if (g.size() != 1 + 2 * kSm2FieldBytes || g[0] != 0x04) return c;
        c.gx.assign(g.begin() + 1, g.begin() + 1 + kSm2FieldBytes);
        c.gy.assign(g.begin() + 1 + kSm2FieldBytes, g.end());
        // Z hashes a and b at their full width, so a dropped leading zero would change the hash.
        c.ok = FitBigEndian(a, kSm2FieldBytes, c.a) && FitBigEndian(b, kSm2FieldBytes, c.b);
        return c;
    }();
    return params;
}

}  // namespace

bool Sm2Generate(Sm2Key& key) {
    EnsureGcrypt();
    Sexp params;
    if (gcry_sexp_build(params.out(), nullptr, "(genkey (ecc (curve %s)))", kCurve) != 0) return false;
    Sexp pair;
    if (gcry_pk_genkey(pair.out(), params.get()) != 0) return false;
    Sexp priv(gcry_sexp_find_token(pair.get(), "private-key", 0));
    Bytes d, q;
    if (!priv.get() || !SexpValue(priv.get(), "d", d) || !SexpValue(priv.get(), "q", q)) return false;
    if (q.size() != 1 + 2 * kSm2FieldBytes || q[0] != 0x04) return false;
    // Sm2SignDigest refuses a d that is not 32 bytes, so a shorter one is padded here; the
    // unpadded copy is then wiped whatever the outcome.
    bool fits = FitBigEndian(d, kSm2FieldBytes, key.d);
    Wipe(d);
    key.x.assign(q.begin() + 1, q.begin() + 1 + kSm2FieldBytes);
    key.y.assign(q.begin() + 1 + kSm2FieldBytes, q.end());
    return fits;
}

Bytes Sm2Z(const Bytes& x, const Bytes& y, const std::uint8_t* id, std::size_t idSize) {
    const CurveParams& c = Params();
    // 0x1FFF is 8191 bytes or 65528 bits, the longest ID whose bit count fits 16 bits; 8192 bytes
    // would be 65536 and wrap to 0.
    if (!c.ok || x.size() != kSm2FieldBytes || y.size() != kSm2FieldBytes || idSize > 0x1FFF) return {};
    // A null id is fine with size 0, as Digest::Update ignores empty input.
    if (idSize && !id) return {};
    const unsigned bits = static_cast<unsigned>(idSize * 8);
    // The length is in bits, high byte first: the 16-byte default ID has 128 bits and gives 00 80.
    const std::uint8_t entl[2] = {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    Digest d(HashAlg::Sm3);
    d.Update(entl, 2);
    d.Update(id, idSize);
    // The order is part of the definition of Z; another order gives signatures that other
    // implementations reject.
    for (const Bytes* part : {&c.a, &c.b, &c.gx, &c.gy, &x, &y}) d.Update(part->data(), part->size());
    return d.Final();
}

Bytes Sm2MessageDigest(const Bytes& x, const Bytes& y, const std::uint8_t* id, std::size_t idSize,
                       const std::uint8_t* message, std::size_t messageSize) {
    Bytes z = Sm2Z(x, y, id, idSize);
    // An empty Z means failure and is passed on; hashing the message without it would give a
    // digest not bound to the key and ID.
    if (z.empty()) return z;
    Digest d(HashAlg::Sm3);
    d.Update(z.data(), z.size());
    d.Update(message, messageSize);
    return d.Final();
}

bool Sm2SignDigest(const Sm2Key& key, const std::uint8_t* e, std::size_t eSize, Bytes& r, Bytes& s) {
    EnsureGcrypt();
    if (eSize != 32 || key.d.size() != kSm2FieldBytes) return false;
    Bytes q = Point(key.x, key.y);
    Bytes d = Positive(key.d);
    Sexp priv;
    bool built = gcry_sexp_build(priv.out(), nullptr, "(private-key (ecc (curve %s) (q %b) (d %b)))", kCurve,
                                 static_cast<int>(q.size()), q.data(), static_cast<int>(d.size()), d.data()) == 0;
    // Wiped before the result is looked at, so the early return leaves no copy of d in this
    // buffer.
    Wipe(d);
    if (!built) return false;
    Sexp data;
    // e goes in as a finished SM3 value and is not hashed again; the sm2 flag selects the SM2
    // scheme instead of ECDSA.
    if (gcry_sexp_build(data.out(), nullptr, "(data (flags sm2) (hash sm3 %b))", static_cast<int>(eSize), e) != 0) {
        return false;
    }
    Sexp sig;
    if (gcry_pk_sign(sig.out(), data.get(), priv.get()) != 0) return false;
    Bytes rv, sv;
    if (!SexpValue(sig.get(), "r", rv) || !SexpValue(sig.get(), "s", sv)) return false;
    // Each is padded on its own: a 31-byte r gets one zero byte in front.
    return FitBigEndian(rv, kSm2FieldBytes, r) && FitBigEndian(sv, kSm2FieldBytes, s);
}

bool Sm2VerifyDigest(const Bytes& x, const Bytes& y, const std::uint8_t* e, std::size_t eSize, const Bytes& r,
                     const Bytes& s) {
    EnsureGcrypt();
    if (eSize != 32 || x.size() != kSm2FieldBytes || y.size() != kSm2FieldBytes) return false;
    Bytes q = Point(x, y);
    Sexp pub, data, sig;
    if (gcry_sexp_build(pub.out(), nullptr, "(public-key (ecc (curve %s) (q %b)))", kCurve,
                        static_cast<int>(q.size()), q.data()) != 0) {
        return false;
    }
    if (gcry_sexp_build(data.out(), nullptr, "(data (flags sm2) (hash sm3 %b))", static_cast<int>(eSize), e) != 0) {
        return false;
    }
    // r and s are read as numbers, so leading zeros in them make no difference.
    Bytes pr = Positive(r), ps = Positive(s);
    if (gcry_sexp_build(sig.out(), nullptr, "(sig-val (sm2 (r %b) (s %b)))", static_cast<int>(pr.size()), pr.data(),
                        static_cast<int>(ps.size()), ps.data()) != 0) {
        return false;
    }
    return gcry_pk_verify(sig.get(), data.get(), pub.get()) == 0;
}

}  // namespace softkey
