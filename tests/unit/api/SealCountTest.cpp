// GetSealCount over a scripted operator: the platform gate, the count and the stored value.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "token/AcceptedPlatforms.h"
#include "api/KeyCalls.h"
#include "support/ScriptedKey.h"

namespace pj::api {
namespace {

using pj::testing::ScriptedKey;

// The registry owns the ScriptedKey; key only borrows it, so it is valid as long as registry
// lives. SetUp writes through key straight after building the registry, so the callback must have
// run by the time the constructor returns. The session points at the same object, so a test
// scripts the key and then calls GetSealCount.
struct SealCountFixture : ::testing::Test {
    ScriptedKey* key = nullptr;
    std::unique_ptr<CUsbKeyFactory> registry;
    token::SessionContext session;

    void SetUp() override {
        registry = std::make_unique<CUsbKeyFactory>([this] {
            CUsbKeyFactory::OperatorList list;
            auto scripted = std::make_unique<ScriptedKey>("key", nullptr);
            key = scripted.get();
            list.push_back(std::move(scripted));
            return list;
        });
        session.providerKind = token::kHaiTai;
        session.keyOperator = key;
        key->keyInfoResult = token::kOk;
    }
    // Clears the unit id first so that a shorter name keeps no tail of an earlier one. Seal
    // numbers start at 1: {1, 5} marks slots 0 and 4.
    void IssueTo(const std::string& platform, std::initializer_list<int> sealsInUse) {
        std::memset(key->keyInfo.base.unitId, 0, sizeof(key->keyInfo.base.unitId));
        std::memcpy(key->keyInfo.base.unitId, platform.data(), platform.size() < 40 ? platform.size() : 40);
        for (auto& slot : key->keyInfo.slots) slot.inUse = false;
        for (int n : sealsInUse) key->keyInfo.slots[n - 1].inUse = true;
    }
};

TEST_F(SealCountFixture, CountsSlotsInUseForAnAcceptedPlatformAndStoresTheCount) {
    const std::string accepted = token::TestPlatform();
    IssueTo(accepted, {1, 5});
    EXPECT_EQ(GetSealCount(*registry, session), 2);
    EXPECT_EQ(registry->StoredSealCount(), 2);
    IssueTo(accepted, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(GetSealCount(*registry, session), 10);
    IssueTo(accepted, {});
    EXPECT_EQ(GetSealCount(*registry, session), 0);
    EXPECT_EQ(registry->StoredSealCount(), 0);  // a success with no seal stores 0
}

TEST_F(SealCountFixture, FailuresLeaveTheStoredCountOfTheLastSuccess) {
    IssueTo(token::TestPlatform(), {3});
    ASSERT_EQ(GetSealCount(*registry, session), 1);
    IssueTo(std::string(token::TestPlatform()) + " ", {3, 4});
    EXPECT_EQ(GetSealCount(*registry, session), 0);
    EXPECT_EQ(registry->StoredSealCount(), 1);
    key->keyInfoResult = token::kKeyUnreachable;
    EXPECT_EQ(GetSealCount(*registry, session), 0);
    EXPECT_EQ(registry->StoredSealCount(), 1);
}

TEST_F(SealCountFixture, ABlankUnitIdIsRefused) {
    IssueTo(token::TestPlatform(), {2});
    ASSERT_EQ(GetSealCount(*registry, session), 1);
    IssueTo("", {2, 3});
    EXPECT_EQ(GetSealCount(*registry, session), 0);
    EXPECT_EQ(registry->StoredSealCount(), 1);
}

}  // namespace
}  // namespace pj::api
