// Shared pieces of the key information tests: an in-memory file 1 and record builders.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "token/KeyInfoFile.h"
#include "token/ResultCodes.h"

namespace pj::testing {

// File 1 held in memory. It can be told to fail either step, counts the calls, and notes whether
// every read was handed a zeroed image.
class MemoryKeyInfoStorage final : public token::IKeyInfoStorage {
public:
    token::KeyInfoImage file{};
    int readResult = token::kOk;
    int writeResult = token::kOk;
    bool readLeavesImage = false;  // a read that succeeds without delivering anything
    int reads = 0;
    int writes = 0;
    bool everyReadGotZeroImage = true;

    int ReadImage(token::KeyInfoImage& image) override {
        ++reads;
        if (std::any_of(image.begin(), image.end(), [](unsigned char b) { return b != 0; }))
            everyReadGotZeroImage = false;
        if (readResult != token::kOk) {
            // A failing driver may have delivered part of the file; none of it may be used.
            std::fill(image.begin(), image.begin() + 512, static_cast<unsigned char>('Y'));
            return readResult;
        }
        if (!readLeavesImage) image = file;
        return token::kOk;
    }

    // Memory delivers what it holds: the demonstrated read of a family is tested with its driver.
    int ReadImageForRewrite(token::KeyInfoImage& image) override { return ReadImage(image); }

    int WriteImage(const token::KeyInfoImage& image) override {
        ++writes;
        if (writeResult != token::kOk) return writeResult;
        file = image;
        return token::kOk;
    }
};

// Bytes that are never zero and differ from their neighbours, so a shifted or clipped copy shows.
inline void FillPattern(token::KeyInfoImage& image, unsigned seed = 0) {
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>((i + seed) % 251 + 1);
}

template <std::size_t N>
void SetText(char (&field)[N], const char* text) {
    // Clipped to the field, always zero-terminated.
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

inline token::SealSlot MakeSlot(int sealId, bool inUse, const char* name, const char* sealTime,
                                const char* lastTime) {
    token::SealSlot slot{};
    slot.sealId = sealId;
    slot.inUse = inUse;
    SetText(slot.sealName, name);
    SetText(slot.sealTime, sealTime);
    SetText(slot.lastTime, lastTime);
    return slot;
}

}  // namespace pj::testing
