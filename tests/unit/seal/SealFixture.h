// A registry over one scripted key that holds seals, with the temporary folder pointed at a
// scratch folder of the test's own and the screen chosen by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "token/AcceptedPlatforms.h"
#include "api/KeyCalls.h"
#include "api/UsbKeyFactory.h"
#include "seal/SealInfo.h"
#include "support/Environment.h"
#include "support/GifBuilder.h"
#include "support/ScriptedKey.h"
#include "support/TestName.h"
#include "support/TraceCapture.h"

namespace pj::seal {

using Bytes = std::vector<unsigned char>;

// Points every temporary-folder variable either build reads at folder, and back on destruction.
class TemporaryFolderAt {
public:
    explicit TemporaryFolderAt(const std::string& folder) {
        for (const char* name : {"TMPDIR", "TMP", "TEMP"}) pj::testing::SetEnvironment(name, folder.c_str());
    }
    ~TemporaryFolderAt() {
        // Null stands for an unset variable. Values from before the constructor are not saved, so
        // they do not come back.
        for (const char* name : {"TMPDIR", "TMP", "TEMP"}) pj::testing::SetEnvironment(name, nullptr);
    }
};

// A missing file and an empty one both give an empty vector; use FileExists to tell them apart.
// Binary mode keeps picture bytes from newline translation.
inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Bytes();
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool FileExists(const std::string& path) { return static_cast<bool>(std::ifstream(path, std::ios::binary)); }

struct SealKeyFixture : ::testing::Test {
    // Not owned: the object belongs to the operator list handed to the registry, so this pointer
    // must not be used once the registry is gone.
    pj::testing::ScriptedKey* key = nullptr;
    std::unique_ptr<api::CUsbKeyFactory> registry;
    token::SessionContext session;
    std::string scratch;
    std::unique_ptr<TemporaryFolderAt> temporaryFolder;

    void SetUp() override {
        scratch = pj::testing::ScratchFolder(pj::testing::CurrentTestName("seal-"));
        temporaryFolder = std::make_unique<TemporaryFolderAt>(scratch);
        // Clears any screen setting inherited from the environment, so each test starts from the
        // default metrics.
        pj::testing::SetEnvironment("PJ_SCREEN", nullptr);
        registry = std::make_unique<api::CUsbKeyFactory>([this] {
            api::CUsbKeyFactory::OperatorList list;
            auto scripted = std::make_unique<pj::testing::ScriptedKey>("key", nullptr);
            // Taken before the move below, which leaves the unique_ptr empty. The lines after the
            // registry's construction use key at once, so they rely on this callback having run by
            // then.
            key = scripted.get();
            list.push_back(std::move(scripted));
            return list;
        });
        session.providerKind = token::kHaiTai;
        session.keyOperator = key;
        key->keyInfoResult = token::kOk;
        // Seal numbers start at 1 and slots at 0: seal 1 is slots[0] with id 101. PutSeal uses the
        // same ids.
        for (int n = 1; n <= token::kSealSlotCount; ++n) key->keyInfo.slots[n - 1].sealId = 100 + n;
        IssueTo(token::TestPlatform());
        SetUserId("ABC|123");
    }
    void TearDown() override {
        pj::testing::SetEnvironment("PJ_SCREEN", nullptr);
        temporaryFolder.reset();
    }

    std::string PictureFile() const { return scratch + "/pic.dat"; }

    void IssueTo(const std::string& platform) {
        // Clearing the whole field first keeps the tail of a longer earlier text from surviving
        // behind a shorter one.
        std::memset(key->keyInfo.base.unitId, 0, sizeof(key->keyInfo.base.unitId));
        std::memcpy(key->keyInfo.base.unitId, platform.data(), platform.size() < 40 ? platform.size() : 40);
    }
    void SetUserId(const std::string& userId) {
        std::memset(key->keyInfo.base.userId, 0, sizeof(key->keyInfo.base.userId));
        // Copies at most 240 bytes; anything longer is cut without an error.
        std::memcpy(key->keyInfo.base.userId, userId.data(), userId.size() < 240 ? userId.size() : 240);
    }
    // Seal number n in use with that name and picture.
    void PutSeal(int n, const std::string& name, const Bytes& picture) {
        // The number must lie between 1 and kSealSlotCount, as nothing checks it here. Seal 2
        // fills slots[1] and stores its picture under 102, the id in the slot.
        token::SealSlot& slot = key->keyInfo.slots[n - 1];
        slot.sealId = 100 + n;
        slot.inUse = true;
        std::memset(slot.sealName, 0, sizeof(slot.sealName));
        std::memcpy(slot.sealName, name.data(), name.size() < 34 ? name.size() : 34);
        key->pictures[100 + n] = picture;
    }
    // Runs GetSealCount as a client would before asking for seals.
    void CountSeals() { ASSERT_GT(api::GetSealCount(*registry, session), 0); }

    bool Info(int sealNumber, int outputKind, unsigned char* output, std::int32_t* length) {
        return GetSealInfo(registry->StoredSealCount(), session, sealNumber, outputKind, output, length);
    }
    // The record of seal n, or an empty vector when the call fails.
    Bytes Record(int sealNumber) {
        // The filler is not zero, so a byte the call fails to write differs from one it sets to
        // zero. Likewise the length starts at -1 and cannot pass for 220 by accident.
        Bytes record(220, 0xEE);
        std::int32_t length = -1;
        if (!Info(sealNumber, 0, record.data(), &length)) return Bytes();
        // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in
        // a function that returns a value.
        EXPECT_EQ(length, 220);
        return record;
    }
};

// Reads four bytes, lowest first: EB 09 00 00 gives 235 + 9 * 256 = 2539. The caller must make
// sure that offset + 4 bytes exist, so check the size of a Record result first, since a failed one
// is empty.
inline std::int32_t IntegerAt(const Bytes& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    // Widened to unsigned before the shift, since a byte of 0x80 or more shifted by 24 does not
    // fit a signed int.
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

}  // namespace pj::seal
