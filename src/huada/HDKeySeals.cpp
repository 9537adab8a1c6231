// Seals on Huada keys: each seal has an entry in the key information file and a picture file
// whose number is its seal id, holding the codec's stored form (a plain GIF file is read as it
// is). And the validity check of a seal's dates.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "diag/Trace.h"
#include "huada/HDKeyOperator.h"
#include "huada/SealDates.h"
#include "token/KeyInfo.h"
#include "token/ResultCodes.h"

namespace pj::huada {

using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

namespace {

// Offsets count from the start of the key information file: the entry's start plus the field's
// place within it. The same value therefore serves as a file offset for ReadContent and as an
// index into a KeyInfoImage, as WriteSealTime uses it.
std::uint32_t SealNameAt(int sealId) {
    return static_cast<std::uint32_t>(token::SealEntryOffset(sealId) + token::kEntrySealNameAt);
}
std::uint32_t SealTimeAt(int sealId) {
    return static_cast<std::uint32_t>(token::SealEntryOffset(sealId) + token::kEntrySealTimeAt);
}
std::uint32_t LastTimeAt(int sealId) {
    return static_cast<std::uint32_t>(token::SealEntryOffset(sealId) + token::kEntryLastTimeAt);
}

// Only the three signature bytes are compared. A file shorter than that, even an empty one, counts
// as not a GIF and goes to the codec.
bool IsGif(const std::vector<unsigned char>& file) {
    return file.size() >= 3 && std::memcmp(file.data(), "GIF", 3) == 0;
}

void TraceNoSpace(std::uint32_t freeSpace, std::uint32_t pictureLength) {
    diag::TraceFormat(200, "WriteSealData 设备剩余空间不足，FreeSize=%u,SealDataSize=%u", freeSpace, pictureLength);
}

}  // namespace

// ---- entry fields ---------------------------------------------------------------------------------

int CHDKeyOperator::ReadSealNum(int* count) {
    // The count is zeroed before the key is read, so a failed read leaves 0 and not an old value.
    // The number comes from the inUse marks of the parsed slots; no picture file is looked at.
    if (count == nullptr) return kBadArgument;
    *count = 0;
    token::KeyInfoRecord record{};
    if (const int result = ReadKeyInfo(&record); result != kOk) {
        diag::Trace("ReadSealNum 操作失败");
        return result;
    }
    *count = static_cast<int>(std::count_if(std::begin(record.slots), std::end(record.slots),
                                            [](const token::SealSlot& slot) { return slot.inUse; }));
    return kOk;
}

// The buffer must hold kSealNameWidth bytes. This method adds no terminator of its own, so a
// caller that wants a C string supplies a zeroed byte after them.
int CHDKeyOperator::ReadSealName(int sealId, char* name34) {
    if (!token::IsSealId(sealId) || name34 == nullptr) {
        diag::Trace("ReadSeaName 参数错误");
        return kBadArgument;
    }
    const int result = ReadContent(kKeyInfoFileNumber, SealNameAt(sealId), token::kSealNameWidth,
                                   reinterpret_cast<unsigned char*>(name34));
    if (result != kOk) diag::Trace("ReadSealName 设备读取失败");
    return result;
}

int CHDKeyOperator::ReadSealTime(int sealId, char* time20) {
    if (!token::IsSealId(sealId) || time20 == nullptr) {
        diag::Trace("ReadSealTime 参数错误");
        return kBadArgument;
    }
    return ReadContent(kKeyInfoFileNumber, SealTimeAt(sealId), token::kSealTimeWidth,
                       reinterpret_cast<unsigned char*>(time20));
}

int CHDKeyOperator::WriteSealTime(int sealId, const char* time20) {
    // The seal times of 109 and 110 lie beyond the file: refused like any access beyond its end.
    if (!token::IsSealId(sealId) || time20 == nullptr ||
        !token::FieldInImage(SealTimeAt(sealId), token::kSealTimeWidth)) {
        diag::Trace("WriteSealTime 参数错误");
        return kBadArgument;
    }
    token::KeyInfoImage image{};
    if (const int read = ReadKeyInfoForRewrite(image); read != kOk) return read;
    std::memcpy(image.data() + SealTimeAt(sealId), time20, token::kSealTimeWidth);
    const int written = WriteContent(0, token::kKeyInfoFileSize, image.data());
    if (written != kOk) diag::Trace("WriteSealTime 设备写入失败");
    return written;
}

int CHDKeyOperator::ReadLastTime(int sealId, char* time10) {
    if (!token::IsSealId(sealId) || time10 == nullptr) return kBadArgument;
    return ReadContent(kKeyInfoFileNumber, LastTimeAt(sealId), token::kLastTimeWidth,
                       reinterpret_cast<unsigned char*>(time10));
}

// Unlike WriteSealTime, this writes just the field's own bytes in place, and reports every write
// failure as kTokenStepFailed instead of passing the code on.
int CHDKeyOperator::WriteLastTime(int sealId, const char* time10) {
    if (!token::IsSealId(sealId) || time10 == nullptr ||
        !token::FieldInImage(LastTimeAt(sealId), token::kLastTimeWidth)) {
        return kBadArgument;
    }
    const int result =
        WriteContent(LastTimeAt(sealId), token::kLastTimeWidth, reinterpret_cast<const unsigned char*>(time10));
    return result == kOk ? kOk : kTokenStepFailed;
}

int CHDKeyOperator::ReadTimeControl(unsigned char* flag) {
    if (flag == nullptr) return kBadArgument;
    return ReadContent(kKeyInfoFileNumber, token::kTimeControlFlagAt, 1, flag);
}

int CHDKeyOperator::WriteTimeControl(unsigned char flag) { return WriteContent(token::kTimeControlFlagAt, 1, &flag); }

// Keeps the date in memory only; nothing reaches the key until WriteSealData puts it into the
// entry of the next seal. A new call replaces the earlier date.
int CHDKeyOperator::SetStartAndLastTime(const char* date10) {
    if (date10 == nullptr) return kTokenStepFailed;
    std::memset(pendingLastTime_, 0, sizeof(pendingLastTime_));
    // Copying at most one byte less than the zeroed buffer keeps a final NUL, so an overlong text
    // is cut and not run on.
    std::memcpy(pendingLastTime_, date10, strnlen(date10, sizeof(pendingLastTime_) - 1));
    return kOk;
}

// ---- pictures -------------------------------------------------------------------------------------

bool CHDKeyOperator::PictureOf(const std::vector<unsigned char>& file, std::vector<unsigned char>* picture) const {
    if (IsGif(file)) {
        *picture = file;
        return true;
    }
    // The codec is told no size: it decodes into an area of our own, and an answer longer than
    // the area is not believed.
    std::vector<unsigned char> area(token::DecodedPictureArea(file.size()), 0);
    std::uint32_t decoded = 0;
    // A non-zero answer from the codec means failure. The output is assigned only after both
    // checks pass, so on false the caller's picture is unchanged.
    if (codec_->StrToGif(file.data(), static_cast<std::uint32_t>(file.size()), area.data(), &decoded) != 0 ||
        decoded > area.size()) {
        return false;
    }
    area.resize(decoded);
    *picture = std::move(area);
    return true;
}

// The caller gets size from GetFileSize first. A read that delivers less shortens the vector: 5000
// announced and 4200 read leaves 4200 bytes, so the codec isn't fed the zero filling as data.
int CHDKeyOperator::ReadPictureFile(int sealId, std::uint32_t size, std::vector<unsigned char>* file) {
    file->assign(size, 0);
    std::uint32_t read = 0;
    if (ReadContent(sealId, 0, size, file->data(), &read) != kOk) return kTokenStepFailed;
    // What the read delivered is the file, not the size it announced.
    file->resize(read);
    return kOk;
}

// Works in two calls: with null data it stores the picture's length, with a buffer it delivers the
// picture. Each call reads the file from the key afresh, and nothing is kept between them.
int CHDKeyOperator::ReadSealData(int sealId, unsigned char* data, std::uint32_t* length) {
    diag::Trace("CHDKeyOperator::ReadSealData--------------1");
    // With a buffer, length carries its capacity on entry, so 0 is refused. With null data the
    // incoming value is ignored.
    if (!token::IsSealId(sealId) || length == nullptr || (data != nullptr && *length == 0)) {
        diag::Trace("ReadSealData 参数错误");
        return kBadArgument;
    }
    std::vector<unsigned char> file;
    std::vector<unsigned char> picture;
    if (data == nullptr) {
        diag::Trace("CHDKeyOperator::ReadSealData--------------1.1");
        std::uint32_t size = 0;
        if (GetFileSize(sealId, &size) != kOk) return kTokenStepFailed;
        diag::Trace("CHDKeyOperator::ReadSealData--------------1.2");
        if (ReadPictureFile(sealId, size, &file) != kOk) return kTokenStepFailed;
        if (IsGif(file)) {
            diag::Trace("CHDKeyOperator::ReadSealData--------------1.3");
            *length = static_cast<std::uint32_t>(file.size());
            return kOk;
        }
        diag::Trace("CHDKeyOperator::ReadSealData--------------1.5");
        // The stored size doesn't tell the decoded size, so even a length query has to run the
        // whole decoding.
        if (!PictureOf(file, &picture)) return kTokenStepFailed;
        *length = static_cast<std::uint32_t>(picture.size());
        diag::Trace("CHDKeyOperator::ReadSealData--------------1.6");
        return kOk;
    }

    diag::Trace("CHDKeyOperator::ReadSealData--------------2");
    std::uint32_t size = 0;
    if (GetFileSize(sealId, &size) != kOk) return kTokenStepFailed;
    diag::Trace("CHDKeyOperator::ReadSealData--------------2.1");
    if (ReadPictureFile(sealId, size, &file) != kOk) return kTokenStepFailed;
    if (IsGif(file)) {
        diag::Trace("CHDKeyOperator::ReadSealData--------------2.2");
        picture = std::move(file);
    } else {
        diag::Trace("CHDKeyOperator::ReadSealData--------------2.3");
        if (!PictureOf(file, &picture)) {
            diag::Trace("CHDKeyOperator::ReadSealData--------------2.4");
            return kTokenStepFailed;
        }
    }
    // Never past what the caller said its buffer holds: too small fails with the size needed.
    const std::uint32_t capacity = *length;
    // For a 3000-byte picture and a capacity of 2000, length becomes 3000, the call fails and data
    // stays untouched. A capacity of exactly 3000 is enough.
    if (picture.size() > capacity) {
        *length = static_cast<std::uint32_t>(picture.size());
        return kTokenStepFailed;
    }
    std::memcpy(data, picture.data(), picture.size());
    *length = static_cast<std::uint32_t>(picture.size());
    return kOk;
}

int CHDKeyOperator::WriteSealData(const char* name35, const char* time20, const unsigned char* picture,
                                  std::uint32_t pictureLength) {
    if (name35 == nullptr || time20 == nullptr || (picture == nullptr && pictureLength != 0)) return kBadArgument;

    std::uint32_t freeSpace = 0;
    if (const int result = GetFreeSize(&freeSpace); result != kOk) {
        diag::Trace("WriteSealData 设备获取剩余空间失败");
        return result;
    }
    if (pictureLength > freeSpace) {
        TraceNoSpace(freeSpace, pictureLength);
        return token::kNoFreeSpace;
    }

    // The slot and the name check decide what is written where: read as a rewrite's read is, so
    // a read that delivered nothing cannot make a used slot look free.
    token::KeyInfoRecord record{};
    token::KeyInfoImage image{};
    if (const int result = ReadKeyInfoForRewrite(image); result != kOk) {
        diag::Trace("WriteSealData 设备读取失败");
        return result;
    }
    token::ParseKeyInfo(image, &record);
    char name[token::kSealNameWidth + 1] = {};
    std::memcpy(name, name35, strnlen(name35, token::kSealNameWidth));
    // A name is refused when any seal in use carries it, wherever the free slots lie: a client
    // choosing a seal by its name must find exactly one.
    for (const token::SealSlot& slot : record.slots) {
        if (slot.inUse && std::strcmp(slot.sealName, name) == 0) return token::kSealNameExists;
    }
    int sealId = 0;
    for (int id = token::kFirstSealId; id <= token::kLastWritableSealId; ++id) {
        if (!record.slots[id - token::kFirstSealId].inUse) {
            sealId = id;
            break;
        }
    }
    if (sealId == 0) {
        diag::Trace("WriteSealData 读取的签章ID超出范围");
        return kBadArgument;
    }

    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("WriteSealData 设备打开失败");
        return kKeyUnreachable;
    }
    // The stored form is sized by the codec's own size query, then converted into exactly that.
    std::uint32_t storedSize = 0;
    std::vector<unsigned char> stored;
    bool encoded = codec_->GifToStr(picture, pictureLength, nullptr, &storedSize) == 0 && storedSize != 0 &&
                   storedSize <= kMaxFileSize;
    if (encoded) {
        stored.assign(storedSize, 0);
        std::uint32_t converted = 0;
        encoded = codec_->GifToStr(picture, pictureLength, stored.data(), &converted) == 0 && converted != 0 &&
                  converted <= storedSize;
        if (encoded) stored.resize(converted);
    }
    if (!encoded) {
        scope.Close();
        diag::Trace("WriteSealData 设备加密失败");
        return kTokenStepFailed;
    }
    if (stored.size() > freeSpace) {
        TraceNoSpace(freeSpace, pictureLength);
        return token::kNoFreeSpace;
    }

