// The real DLL under Wine, called as a client calls it: every entry with a null handle answers
// its own null result, leaves every output argument as it was and removes its own arguments
// from the stack; with no key present every InitialSession fails and leaves the handle alone. A
// bool result is 0 or 1 in the whole of EAX, as a client declaring a 4-byte BOOL reads it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "StdcallProbe.h"
#include "WineTestSupport.h"

namespace {

using pj::wine::Arg;
using pj::wine::ProbeCall;
using pj::wine::ProbeResult;

// Not null, so that an entry which clears the handle is caught as well as one which stores a
// session. It is only compared, never dereferenced.
void* const kHandleSentinel = reinterpret_cast<void*>(0x5EA15EA1u);

// Output arguments filled with values no entry would write.
struct Outputs {
    unsigned char buffer[256];
    char text[64];
    // Not zero, so that resetting the length to 0 on failure also counts as a write.
    std::int32_t length = 0x5A5A5A5A;
    std::uint32_t capacity = 0x00000800;  // capacity in, length out
    // The text fills 12 of the 20 bytes and the rest are zero; the signing calls pass 12 as its
    // length.
    const unsigned char data[20] = {'d', 'a', 't', 'a', ' ', 't', 'o', ' ', 's', 'i', 'g', 'n'};
    const char pin[7] = "123456";

    // Every instance starts with the same contents, so a second, untouched one serves as the
    // expected state after a call.
    Outputs() {
        std::memset(buffer, 0xA5, sizeof(buffer));
        std::memset(text, 0x3C, sizeof(text));
    }
    // Compares member by member, which keeps padding bytes out of the result. The inputs data and
    // pin are included, so a write through those pointers is noticed too.
    bool operator==(const Outputs& other) const {
        return std::memcmp(buffer, other.buffer, sizeof(buffer)) == 0 && std::memcmp(text, other.text, sizeof(text)) == 0 &&
               length == other.length && capacity == other.capacity &&
               std::memcmp(data, other.data, sizeof(data)) == 0 && std::memcmp(pin, other.pin, sizeof(pin)) == 0;
    }
};

// Also decides how much of EAX is checked: none of it for Nothing, all 32 bits for MinusOne, the
// low byte alone for False.
enum class NullResult { Nothing, MinusOne, False };

struct Row {
    std::string entry;
    NullResult result;
    std::function<std::vector<std::uintptr_t>(Outputs&)> arguments;  // handle first
};

std::vector<Row> NullHandleRows() {
    std::vector<Row> rows;
    const auto handleOnly = [](Outputs&) { return std::vector<std::uintptr_t>{0}; };
    for (const char* family : {"", "PJ_", "ZR_"}) {
        const std::string prefix = family;
        const auto name = [&](const char* base) { return prefix + base; };
        rows.push_back({name("CloseSession"), NullResult::Nothing, handleOnly});
        rows.push_back({name("GetSealCount"), NullResult::MinusOne, handleOnly});
        rows.push_back({name("GetSealInfo"), NullResult::False, [](Outputs& o) {
                            return std::vector<std::uintptr_t>{0, 1, 0, Arg(o.buffer), Arg(&o.length)};
                        }});
        rows.push_back({name("GetSealInfo"), NullResult::False, [](Outputs& o) {
                            return std::vector<std::uintptr_t>{0, 10, 1, 0, Arg(&o.length)};  // size query
                        }});
        rows.push_back({name("GetSerial"), NullResult::False, [](Outputs& o) {
                            return std::vector<std::uintptr_t>{0, Arg(o.text), Arg(&o.length)};
                        }});
        rows.push_back({name("VerifyUserPin"), NullResult::False, [](Outputs& o) {
                            return std::vector<std::uintptr_t>{0, Arg(o.pin)};
                        }});
    }
    rows.push_back({"GetSignCert", NullResult::False, [](Outputs& o) {
                        return std::vector<std::uintptr_t>{0, Arg(o.buffer), Arg(&o.capacity)};
                    }});
    rows.push_back({"RawSignData", NullResult::False, [](Outputs& o) {
                        return std::vector<std::uintptr_t>{0, Arg(o.data), 12, Arg(o.buffer), Arg(&o.capacity)};
                    }});
    return rows;
}

class WineNullHandles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { product_ = pj::wine::LoadBeside(pj::wine::kProductFile); }

    // Runs before each test, so a failed load stops every one of them before it looks up an entry
    // in a null module.
    void SetUp() override { ASSERT_NE(product_, nullptr) << "LoadLibraryA failed: " << GetLastError(); }

    static void* Address(const char* entry) { return pj::wine::EntryAddress(product_, entry); }

    static void CheckNullHandleRows() {
        for (const Row& row : NullHandleRows()) {
            SCOPED_TRACE(row.entry);
            void* entry = Address(row.entry.c_str());
            ASSERT_NE(entry, nullptr);
            Outputs outputs;
            const Outputs before;
            const ProbeResult r = ProbeCall(entry, row.arguments(outputs));
            EXPECT_EQ(r.bytesLeft, 0) << "the callee must remove exactly its own arguments";
            switch (row.result) {
                case NullResult::Nothing:
                    break;
                case NullResult::MinusOne:
                    EXPECT_EQ(r.eax, 0xFFFFFFFFu);
                    break;
                case NullResult::False:
                    // AL is the bool result; the whole register is 0 too, for a client that reads
                    // a 4-byte BOOL.
                    EXPECT_EQ(r.eax, 0u) << "EAX after a one-byte false";
                    break;
            }
            EXPECT_TRUE(outputs == before) << "an output argument was written";
        }
    }

