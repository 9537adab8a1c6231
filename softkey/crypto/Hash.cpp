/*
 * Wraps libgcrypt's digests, key derivation and random generator. A Digest owns one libgcrypt
 * handle from its constructor until Final or destruction; a null handle marks one that is
 * unopened, finished or moved from, and then Update does nothing and Final returns an empty
 * vector. Hash runs the whole sequence in one call, so a failed open shows there as an empty
 * result too.
 */
#include "crypto/Hash.h"

#include "crypto/Gcrypt.h"

namespace softkey {

namespace {

int GcryAlgo(HashAlg alg) {
    switch (alg) {
        case HashAlg::Sm3: return GCRY_MD_SM3;
        case HashAlg::Sha1: return GCRY_MD_SHA1;
        case HashAlg::Sha256: return GCRY_MD_SHA256;
        case HashAlg::Md5: return GCRY_MD_MD5;
    }
    return GCRY_MD_NONE;
}

}  // namespace

std::size_t HashSize(HashAlg alg) {
    switch (alg) {
        case HashAlg::Sha1: return 20;
        case HashAlg::Md5: return 16;
        // SM3 and SHA-256 both give 32 bytes. An algorithm of another length needs its own case,
        // because Final copies this many bytes.
        default: return 32;
    }
}

Digest::Digest(HashAlg alg) : alg_(alg) {
    EnsureGcrypt();
    if (gcry_md_open(&hd_, GcryAlgo(alg), 0) != 0) hd_ = nullptr;
}

// The source gives up its handle, so that only one destructor closes it.
Digest::Digest(Digest&& other) noexcept : hd_(other.hd_), alg_(other.alg_) { other.hd_ = nullptr; }

Digest& Digest::operator=(Digest&& other) noexcept {
    if (this != &other) {
        if (hd_) gcry_md_close(hd_);
        hd_ = other.hd_;
        alg_ = other.alg_;
        other.hd_ = nullptr;
    }
    return *this;
}

Digest::~Digest() {
    if (hd_) gcry_md_close(hd_);
}

void Digest::Update(const void* data, std::size_t size) {
    // Skipping size 0 lets a caller pass a null pointer for empty data.
    if (hd_ && size) gcry_md_write(hd_, data, size);
}

Bytes Digest::Final() {
    Bytes out;
    if (!hd_) return out;
    // The value lies in memory owned by the handle, so it is copied before the close.
    const unsigned char* value = gcry_md_read(hd_, GcryAlgo(alg_));
    if (value) out.assign(value, value + HashSize(alg_));
    gcry_md_close(hd_);
    hd_ = nullptr;
    return out;
}

Bytes Hash(HashAlg alg, const void* data, std::size_t size) {
    Digest d(alg);
    d.Update(data, size);
    return d.Final();
}

bool Pbkdf2Sha256(std::string_view secret, const Bytes& salt, unsigned iterations, std::size_t size,
                  Bytes& out) {
    EnsureGcrypt();
    // Sized beforehand, because the derivation writes straight into this buffer.
    out.assign(size, 0);
    // libgcrypt refuses an empty passphrase buffer pointer; a one-byte dummy with length 0 is fine.
    const char dummy = 0;
    const char* pass = secret.empty() ? &dummy : secret.data();
    gcry_error_t err = gcry_kdf_derive(pass, secret.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA256, salt.data(),
                                       salt.size(), iterations, size, out.data());
    if (err != 0) {
        out.clear();
        return false;
    }
    return true;
}

Bytes RandomBytes(std::size_t size) {
    EnsureGcrypt();
    Bytes out(size);
    if (size) gcry_randomize(out.data(), size, GCRY_STRONG_RANDOM);
    return out;
}

}  // namespace softkey
