// The lean driver path's call layer against scripted driver calls: what it asks the driver, what
// it answers from its own areas, and what it remembers from one call to the next.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "skf/LeanCalls.h"
#include "token/DriverCalls.h"

namespace pj::skf {
namespace {

// A name list in the driver's form: names, each NUL-terminated, and one more NUL.
std::string ListOf(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += name + '\0';
    return list + '\0';
}

// A driver's list call over a list it holds: a null buffer asks the size, a short one is told it.
struct ScriptedList {
    std::string list;
    int calls = 0;
    ULONG operator()(LPSTR buffer, ULONG* size) {
        ++calls;
        const auto needed = static_cast<ULONG>(list.size());
        if (buffer == nullptr) {
            *size = needed;
            return SAR_OK;
        }
        if (*size < needed) {
            *size = needed;
            return SAR_BUFFER_TOO_SMALL;
        }
        std::memcpy(buffer, list.data(), list.size());
        *size = needed;
        return SAR_OK;
    }
};

// The two-call convention as a caller runs it, through the lean layer's EnumDev.
std::string ListThrough(LeanCalls& lean, ScriptedList& driver) {
    LeanCalls::ListFn real = [&driver](LPSTR b, ULONG* s) { return driver(b, s); };
    ULONG size = 0;
    if (lean.EnumDev(nullptr, &size, real) != SAR_OK) return "size query failed";
    std::vector<char> buffer(size, '\x7F');
    if (lean.EnumDev(buffer.data(), &size, real) != SAR_OK) return "list failed";
    return std::string(buffer.data(), size);
}

void EndCall(LeanCalls& lean, int* closedApps = nullptr, int* disconnects = nullptr, int* closedContainers = nullptr) {
    lean.End([closedApps](HAPPLICATION) { return closedApps ? (++*closedApps, SAR_OK) : SAR_OK; },
             [disconnects](DEVHANDLE) { return disconnects ? (++*disconnects, SAR_OK) : SAR_OK; },
             [closedContainers](HCONTAINER) { return closedContainers ? (++*closedContainers, SAR_OK) : SAR_OK; });
}

TEST(LeanCalls, OutsideAnExportedCallEveryRequestGoesToTheDriver) {
    LeanCalls lean;
    ScriptedList driver{ListOf({"KEY1"})};
    EXPECT_EQ(ListThrough(lean, driver), ListOf({"KEY1"}));
    EXPECT_EQ(driver.calls, 2);
    int disconnects = 0;
    EXPECT_EQ(lean.DisConnectDev(reinterpret_cast<DEVHANDLE>(1), [&](DEVHANDLE) { return ++disconnects, SAR_OK; }),
              SAR_OK);
    EXPECT_EQ(disconnects, 1);
}

TEST(LeanCalls, ANameListIsFetchedOnceIntoAnAreaOfItsOwnAndAskedAgainOnlyWhenTooSmall) {
    const struct {
        std::size_t nameLength;
        int expectedCalls;
    } cases[] = {
        {4, 1},     // fits the first area
        {1022, 1},  // with its two NULs exactly the area's 1024 bytes
        {1023, 2},  // one byte more: the driver says too small and is asked once more
        {5000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameLength);
        LeanCalls lean;
        lean.Begin();
        ScriptedList driver{ListOf({std::string(c.nameLength, 'K')})};
        EXPECT_EQ(ListThrough(lean, driver), driver.list);
        EXPECT_EQ(ListThrough(lean, driver), driver.list) << "answered again from the area";
        EXPECT_EQ(driver.calls, c.expectedCalls);
        // A short buffer of the caller's is told the size it needs, as a driver tells it.
        std::vector<char> small(2, '\0');
        ULONG size = 2;
        EXPECT_EQ(lean.EnumDev(small.data(), &size, [&](LPSTR b, ULONG* s) { return driver(b, s); }),
                  SAR_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, driver.list.size());
        EndCall(lean);
    }
}

TEST(LeanCalls, ADriverThatKeepsAskingForMoreRoomOrAnAbsurdSizeIsNotFollowed) {
    const struct {
        ULONG reported;
        bool growing;
        ULONG expected;
        int expectedCalls;
    } cases[] = {
        {2048, true, SAR_BUFFER_TOO_SMALL, 3},      // twice more, then given up
        {(1u << 20) + 1, false, SAR_BUFFER_TOO_SMALL, 1},  // beyond any list we believe
    };
    for (const auto& c : cases) {
        LeanCalls lean;
        lean.Begin();
        int calls = 0;
        ULONG reported = c.reported;
        auto real = [&](LPSTR, ULONG* size) {
            ++calls;
            *size = reported;
            if (c.growing) reported *= 2;
            return SAR_BUFFER_TOO_SMALL;
        };
        ULONG size = 0;
        EXPECT_EQ(lean.EnumDev(nullptr, &size, real), c.expected);
        EXPECT_EQ(calls, c.expectedCalls);
        EndCall(lean);
    }
}

TEST(LeanCalls, NamesAreRememberedAcrossCallsAndOneThatFailsIsListedAfreshOnce) {
    LeanCalls lean;
    ScriptedList devices{ListOf({"KEY1", "KEY9"})};
    LeanCalls::ListFn list = [&devices](LPSTR b, ULONG* s) { return devices(b, s); };
    std::vector<std::string> connected;
    std::string present = "KEY1";
    LeanCalls::ConnectFn connect = [&](LPSTR name, DEVHANDLE* device) {
        connected.push_back(name);
        if (present != name) return SAR_DEVICE_REMOVED;
        *device = reinterpret_cast<DEVHANDLE>(0x10);
        return SAR_OK;
    };
    auto connectFirst = [&]() {
        ULONG size = 0;
        lean.EnumDev(nullptr, &size, list);
        std::vector<char> names(size, '\0');
        lean.EnumDev(names.data(), &size, list);
        DEVHANDLE device = nullptr;
        return lean.ConnectDev(names.data(), &device, connect, list);
    };

    lean.Begin();
    EXPECT_EQ(connectFirst(), SAR_OK);
    EndCall(lean);
    EXPECT_EQ(devices.calls, 1);

    // The next call lists nothing: the device's name is remembered.
    lean.Begin();
    EXPECT_EQ(connectFirst(), SAR_OK);
    EndCall(lean);
    EXPECT_EQ(devices.calls, 1);

    // Another key: the remembered name fails once, the list is fetched afresh, its first name
    // connected; the name after that is remembered.
    devices.list = ListOf({"KEY2"});
    present = "KEY2";
    lean.Begin();
    EXPECT_EQ(connectFirst(), SAR_OK);
    EndCall(lean);
    EXPECT_EQ(devices.calls, 2);
    EXPECT_EQ(connected, (std::vector<std::string>{"KEY1", "KEY1", "KEY1", "KEY2"}));

    // No key at all: one fresh listing, and the failure.
    devices.list = ListOf({});
    present = "";
    lean.Begin();
    EXPECT_NE(connectFirst(), SAR_OK);
    EndCall(lean);
    EXPECT_EQ(devices.calls, 3);
}

TEST(LeanCalls, TheConnectionAndApplicationAreHeldToTheEndOfTheCall) {
    LeanCalls lean;
    const auto device = reinterpret_cast<DEVHANDLE>(0x20);
    const auto application = reinterpret_cast<HAPPLICATION>(0x21);
    const auto container = reinterpret_cast<HCONTAINER>(0x22);
    int connects = 0, opens = 0, containerOpens = 0;
    LeanCalls::ListFn noList = [](LPSTR, ULONG*) { return SAR_FAIL; };
    for (bool closeApplication : {true, false}) {
        SCOPED_TRACE(closeApplication);
        lean.Begin();
        for (int operation = 0; operation < 3; ++operation) {
            DEVHANDLE d = nullptr;
            char name[] = "KEY1";
            ASSERT_EQ(lean.ConnectDev(name, &d, [&](LPSTR, DEVHANDLE* out) { return *out = device, ++connects, SAR_OK; },
                                      noList),
                      SAR_OK);
            EXPECT_EQ(d, device);
            HAPPLICATION a = nullptr;
            char app[] = "APP1";
            ASSERT_EQ(lean.OpenApplication(app, &a, [&](LPSTR, HAPPLICATION* out) { return *out = application, ++opens, SAR_OK; },
                                           noList),
                      SAR_OK);
            HCONTAINER c = nullptr;
            char containerName[] = "SIGN";
            ASSERT_EQ(lean.OpenContainer(containerName, &c,
                                         [&](LPSTR, HCONTAINER* out) { return *out = container, ++containerOpens, SAR_OK; }),
                      SAR_OK);
            EXPECT_EQ(lean.CloseContainer(c, [](HCONTAINER) { return SAR_FAIL; }), SAR_OK);
            if (closeApplication) {
                EXPECT_EQ(lean.CloseApplication(a, [](HAPPLICATION) { return SAR_FAIL; }), SAR_OK);
            }
            EXPECT_EQ(lean.DisConnectDev(d, [](DEVHANDLE) { return SAR_FAIL; }), SAR_OK);
        }
        int closedApps = 0, disconnects = 0, closedContainers = 0;
        EndCall(lean, &closedApps, &disconnects, &closedContainers);
        EXPECT_EQ(closedApps, closeApplication ? 1 : 0) << "an application still held open stays open";
        EXPECT_EQ(disconnects, 1);
        // Every container is closed, before its application: a driver need not close them with it.
        EXPECT_EQ(closedContainers, 3);
    }
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(containerOpens, 6);
}

TEST(LeanCalls, ASizeQueryIsAnsweredFromOneReadHandedOverAtTheNextCall) {
    const std::vector<BYTE> certificate(700, 0x30);
    const auto container = reinterpret_cast<HCONTAINER>(0x30);
    LeanCalls lean;
    lean.Begin();
    int exports = 0;
    LeanCalls::BytesFn real = [&](BYTE* out, ULONG* length) {
        ++exports;
        if (out == nullptr || *length < certificate.size()) {
            *length = static_cast<ULONG>(certificate.size());
            return out == nullptr ? SAR_OK : SAR_BUFFER_TOO_SMALL;
        }
        std::memcpy(out, certificate.data(), certificate.size());
        *length = static_cast<ULONG>(certificate.size());
        return SAR_OK;
    };
    ULONG length = 0;
    ASSERT_EQ(lean.ExportCertificate(container, nullptr, &length, real), SAR_OK);
    EXPECT_EQ(length, certificate.size());
    std::vector<BYTE> small(10, 0xEE);
    ULONG smallLength = 10;
    EXPECT_EQ(lean.ExportCertificate(container, small.data(), &smallLength, real), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(smallLength, certificate.size());
    EXPECT_EQ(small, std::vector<BYTE>(10, 0xEE));
    std::vector<BYTE> out(length, 0);
    ASSERT_EQ(lean.ExportCertificate(container, out.data(), &length, real), SAR_OK);
    EXPECT_EQ(out, certificate);
    EXPECT_EQ(exports, 1);

    // A signature over other data than the size query's is made anew.
    const BYTE data[] = {1, 2, 3};
    const BYTE other[] = {1, 2, 3};
    int signs = 0;
    LeanCalls::BytesFn sign = [&](BYTE* out, ULONG* size) {
        ++signs;
        if (out != nullptr) std::memset(out, 0x5A, 128);
        *size = 128;
        return SAR_OK;
    };
    ULONG signatureLength = 0;
    ASSERT_EQ(lean.RSASignData(container, data, sizeof(data), nullptr, &signatureLength, sign), SAR_OK);
    std::vector<BYTE> signature(signatureLength, 0);
    ASSERT_EQ(lean.RSASignData(container, data, sizeof(data), signature.data(), &signatureLength, sign), SAR_OK);
    EXPECT_EQ(signs, 1);
    EXPECT_EQ(signature, std::vector<BYTE>(128, 0x5A));
    ASSERT_EQ(lean.RSASignData(container, other, sizeof(other), signature.data(), &signatureLength, sign), SAR_OK);
    EXPECT_EQ(signs, 2);
    EndCall(lean);

    // Nothing read in one call survives it.
    lean.Begin();
    ASSERT_EQ(lean.ExportCertificate(container, nullptr, &length, real), SAR_OK);
    EXPECT_EQ(exports, 2);
    EndCall(lean);
}

TEST(DriverCallsSetting, OnlyLeanChoosesTheLeanPath) {
    const struct {
        const char* text;
        token::DriverCalls expected;
    } cases[] = {
        {"lean", token::DriverCalls::Lean},     {nullptr, token::DriverCalls::Default},
        {"spec", token::DriverCalls::Default},  {"", token::DriverCalls::Default},
        {"LEAN", token::DriverCalls::Default},  {"lean ", token::DriverCalls::Default},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
        EXPECT_EQ(token::DriverCallsFromText(c.text), c.expected);
    }
}

}  // namespace
}  // namespace pj::skf
