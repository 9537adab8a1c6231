// Key blobs and the container checks shared by the container and signing entries.
#pragma once

#include "crypto/Bytes.h"
#include "driver/Objects.h"
#include "skf/SkfTypes.h"
#include "store/Store.h"

namespace softkey::driver {

constexpr pj::skf::ULONG kSgdRsa = 0x00010000;

// The container must still be in the store (and its device present).
pj::skf::ULONG LoadContainer(const ContainerObj& con, store::ContainerRecord& rec);

bool PublicKeyBlob(const store::PublicKey& key, Bytes& blob);

// Read back from a caller's blob; false for a bit length the soft key does not handle or an
// ECC coordinate that does not fit 32 bytes.
bool RsaFromBlob(const pj::skf::RSAPUBLICKEYBLOB& blob, Bytes& n, Bytes& e);
bool Sm2FromBlob(const pj::skf::ECCPUBLICKEYBLOB& blob, Bytes& x, Bytes& y);

}  // namespace softkey::driver