    static HMODULE product_;
};

HMODULE WineNullHandles::product_ = nullptr;

TEST_F(WineNullHandles, EveryEntryAnswersANullHandleWithItsNullResult) { CheckNullHandleRows(); }

// Complements the probe: here the compiler generates the calls from the declared signatures. The
// results are unsigned char and not bool, so the exact byte is compared with 0.
TEST_F(WineNullHandles, BoolEntriesReturnOneByteZeroThroughTheirDeclaredTypes) {
    // Declared as the client declares them: a one-byte result in AL, stdcall.
    using SealInfoFn = unsigned char(__stdcall*)(void*, std::int32_t, std::int32_t, unsigned char*, std::int32_t*);
    using SerialFn = unsigned char(__stdcall*)(void*, char*, std::int32_t*);
    using PinFn = unsigned char(__stdcall*)(void*, const char*);
    using CertFn = unsigned char(__stdcall*)(void*, unsigned char*, std::uint32_t*);
    using SignFn = unsigned char(__stdcall*)(void*, const unsigned char*, std::uint32_t, unsigned char*,
                                             std::uint32_t*);
    using CountFn = std::int32_t(__stdcall*)(void*);
    using CloseFn = void(__stdcall*)(void*);

    // One object serves all the calls, and the comparison at the end shows that something was
    // written but not by which entry; the probe rows tell that.
    Outputs outputs;
    const Outputs before;
    for (const char* family : {"", "PJ_", "ZR_"}) {
        const std::string prefix = family;
        SCOPED_TRACE("family '" + prefix + "'");
        auto sealInfo = pj::wine::Entry<SealInfoFn>(product_, (prefix + "GetSealInfo").c_str());
        auto serial = pj::wine::Entry<SerialFn>(product_, (prefix + "GetSerial").c_str());
        auto pin = pj::wine::Entry<PinFn>(product_, (prefix + "VerifyUserPin").c_str());
        auto count = pj::wine::Entry<CountFn>(product_, (prefix + "GetSealCount").c_str());
        auto close = pj::wine::Entry<CloseFn>(product_, (prefix + "CloseSession").c_str());
        // Calling through a null pointer would crash the program, so a missing entry must end the
        // test here.
        ASSERT_TRUE(sealInfo && serial && pin && count && close);
        EXPECT_EQ(sealInfo(nullptr, 1, 0, outputs.buffer, &outputs.length), 0);
        EXPECT_EQ(sealInfo(nullptr, 1, 1, nullptr, &outputs.length), 0);
        EXPECT_EQ(serial(nullptr, outputs.text, &outputs.length), 0);
        EXPECT_EQ(pin(nullptr, outputs.pin), 0);
        EXPECT_EQ(count(nullptr), -1);
        close(nullptr);
    }
    auto cert = pj::wine::Entry<CertFn>(product_, "GetSignCert");
    auto sign = pj::wine::Entry<SignFn>(product_, "RawSignData");
    ASSERT_TRUE(cert && sign);
    EXPECT_EQ(cert(nullptr, outputs.buffer, &outputs.capacity), 0);
    EXPECT_EQ(sign(nullptr, outputs.data, 12, outputs.buffer, &outputs.capacity), 0);
    EXPECT_TRUE(outputs == before) << "an output argument was written";
}

TEST_F(WineNullHandles, InitialSessionWithoutAKeyFailsAndKeepsTheHandle) {
    // PJ_InitialSession answers a 32-bit int, the others a one-byte bool; a failure leaves the
    // whole of EAX 0 in each, so a client declaring a 4-byte BOOL reads it as a failure too.
    for (const char* name : {"InitialSession", "PJ_InitialSession", "ZR_InitialSession"}) {
        SCOPED_TRACE(name);
        void* entry = Address(name);
        ASSERT_NE(entry, nullptr);
        for (int attempt = 0; attempt < 2; ++attempt) {
            void* handle = kHandleSentinel;
            const ProbeResult r = ProbeCall(entry, {Arg(&handle)});
            EXPECT_EQ(r.bytesLeft, 0) << "the callee must remove exactly its own argument";
            EXPECT_EQ(r.eax, 0u) << "EAX after a failed " << name;
            EXPECT_EQ(handle, kHandleSentinel) << "the handle variable was written";
        }
    }

    using InitBoolFn = unsigned char(__stdcall*)(void**);
    using InitIntFn = std::int32_t(__stdcall*)(void**);
    void* handle = kHandleSentinel;
    EXPECT_EQ(pj::wine::Entry<InitBoolFn>(product_, "InitialSession")(&handle), 0);
    EXPECT_EQ(pj::wine::Entry<InitIntFn>(product_, "PJ_InitialSession")(&handle), 0);
    EXPECT_EQ(pj::wine::Entry<InitBoolFn>(product_, "ZR_InitialSession")(&handle), 0);
    EXPECT_EQ(handle, kHandleSentinel);

    // The registry exists now; a null handle is still answered the same way.
    CheckNullHandleRows();
}

}  // namespace
