#include "token/UsbKeyBase.h"

#include "token/ResultCodes.h"
#include "token/SealCodec.h"

namespace pj::token {

namespace {

// A picture that keeps growing while it is read is given up on after this many reads.
constexpr int kPictureReadAttempts = 4;

}  // namespace

int CUsbKeyBase::ReadSealPicture(int sealId, std::uint32_t sizeHint, SealPicture* picture) {
    if (picture == nullptr || sizeHint == 0 || sizeHint > kLargestSealPicture) return kBadArgument;
    // The area is not zeroed: only the length the read reports is used.
    std::uint32_t area = sizeHint;
    int result = kTokenStepFailed;
    for (int attempt = 0; attempt < kPictureReadAttempts; ++attempt) {
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[area]);
        std::uint32_t reported = area;
        result = ReadSealData(sealId, bytes.get(), &reported);
        if (result == kOk) {
            if (reported > area) return kTokenStepFailed;  // more than it was given room for
            picture->bytes = std::move(bytes);
            picture->length = reported;
            return kOk;
        }
        // The size query may answer a fixed size: a read that reports the room it needs is asked
        // again with that much, up to the largest picture read.
        if (reported <= area || reported > kLargestSealPicture) return result;
        area = reported;
    }
    return result;
}

}  // namespace pj::token