    const HSFunctionTable& fn = driver_->Functions();
    // A picture file left in a free slot by an earlier write that failed after creating it goes
    // first, so the slot never stays unusable for a driver that will not create an existing file.
    std::uint32_t leftover = 0;
    const bool hasLeftover = fn.HSReadFile != nullptr && fn.HSReadFile(device_, sealId, nullptr, &leftover) == 0;
    const bool cleared = !hasLeftover || (fn.HSDeleteFile != nullptr && fn.HSDeleteFile(device_, sealId) == 0);
    if (!cleared || driver_->CreateFile(device_, sealId, static_cast<std::uint32_t>(stored.size())) != 0) {
        scope.Close();
        diag::Trace("WriteSealData 设备创建文件失败");
        return kTokenStepFailed;
    }
    const std::int32_t written =
        driver_->WriteFile(device_, sealId, stored.data(), static_cast<std::uint32_t>(stored.size()));
    // A picture file without its entry belongs to no seal: it goes again on every failure below.
    if (written != 0 && fn.HSDeleteFile != nullptr) fn.HSDeleteFile(device_, sealId);
    scope.Close();
    if (written != 0) {
        diag::Trace("WriteSealData 设备写入签章数据失败");
        return kTokenStepFailed;
    }

    token::SealSlot slot{};
    slot.sealId = sealId;
    slot.inUse = true;
    std::memcpy(slot.sealName, name, sizeof(slot.sealName));
    std::memcpy(slot.sealTime, time20, strnlen(time20, token::kSealTimeWidth));
    std::memcpy(slot.lastTime, pendingLastTime_, sizeof(slot.lastTime));
    std::memset(pendingLastTime_, 0, sizeof(pendingLastTime_));
    if (const int result = WriteSealInfo(sealId, slot); result != kOk) {
        diag::Trace("WriteSealData 设备写入签章索引失败");
        DeleteFile(sealId);
        return result;
    }
    return kOk;
}

