/*
 * Computes SM2's e in two SM3 passes: the first hashes the ID's bit length, the ID, the curve
 * constants and the signer's point into Z, the second hashes Z and then the message. The curve
 * constants come from libgcrypt, are brought to fixed widths by FixedValue and are kept for the
 * process by Curve, a failed lookup included. Ready therefore has to succeed before Curve is first
 * called. Each pass has its own MdHandle, so early returns still close the contexts.
 */
#include "platform/gcrypt/Sm2Digest.h"

#include <cstring>

#include "platform/gcrypt/GcryptSetup.h"

namespace pj::gcrypt {

namespace {

// The user ID's bit length goes into Z as two bytes.
constexpr std::size_t kLongestUserId = 0x1FFF;

// Owns one SM3 context, usable once Open has returned true. Read finalises the hash, so no Write
// may follow it, and the bytes it returns belong to the context.
class MdHandle {
public:
    MdHandle() = default;
    MdHandle(const MdHandle&) = delete;
    MdHandle& operator=(const MdHandle&) = delete;
    ~MdHandle() { gcry_md_close(h_); }
    bool Open() { return gcry_md_open(&h_, GCRY_MD_SM3, 0) == 0; }
    void Write(const void* bytes, std::size_t length) {
        // Sm2MessageDigest accepts a null pointer with length 0; it goes no further than here.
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
    unsigned char buffer[1 + 2 * kSm2FieldBytes + 1] = {};
    if (gcry_mpi_print(GCRYMPI_FMT_USG, buffer, sizeof(buffer), &written, value.get()) != 0 || written > width) {
        return false;
    }
    // An MPI keeps no leading zero bytes, so the number is right-aligned: 31 bytes written for a
    // width of 32 start at out + 1 and out[0] stays zero.
    std::memset(out, 0, width);
    std::memcpy(out + (width - written), buffer, written);
    return true;
}

// a, b and the generator's coordinates of the SM2 curve, 32 bytes each.
struct Sm2Curve {
    unsigned char a[kSm2FieldBytes];
    unsigned char b[kSm2FieldBytes];
    unsigned char g[1 + 2 * kSm2FieldBytes];
    bool known = false;
};

const Sm2Curve& Curve() {
    static const Sm2Curve curve = [] {
        Sm2Curve c{};
        Sexp params(gcry_pk_get_param(GCRY_PK_ECC, kSm2CurveName));
        c.known = params.get() != nullptr && FixedValue(params.get(), "a", c.a, sizeof(c.a)) &&
                  FixedValue(params.get(), "b", c.b, sizeof(c.b)) && FixedValue(params.get(), "g", c.g, sizeof(c.g)) &&
                  c.g[0] == 0x04;
        return c;
    }();
    return curve;
}

}  // namespace

bool Sm2MessageDigest(const unsigned char* point, std::size_t pointLength, const unsigned char* userId,
                      std::size_t userIdLength, const unsigned char* message, std::size_t messageLength,
                      unsigned char* e) {
    if (point == nullptr || pointLength != 1 + 2 * kSm2FieldBytes || point[0] != 0x04 || e == nullptr ||
        userIdLength > kLongestUserId || (userId == nullptr && userIdLength != 0) ||
        (message == nullptr && messageLength != 0) || !Ready()) {
        return false;
    }
    const Sm2Curve& curve = Curve();
    if (!curve.known) return false;
    // An ID of 16 bytes is 128 bits, hashed as 00 80; the longest, 8191 bytes, gives 65528, hashed
    // as FF F8.
    const unsigned bits = static_cast<unsigned>(userIdLength * 8);
    const unsigned char entl[2] = {static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
    MdHandle z;
    if (!z.Open()) return false;
    z.Write(entl, sizeof(entl));
    z.Write(userId, userIdLength);
    z.Write(curve.a, sizeof(curve.a));
    z.Write(curve.b, sizeof(curve.b));
    z.Write(curve.g + 1, 2 * kSm2FieldBytes);
    z.Write(point + 1, 2 * kSm2FieldBytes);
    const unsigned char* zValue = z.Read();
    MdHandle digest;
    if (zValue == nullptr || !digest.Open()) return false;
    digest.Write(zValue, kSm2FieldBytes);
    digest.Write(message, messageLength);
    const unsigned char* value = digest.Read();
    if (value == nullptr) return false;
    // Copied last, so a refusal leaves e untouched.
    std::memcpy(e, value, kSm2FieldBytes);
    return true;
}

}  // namespace pj::gcrypt
