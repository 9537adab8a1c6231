#include "token/KeyInfoFile.h"

#include "token/ResultCodes.h"

namespace pj::token {

namespace {

// Every writer: the whole image is read first so that bytes this code does not own (unused
// fields, other entries) go back to the key exactly as they were.
template <typename Patch>
int RewriteImage(IKeyInfoStorage& storage, Patch patch) {
    KeyInfoImage image{};
    if (const int read = storage.ReadImageForRewrite(image); read != kOk) return read;
    patch(image);
    return storage.WriteImage(image);
}

}  // namespace

int ReadKeyInfo(IKeyInfoStorage& storage, KeyInfoRecord* record) {
    if (record == nullptr) return kBadArgument;
    KeyInfoImage image{};
    if (const int read = storage.ReadImage(image); read != kOk) return read;
    ParseKeyInfo(image, record);
    return kOk;
}

int ReadKeyBaseInfo(IKeyInfoStorage& storage, KeyBaseInfo* info) {
    if (info == nullptr) return kBadArgument;
    KeyInfoImage image{};
    if (const int read = storage.ReadImage(image); read != kOk) return read;
    ParseKeyBaseInfo(image, info);
    return kOk;
}

int WriteKeyInfo(IKeyInfoStorage& storage, const KeyInfoRecord& record) {
    return RewriteImage(storage, [&](KeyInfoImage& image) { PatchKeyBase(image, record.base, true); });
}

int WriteKeyBaseInfo(IKeyInfoStorage& storage, const KeyBaseInfo& info) {
    return RewriteImage(storage, [&](KeyInfoImage& image) { PatchKeyBase(image, info, false); });
}

int WriteSealEntry(IKeyInfoStorage& storage, int sealId, const SealSlot& slot) {
    if (!IsSealId(sealId)) return kBadArgument;
    return RewriteImage(storage, [&](KeyInfoImage& image) { PatchSealEntry(image, sealId, slot); });
}

}  // namespace pj::token