int CHDKeyOperator::DelSealData(int sealId) {
    if (!token::IsSealId(sealId)) {
        diag::Trace("DelSealData 参数错误");
        return kBadArgument;
    }
    // The entry goes first: a seal is never counted whose picture is gone. A file the delete
    // leaves behind belongs to no seal and is cleared by the next WriteSealData for the slot.
    token::SealSlot freed{};
    freed.sealId = sealId;
    if (const int result = WriteSealInfo(sealId, freed); result != kOk) {
        diag::Trace("DelSealData 设备写入签章索引失败");
        return result;
    }
    if (const int deleted = DeleteFile(sealId); deleted != kOk) {
        diag::Trace("DelSealData 设备删除文件失败");
        return deleted;
    }
    return kOk;
}

// ---- validity -------------------------------------------------------------------------------------

int CHDKeyOperator::CheckSealValidity(int sealId) {
    if (!token::IsSealId(sealId)) {
        diag::Trace("ReadSealData 读取时间失败");
        return kTokenStepFailed;
    }
    unsigned char timeControl[2] = {};
    // Without the flag the key's rule is unknown: no answer is better than the wrong check.
    if (ReadTimeControl(timeControl) != kOk) {
        diag::Trace("ReadSealData 读取时间失败");
        return kTokenStepFailed;
    }
    const std::string now = LocalTimeText(clock_());

    if (timeControl[0] == token::kFlagSet) {
        token::KeyInfoImage image{};
        if (ReadContent(kKeyInfoFileNumber, 0, token::kKeyInfoFileSize, image.data()) != kOk) {
            diag::Trace("ReadSealData 读取时间失败");
            return kTokenStepFailed;
        }
        // Through the shared parse, so the entries that reach past the file read as zero there.
        token::KeyInfoRecord record{};
        token::ParseKeyInfo(image, &record);
        const token::SealSlot& slot = record.slots[sealId - token::kFirstSealId];
        const std::string last = NormaliseSealDate(slot.lastTime, token::kLastTimeWidth);
        const std::string expiry = NormaliseSealDate(slot.sealTime, token::kSealTimeWidth);
        // A seal without a last-use date gives an empty text, which sorts before any real expiry
        // and passes. If the expiry is empty too, the texts are equal and the seal counts as
        // expired.
        if (CompareDates(last, expiry) >= 0) {
            diag::Trace("最后一次盖章时间比签章到期时间大");
            return token::kSealDateExpired;
        }
        // The expiry day itself is already too late: "2026-01-05" against "2026-01-05 09:00:00"
        // compares equal over ten characters, so 2026-01-04 is the last valid day.
        if (CompareDates(expiry, now) <= 0) {
            diag::Trace("ReadSealData 签章到期时间比当前时间小");
            return token::kSealExpiredUnderTimeControl;
        }
        // A last use later than today means the clock now reads earlier than when the seal was
        // used. A use on the same day compares equal and passes.
        if (CompareDates(last, now) > 0) {
            diag::Trace("ReadSealData 您的系统时间设置有问题");
            return token::kSealLastUseAfterToday;
        }
        return token::kSealValidUnderTimeControl;
    }

    // The extra zeroed byte terminates a time that fills its whole field, since ReadSealTime adds
    // no NUL. Last use plays no part under this rule.
    char sealTime[token::kSealTimeWidth + 1] = {};
    if (ReadSealTime(sealId, sealTime) != kOk) {
        diag::Trace("ReadSealData 读签章到期时间失败");
        return kTokenStepFailed;
    }
    const std::string expiry = NormaliseSealDate(sealTime, token::kSealTimeWidth);
    if (CompareDates(expiry, now) <= 0) {
        diag::Trace("ReadSealData 签章到期时间比当前时间小");
        return token::kSealDateExpired;
    }
    return kOk;
}

}  // namespace pj::huada
