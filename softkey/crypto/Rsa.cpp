/*
 * Builds keys, data and signatures as libgcrypt S-expressions, runs the RSA operation on them and
 * takes the resulting numbers back out as bytes. The two signing functions differ in the data
 * expression they build and share SignWith for the key, the private operation and the width of the
 * result. Failures come back as a plain false that does not tell which step went wrong.
 */
#include "crypto/Rsa.h"

#include "crypto/Gcrypt.h"

namespace softkey {

namespace {

// Each %b takes two arguments, an int length and then a pointer. The casts matter: varargs do not
// convert a size_t to the int that is read.
bool PrivateKeySexp(const RsaKey& key, Sexp& out) {
    return gcry_sexp_build(out.out(), nullptr, "(private-key (rsa (n %b) (e %b) (d %b) (p %b) (q %b) (u %b)))",
                           static_cast<int>(key.n.size()), key.n.data(), static_cast<int>(key.e.size()),
                           key.e.data(), static_cast<int>(key.d.size()), key.d.data(),
                           static_cast<int>(key.p.size()), key.p.data(), static_cast<int>(key.q.size()),
                           key.q.data(), static_cast<int>(key.u.size()), key.u.data()) == 0;
}

// The values in %b are read as signed MPIs; a leading zero keeps a high bit from turning them
// negative.
Bytes Positive(const Bytes& v) {
    Bytes out;
    out.reserve(v.size() + 1);
    out.push_back(0);
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

bool SignWith(const RsaKey& key, Sexp& data, Bytes& signature) {
    // A widened copy is used because the caller's key is const and holds its numbers without the
    // leading zero.
    RsaKey positive{Positive(key.n), Positive(key.e), Positive(key.d),
                    Positive(key.p), Positive(key.q), Positive(key.u)};
    Sexp priv;
    bool built = PrivateKeySexp(positive, priv);
    // Zeroes the copied secret parts whether or not the build worked; the expression holds its own
    // copy of the bytes by then.
    positive.Wipe();
    if (!built) return false;
    Sexp sig;
    if (gcry_pk_sign(sig.out(), data.get(), priv.get()) != 0) return false;
    Bytes s;
    if (!SexpValue(sig.get(), "s", s)) return false;
    // s comes back without leading zeros, so now and then it is shorter than the modulus. With a
    // 2048-bit key, a 255-byte s gets one zero byte in front to make 256.
    return FitBigEndian(s, key.ModulusBytes(), signature);
}

}  // namespace

unsigned RsaKey::Bits() const {
    std::size_t start = 0;
    while (start < n.size() && n[start] == 0) ++start;
    if (start == n.size()) return 0;
    // Bytes below the top one count 8 bits each, and the loop adds the bits used in the top byte.
    // For n = 00 01 00 that is 8 + 1 = 9 bits, so ModulusBytes gives 2.
    unsigned bits = static_cast<unsigned>((n.size() - start - 1) * 8);
    for (std::uint8_t top = n[start]; top; top >>= 1) ++bits;
    return bits;
}

// n and e are public and stay, so Bits and ModulusBytes still work after a wipe.
void RsaKey::Wipe() {
    softkey::Wipe(d);
    softkey::Wipe(p);
    softkey::Wipe(q);
    softkey::Wipe(u);
}

bool RsaGenerate(unsigned bits, RsaKey& key) {
    EnsureGcrypt();
    Sexp params;
    // 5:65537 is a string with its length in front, so another exponent may need another prefix
    // than 5.
    if (gcry_sexp_build(params.out(), nullptr, "(genkey (rsa (nbits %u) (rsa-use-e 5:65537)))", bits) != 0) {
        return false;
    }
    Sexp pair;
    if (gcry_pk_genkey(pair.out(), params.get()) != 0) return false;
    Sexp priv(gcry_sexp_find_token(pair.get(), "private-key", 0));
    if (!priv.get()) return false;
    // The chain stops at the first value that is absent, so key may be partly filled when this
    // returns false.
    return SexpValue(priv.get(), "n", key.n) && SexpValue(priv.get(), "e", key.e) &&
           SexpValue(priv.get(), "d", key.d) && SexpValue(priv.get(), "p", key.p) &&
           SexpValue(priv.get(), "q", key.q) && SexpValue(priv.get(), "u", key.u);
}

bool RsaSignRaw(const RsaKey& key, const std::uint8_t* data, std::size_t size, Bytes& signature) {
    EnsureGcrypt();
    // The first test keeps the unsigned subtraction from wrapping round. A 2048-bit key has 256
    // bytes and so takes at most 245 bytes of data.
    if (key.ModulusBytes() < 11 || size > key.ModulusBytes() - 11) return false;
    const std::uint8_t empty = 0;
    Sexp sdata;
    // Empty data is accepted; %b then gets the address of a dummy byte with length 0.
    if (gcry_sexp_build(sdata.out(), nullptr, "(data (flags pkcs1-raw) (value %b))", static_cast<int>(size),
                        size ? data : &empty) != 0) {
        return false;
    }
    return SignWith(key, sdata, signature);
}

bool RsaSignSha256(const RsaKey& key, const Bytes& digest, Bytes& signature) {
    EnsureGcrypt();
    Sexp sdata;
    // With pkcs1 and a named hash, libgcrypt puts the DigestInfo in front of the digest itself;
    // pkcs1-raw in RsaSignRaw adds none.
    if (gcry_sexp_build(sdata.out(), nullptr, "(data (flags pkcs1) (hash sha256 %b))",
                        static_cast<int>(digest.size()), digest.data()) != 0) {
        return false;
    }
    return SignWith(key, sdata, signature);
}

bool RsaVerifyRaw(const Bytes& n, const Bytes& e, const std::uint8_t* data, std::size_t size,
                  const std::uint8_t* signature, std::size_t signatureSize) {
    EnsureGcrypt();
    Bytes pn = Positive(n), pe = Positive(e);
    Sexp pub;
    if (gcry_sexp_build(pub.out(), nullptr, "(public-key (rsa (n %b) (e %b)))", static_cast<int>(pn.size()),
                        pn.data(), static_cast<int>(pe.size()), pe.data()) != 0) {
        return false;
    }
    const std::uint8_t empty = 0;
    Sexp sdata, sig;
    if (gcry_sexp_build(sdata.out(), nullptr, "(data (flags pkcs1-raw) (value %b))", static_cast<int>(size),
                        size ? data : &empty) != 0) {
        return false;
    }
    // The signature is read as a number too, so it needs the same leading zero as n and e.
    Bytes ps = Positive(Bytes(signature, signature + signatureSize));
    if (gcry_sexp_build(sig.out(), nullptr, "(sig-val (rsa (s %b)))", static_cast<int>(ps.size()), ps.data()) !=
        0) {
        return false;
    }
    return gcry_pk_verify(sig.get(), sdata.get(), pub.get()) == 0;
}

}  // namespace softkey
