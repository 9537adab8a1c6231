// The exports of the built library, called through pointers as a client calls them: the results
// for a missing or foreign handle, with every output left as it was, and InitialSession with no
// key present.
#include <gtest/gtest.h>

#include <cstring>

#include "integration/ProductLibrary.h"

namespace pj::testing {
namespace {

// Looks up the library's entry points by name and checks how they refuse a call. One
// ProductLibrary is loaded for the whole suite and shared through a static pointer; SetUp stops a
// test before its body if the load failed. ExpectNoHandleResults fills the outputs with known
// patterns, makes each call, then checks for the refusal value and the unchanged pattern. Two
// tests pass it a null handle and the address of a local buffer, and the last covers opening a
// session.
class Exports : public ::testing::Test {
protected:
    static ProductLibrary* library;
    static void SetUpTestSuite() { library = new ProductLibrary(); }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(library->Loaded()); }
};
ProductLibrary* Exports::library = nullptr;

// Every export with a given handle value: results as for no handle, outputs untouched.
void ExpectNoHandleResults(const ProductLibrary& lib, void* handle) {
    // Closing comes first, so the calls below also show that a closed non-handle is still answered
    // as no handle. An ASSERT in here leaves only this helper, not the test that called it.
    for (const char* name : {"CloseSession", "PJ_CloseSession", "ZR_CloseSession"}) {
        auto fn = lib.Get<PFN_CloseSession>(name);
        ASSERT_NE(fn, nullptr) << name;
        fn(handle);
    }
    for (const char* name : {"GetSealCount", "PJ_GetSealCount", "ZR_GetSealCount"}) {
        auto fn = lib.Get<PFN_GetSealCount>(name);
        ASSERT_NE(fn, nullptr) << name;
        EXPECT_EQ(fn(handle), -1) << name;
    }
    for (const char* name : {"GetSealInfo", "PJ_GetSealInfo", "ZR_GetSealInfo"}) {
        auto fn = lib.Get<PFN_GetSealInfo>(name);
        ASSERT_NE(fn, nullptr) << name;
        unsigned char out[16];
        std::memset(out, 0xA5, sizeof(out));
        std::int32_t length = 0x5A5A;
        EXPECT_FALSE(fn(handle, 1, 0, out, &length)) << name;
        EXPECT_EQ(length, 0x5A5A) << name;
        EXPECT_EQ(out[0], 0xA5) << name;
    }
    for (const char* name : {"GetSerial", "PJ_GetSerial", "ZR_GetSerial"}) {
        auto fn = lib.Get<PFN_GetSerial>(name);
        ASSERT_NE(fn, nullptr) << name;
        char out[8] = "keep";
        std::int32_t length = 77;
        EXPECT_FALSE(fn(handle, out, &length)) << name;
        EXPECT_STREQ(out, "keep") << name;
        EXPECT_EQ(length, 77) << name;
    }
    {
        auto fn = lib.Get<PFN_GetSignCert>("GetSignCert");
        ASSERT_NE(fn, nullptr);
        unsigned char out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        // Goes in as the capacity, 8, and must still be 8 afterwards: a refusal for the handle
        // reports no needed size.
        std::uint32_t length = sizeof(out);
        EXPECT_FALSE(fn(handle, out, &length));
        EXPECT_EQ(length, sizeof(out));
        EXPECT_EQ(out[0], 9);
    }
    {
        auto fn = lib.Get<PFN_RawSignData>("RawSignData");
        ASSERT_NE(fn, nullptr);
        const unsigned char data[3] = {1, 2, 3};
        unsigned char out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
        std::uint32_t length = sizeof(out);
        EXPECT_FALSE(fn(handle, data, sizeof(data), out, &length));
        EXPECT_EQ(length, sizeof(out));
        EXPECT_EQ(out[0], 7);
    }
    for (const char* name : {"VerifyUserPin", "PJ_VerifyUserPin", "ZR_VerifyUserPin"}) {
        auto fn = lib.Get<PFN_VerifyUserPin>(name);
        ASSERT_NE(fn, nullptr) << name;
        EXPECT_FALSE(fn(handle, "123456")) << name;
    }
}

TEST_F(Exports, NullHandleGivesEachNullResultAndTouchesNoOutput) { ExpectNoHandleResults(*library, nullptr); }

TEST_F(Exports, AHandleTheLibraryNeverIssuedIsAnsweredAsNoHandle) {
    // Real memory owned by the test, so a small stray write through the handle shows up as a byte
    // other than 0x33.
    unsigned char foreign[64];
    std::memset(foreign, 0x33, sizeof(foreign));
    ExpectNoHandleResults(*library, foreign);
    // Nothing was written through the foreign value.
    for (unsigned char byte : foreign) ASSERT_EQ(byte, 0x33);
}

TEST_F(Exports, InitialSessionWithoutAKeyFailsAndLeavesTheHandleVariable) {
    // Nonzero, so a variable left alone can be told from one cleared to null. It is only compared
    // here, never dereferenced.
    void* const sentinel = reinterpret_cast<void*>(0x5EED);
    for (const char* name : {"InitialSession", "ZR_InitialSession"}) {
        auto fn = library->Get<PFN_InitialSession>(name);
        ASSERT_NE(fn, nullptr) << name;
        void* handle = sentinel;
        EXPECT_FALSE(fn(&handle)) << name;
        EXPECT_EQ(handle, sentinel) << name;
    }
    // Stays out of the loop because it has a pointer type of its own and reports failure as 0.
    auto pj = library->Get<PFN_PJ_InitialSession>("PJ_InitialSession");
    ASSERT_NE(pj, nullptr);
    void* handle = sentinel;
    EXPECT_EQ(pj(&handle), 0);
    EXPECT_EQ(handle, sentinel);
}

}  // namespace
}  // namespace pj::testing
