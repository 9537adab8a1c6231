// Seal storage on SKF keys: each seal has an entry in the key information file and a picture
// file of its own, kept in the codec's stored form (a plain GIF file is read as it is).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "diag/Trace.h"
#include "skf/GMKeyOperator.h"
#include "token/KeyInfo.h"
#include "token/ResultCodes.h"

namespace pj::skf {

using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

namespace {

using token::kLastWritableSealId;
// The fixed answer to a call without a buffer; it is not the size of a particular picture.
constexpr std::uint32_t kPictureSizeQuery = token::kSealPictureSizeQuery;
// Picture files larger than this are not seal pictures.
constexpr std::uint32_t kMaxPictureFile = 16u << 20;

// Turns a seal id into an index of KeyInfoRecord::slots, kFirstSealId giving 0. It checks no
// range, so the id must already be known to be valid.
int SlotIndex(int sealId) { return sealId - token::kFirstSealId; }

}  // namespace

// Counts the entries marked in use in the key information file; picture files are not looked at.
// When the read fails, *count is left at 0.
int CGMKeyOperator::ReadSealNum(int* count) {
    if (count == nullptr) return kBadArgument;
    *count = 0;
    token::KeyInfoRecord record{};
    const int result = ReadKeyInfo(&record);
    if (result != kOk) return result;
    *count = static_cast<int>(std::count_if(std::begin(record.slots), std::end(record.slots),
                                            [](const token::SealSlot& slot) { return slot.inUse; }));
    sink_("GMKeyOperator...ReadSealNum...3:%d", *count);
    return kOk;
}

// Reads the name field straight from the seal's entry, so name34 must have room for kSealNameWidth
// bytes. The trace prints at most 34 characters and so does not depend on a terminator.
int CGMKeyOperator::ReadSealName(int sealId, char* name34) {
    if (!token::IsSealId(sealId) || name34 == nullptr) return kBadArgument;
    const int result = ReadField("ReadSealName", token::SealEntryOffset(sealId) + token::kEntrySealNameAt,
                                 token::kSealNameWidth, reinterpret_cast<unsigned char*>(name34));
    sink_("GMKeyOperator...ReadSealName...5:%d,%d,%.34s", result, sealId, result == kOk ? name34 : "");
    return result;
}

int CGMKeyOperator::ReadSealTime(int sealId, char* time20) {
    if (!token::IsSealId(sealId) || time20 == nullptr) return kBadArgument;
    const int result = ReadField("ReadSealTime", token::SealEntryOffset(sealId) + token::kEntrySealTimeAt,
                                 token::kSealTimeWidth, reinterpret_cast<unsigned char*>(time20));
    sink_("GMKeyOperator...ReadSealTime...5:%d,%d,%.20s", result, sealId, result == kOk ? time20 : "");
    return result;
}

int CGMKeyOperator::WriteSealTime(int sealId, const char* time20) {
    sink_("GMKeyOperator...WriteSealTime...1:%d", sealId);
    if (!token::IsSealId(sealId) || time20 == nullptr) return kBadArgument;
    SessionScope scope(*this);
    if (scope.Connect() != kOk) return kKeyUnreachable;
    if (scope.Open() != kOk) return kTokenStepFailed;
    token::KeyInfoImage image{};
    if (const int read = ReadKeyInfoForRewrite(image); read != kOk) return read;
    const std::uint32_t at = token::SealEntryOffset(sealId) + token::kEntrySealTimeAt;
    if (at + token::kSealTimeWidth > image.size()) return kTokenStepFailed;  // outside the file
    std::memcpy(image.data() + at, time20, token::kSealTimeWidth);
    return WriteContent(token::kKeyInfoFileSize, 1, 0, image.data());
}

// This flag sits at a fixed offset of the key information file and applies to the key as a whole,
// which is why no seal id is taken.
int CGMKeyOperator::ReadTimeControl(unsigned char* flag) {
    if (flag == nullptr) return kBadArgument;
    return ReadField("ReadTimeControl", token::kTimeControlFlagAt, 1, flag);
}

int CGMKeyOperator::WriteTimeControl(unsigned char flag) {
    return WriteField("WriteTimeControl", token::kTimeControlFlagAt, 1, &flag);
}

int CGMKeyOperator::ReadLastTime(int sealId, char* time10) {
    if (!token::IsSealId(sealId) || time10 == nullptr) return kBadArgument;
    return ReadField("ReadLastTime", token::SealEntryOffset(sealId) + token::kEntryLastTimeAt, token::kLastTimeWidth,
                     reinterpret_cast<unsigned char*>(time10));
}

// A failure of the field write, whatever its code, is reported as kTokenStepFailed; only a bad
// argument has a code of its own.
int CGMKeyOperator::WriteLastTime(int sealId, const char* time10) {
    if (!token::IsSealId(sealId) || time10 == nullptr) return kBadArgument;
    const int result = WriteField("WriteLastTime", token::SealEntryOffset(sealId) + token::kEntryLastTimeAt,
                                  token::kLastTimeWidth, reinterpret_cast<const unsigned char*>(time10));
    return result == kOk ? kOk : kTokenStepFailed;
}

// Does not touch the key. The date waits in pendingLastTime_ until the next WriteSealData puts it
// into the new seal's entry, so this has to be called before that write. A null date gives
// kTokenStepFailed here, not kBadArgument.
int CGMKeyOperator::SetStartAndLastTime(const char* date10) {
    sink_("CGMKeyOperator...SetStartAndLastTime...1");
    if (date10 == nullptr) return kTokenStepFailed;
    std::memset(pendingLastTime_, 0, sizeof(pendingLastTime_));
    // Copies at most 10 of the 11 bytes; the last one stays zero from the memset and ends the
    // text.
    std::strncpy(pendingLastTime_, date10, sizeof(pendingLastTime_) - 1);
    sink_("CGMKeyOperator...SetStartAndLastTime...2:%s", pendingLastTime_);
    return kOk;
}

int CGMKeyOperator::ReadSealData(int sealId, unsigned char* data, std::uint32_t* length) {
    const char* path = driverPath_.c_str();
    sink_("CGMKeyOperator...ReadSealData...%s...1", path);
    if (!token::IsSealId(sealId) || length == nullptr) return kBadArgument;
    if (data != nullptr && *length == 0) return kBadArgument;
    sink_("CGMKeyOperator...ReadSealData...%s...2", path);
    if (data == nullptr) {
        *length = kPictureSizeQuery;
        return kOk;
    }
    const std::uint32_t capacity = *length;
    SessionScope scope(*this);
    token::SealPicture picture;
    if (const int read = ReadPicture(sealId, scope, &picture); read != kOk) return read;
    *length = picture.length;
    if (picture.length > capacity) return kTokenStepFailed;  // the length tells the size needed
    std::memcpy(data, picture.bytes.get(), picture.length);
    sink_("CGMKeyOperator...ReadSealData...%s...7.5", path);
    return kOk;
}

// The size query answers a fixed size, so a caller without a buffer of its own is handed the
// picture in the area its file's size decided: one read, however large the picture.
int CGMKeyOperator::ReadSealPicture(int sealId, std::uint32_t /*sizeHint*/, token::SealPicture* picture) {
    const char* path = driverPath_.c_str();
    sink_("CGMKeyOperator...ReadSealData...%s...1", path);
    if (!token::IsSealId(sealId) || picture == nullptr) return kBadArgument;
    sink_("CGMKeyOperator...ReadSealData...%s...2", path);
    SessionScope scope(*this);
    token::SealPicture read;
    if (const int result = ReadPicture(sealId, scope, &read); result != kOk) return result;
    *picture = std::move(read);
    sink_("CGMKeyOperator...ReadSealData...%s...7.5", path);
    return kOk;
}

int CGMKeyOperator::ReadPicture(int sealId, SessionScope& scope, token::SealPicture* picture) {
    const char* path = driverPath_.c_str();
    sink_("CGMKeyOperator...ReadSealData...%s...3", path);
    if (scope.Connect() != kOk) return kKeyUnreachable;
    sink_("CGMKeyOperator...ReadSealData...%s...4", path);
    if (scope.Open() != kOk) return kTokenStepFailed;
    sink_("CGMKeyOperator...ReadSealData...%s...7", path);

    std::uint32_t fileSize = 0;
    if (GetFileSize(sealId, &fileSize) != kOk || fileSize == 0 || fileSize > kMaxPictureFile) {
        return kTokenStepFailed;
    }
    sink_("CGMKeyOperator...ReadSealData...%s...7.1:%d", path, static_cast<int>(fileSize));
    // Zeroed: what a read reports it delivered is all that counts, never what the area held.
    std::unique_ptr<unsigned char[]> file(new unsigned char[fileSize]());
    // A picture read short is not a picture: the read goes on from where the driver stopped
    // until the size the file information gives, and fails when a read brings nothing.
    std::uint32_t fileRead = 0;
    while (fileRead < fileSize) {
        std::uint32_t got = 0;
        if (ReadContent(sealId, fileRead, fileSize - fileRead, file.get() + fileRead, &got) != kOk || got == 0) {
            return kTokenStepFailed;
        }
        fileRead += got;
    }
    sink_("CGMKeyOperator...ReadSealData...%s...7.2:%d", path, static_cast<int>(fileRead));

    if (fileSize >= 3 && std::memcmp(file.get(), "GIF", 3) == 0) {
        sink_("CGMKeyOperator...ReadSealData...%s...7.3", path);
        picture->bytes = std::move(file);
        picture->length = fileSize;
        return kOk;
    }
    sink_("CGMKeyOperator...ReadSealData...7.4");
    // The codec is given an area of our own, never the caller's buffer: it is told no size.
    // The area is not zeroed (at least 20480 bytes for any picture): only the length the
    // codec reports is used.
    const std::size_t area = token::DecodedPictureArea(fileSize);
    std::unique_ptr<unsigned char[]> decoded(new unsigned char[area]);
    std::uint32_t gifLength = static_cast<std::uint32_t>(area);
    if (codec_->StrToGif(file.get(), fileSize, decoded.get(), &gifLength) != 0 || gifLength > area) {
        sink_("CGMKeyOperator...ReadSealData...%s...7.4.1", path);
        return kTokenStepFailed;
    }
    sink_("CGMKeyOperator...ReadSealData...%s...7.4.2:%d", path, static_cast<int>(gifLength));
    picture->bytes = std::move(decoded);
    picture->length = gifLength;
    return kOk;
}

int CGMKeyOperator::WriteSealData(const char* name35, const char* time20, const unsigned char* picture,
                                  std::uint32_t pictureLength) {
    const char* path = driverPath_.c_str();
    sink_("CGMKeyOperator...WriteSealData...%s...1", path);
    if (name35 == nullptr || time20 == nullptr || (picture == nullptr && pictureLength != 0)) return kBadArgument;
    SessionScope scope(*this);
    if (scope.Connect() != kOk) return kKeyUnreachable;
    if (scope.Open() != kOk) return kTokenStepFailed;

    sink_("CGMKeyOperator...WriteSealData...%s...2", path);
    std::uint32_t freeSpace = 0;
    if (const int result = GetFreeSize(&freeSpace); result != kOk) return result;
    sink_("CGMKeyOperator...WriteSealData...%s...3", path);
    if (pictureLength > freeSpace) {
        diag::TraceFormat(512, "WriteSealData 设备剩余空间不足，FreeSize=%u,SealDataSize=%u", freeSpace,
                          pictureLength);
        return token::kNoFreeSpace;
    }

    sink_("CGMKeyOperator...WriteSealData...%s...4", path);
    // The slot and the name check decide what is written where: read as a rewrite's read is, so
    // a read that delivered nothing cannot make a used slot look free.
    token::KeyInfoRecord record{};
    {
        token::KeyInfoImage image{};
        if (const int result = ReadKeyInfoForRewrite(image); result != kOk) return result;
        token::ParseKeyInfo(image, &record);
    }

    char name[35] = {};
    std::memcpy(name, name35, strnlen(name35, 34));
    sink_("CGMKeyOperator...WriteSealData...%s...5", path);
    for (const token::SealSlot& slot : record.slots) {
        if (std::strncmp(slot.sealName, name, 34) == 0) return token::kSealNameExists;
    }
    sink_("CGMKeyOperator...WriteSealData...%s...6", path);
    int sealId = 0;
    for (int id = token::kFirstSealId; id <= kLastWritableSealId; ++id) {
        if (!record.slots[SlotIndex(id)].inUse) {
            sealId = id;
            break;
        }
    }
    if (sealId == 0) return kBadArgument;  // every slot the file can hold is in use

    sink_("CGMKeyOperator...WriteSealData...%s...7", path);
    std::uint32_t storedLength = 0;
    if (codec_->GifToStr(picture, pictureLength, nullptr, &storedLength) != 0 || storedLength == 0 ||
        storedLength > kMaxPictureFile) {
        return kTokenStepFailed;
    }
    std::vector<unsigned char> stored(storedLength, 0);
    std::uint32_t converted = storedLength;
    if (codec_->GifToStr(picture, pictureLength, stored.data(), &converted) != 0 || converted > storedLength) {
        return kTokenStepFailed;
    }
    stored.resize(converted);
    if (stored.size() > freeSpace) {
        sink_("CGMKeyOperator...WriteSealData...%s...10.1:%d,%d", path, static_cast<int>(stored.size()),
              static_cast<int>(freeSpace));
        return token::kNoFreeSpace;
    }

    sink_("CGMKeyOperator...WriteSealData...%s...11", path);
    // A picture file left in the free slot by an earlier write that failed after writing it goes
    // first: written over, a file keeps its size, so a larger picture would not fit and a
    // smaller one would be read with the old one's tail.
    if (const int cleared = DeleteFile(sealId); cleared != kOk) return cleared;
    if (WriteContent(static_cast<std::uint32_t>(stored.size()), sealId, 0, stored.data()) != kOk) {
        DeleteFile(sealId);
        return kTokenStepFailed;
    }

    token::SealSlot slot{};
    slot.sealId = sealId;
    slot.inUse = true;
    std::memcpy(slot.sealName, name, sizeof(name));
    std::memcpy(slot.sealTime, time20, strnlen(time20, 20));
    std::memcpy(slot.lastTime, pendingLastTime_, sizeof(slot.lastTime));
    std::memset(pendingLastTime_, 0, sizeof(pendingLastTime_));
    sink_("CGMKeyOperator...WriteSealData...%s...12", path);
    const int written = WriteSealInfo(sealId, slot);
    // Without its entry the picture belongs to no seal: it goes again, so the slot stays free
    // and empty.
    if (written != kOk) DeleteFile(sealId);
    scope.Close();
    if (written != kOk) return written;
    sink_("CGMKeyOperator...WriteSealData...%s...14", path);
    return kOk;
}

int CGMKeyOperator::WritePlainPicture(int sealId, const unsigned char* gif, std::uint32_t length) {
    // The length test comes before the comparison, which reads three bytes of gif.
    if (!token::IsSealId(sealId) || gif == nullptr || length < 3 || length > kMaxPictureFile ||
        std::memcmp(gif, "GIF", 3) != 0) {
        return kBadArgument;
    }
    SessionScope scope(*this);
    int result = scope.ConnectAndOpen();
    // A file written over is not shortened, so the old picture goes first.
    if (result == kOk) result = DeleteFile(sealId);
    // Each step runs only if the one before succeeded. DeleteFile counts a missing file as
    // deleted, so a seal without a picture file gets one here too.
    if (result == kOk) result = WriteContent(length, sealId, 0, gif);
    return result;
}

int CGMKeyOperator::DelSealData(int sealId) {
    const char* path = driverPath_.c_str();
    sink_("CGMKeyOperator...DelSealData...%s...1:%d", path, sealId);
    if (!token::IsSealId(sealId)) return kBadArgument;
    SessionScope scope(*this);
    if (scope.Connect() != kOk) return kKeyUnreachable;
    if (scope.Open() != kOk) return kTokenStepFailed;
    // The entry goes first: a seal is never counted whose picture is gone. A file the delete
    // leaves behind belongs to no seal and is cleared by the next WriteSealData for the slot.
    token::SealSlot freed{};
    freed.sealId = sealId;
    int result = WriteSealInfo(sealId, freed);
    if (result == kOk) result = DeleteFile(sealId);
    scope.Close();
    sink_("CGMKeyOperator...DelSealData...%s...6:%d", path, result);
    return result;
}

}  // namespace pj::skf
