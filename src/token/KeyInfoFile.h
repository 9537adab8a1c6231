// The read-modify-write sequences over the key information file, the same for every key family.
// A family supplies the file access for file 1 (its connection and application already open);
// these functions decide what is read, patched and written back, always the whole 1024 bytes.
#pragma once

#include "token/KeyInfo.h"
#include "token/KeyRecords.h"

namespace pj::token {

// File 1 of one key, read and written whole. Results are the codes of token/ResultCodes.h.
class IKeyInfoStorage {
public:
    virtual int ReadImage(KeyInfoImage& image) = 0;
    // The read of a read-modify-write: as ReadImage, but it succeeds only when the read
    // demonstrably delivered the whole file (token/RewriteRead.h), since all of it goes back.
    virtual int ReadImageForRewrite(KeyInfoImage& image) = 0;
    virtual int WriteImage(const KeyInfoImage& image) = 0;

protected:
    ~IKeyInfoStorage() = default;
};

// Read the file into a zeroed image and parse it. A failing read returns its code and leaves the
// record untouched; a null record is refused with kBadArgument before any read.
int ReadKeyInfo(IKeyInfoStorage& storage, KeyInfoRecord* record);
int ReadKeyBaseInfo(IKeyInfoStorage& storage, KeyBaseInfo* info);

// Read the whole file (ReadImageForRewrite), patch, write it whole back and return the write's
// code. A failing read returns its code and nothing is written.
// WriteKeyInfo stores the key-level fields and the reserved value; the seal entries of the record
// are not written (the entries change one at a time, through WriteSealEntry).
int WriteKeyInfo(IKeyInfoStorage& storage, const KeyInfoRecord& record);
// As WriteKeyInfo, but bytes 6..9 (reserved value) keep what the key held.
int WriteKeyBaseInfo(IKeyInfoStorage& storage, const KeyBaseInfo& info);
// One seal entry (see PatchSealEntry). A seal id outside 101..110 returns kBadArgument before any
// read.
int WriteSealEntry(IKeyInfoStorage& storage, int sealId, const SealSlot& slot);

}  // namespace pj::token
