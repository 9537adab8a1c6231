// The careful reads of the exports' variable-length outputs, shared by every client command:
// the length first, then the bytes, each checked before anything is kept.
#pragma once

#include <cstdint>
#include <vector>

#include "Product.h"

namespace sealkey {

// No output the library reports is larger than this; a larger length is a fault.
constexpr std::int32_t kMaxOutput = 16 * 1024 * 1024;

// One GetSealInfo output (kSealRecordOutput or kSealPictureOutput) of seal number.
bool ReadSealOutput(const ClientSession& session, std::int32_t number, std::int32_t kind,
                    std::vector<std::uint8_t>& out);

// GetSignCert's certificate of the session handle.
bool ReadSignCert(const ProductLibrary& library, void* handle, std::vector<std::uint8_t>& cert);

}  // namespace sealkey
