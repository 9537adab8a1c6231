// The debug lines of the signing sequence, byte for byte (read back from the file
// PJ_DEBUG_OUTPUT names): progress lines, the timed driver calls, and no PIN anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeSkfDriver.h"
#include "skf/GMKeySign.h"
#include "support/TraceCapture.h"

namespace pj::skf {
namespace {

namespace fake = pj::testing::fake;

using Lines = std::vector<std::string>;
using fake::FakeContainer;
using fake::Key;

// The elapsed milliseconds of a timed call vary; they are checked to be a number, then shown as N.
Lines Normalised(const Lines& lines) {
    // A line changes only when it starts with the timing prefix and ends in a colon followed by
    // digits alone: "VNKEYDRIVERLOG......SKF_EnumDev:12" becomes
    // "VNKEYDRIVERLOG......SKF_EnumDev:N". A timed line with anything else after its last colon is
    // kept as it is, so it fails the comparison with the expected text.
    const std::string prefix = "VNKEYDRIVERLOG......";
    Lines out;
    for (const std::string& line : lines) {
        const std::size_t colon = line.rfind(':');
        // The order of the conditions matters. Without a colon, rfind gives npos, and npos + 1
        // wraps to 0, which would pass the size test. The size test in turn rejects a line ending
        // in its colon, because all_of answers true for an empty range.
        if (line.compare(0, prefix.size(), prefix) == 0 && colon != std::string::npos && colon + 1 < line.size() &&
            std::all_of(line.begin() + static_cast<std::ptrdiff_t>(colon) + 1, line.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            out.push_back(line.substr(0, colon + 1) + "N");
        } else {
            out.push_back(line);
        }
    }
    return out;
}

// head is taken by value, so the shared constants stay unchanged when they are passed first.
// Nested calls read from the inside out: the innermost pair comes first in the result.
Lines Join(Lines head, const Lines& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The trace up to a successful connection. SKF_EnumDev is timed twice, since SKF lists are fetched
// in two steps, first the size and then the names. FailuresBeforeAndAtTheConnection cuts off the
// last two lines to build its own expectation, so a line added or removed at the end must be
// matched there.
const Lines kOpenDevice = {
    "REVUZ...CHDGMKeyOperator::SignMessage....1",
    "REVUZ...CHDGMKeyOperator::OpenDevice...1",
    "VNKEYDRIVERLOG......SKF_EnumDev:N",
    "REVUZ...CHDGMKeyOperator::OpenDevice..2",
    "REVUZ...CHDGMKeyOperator::OpenDevice...12",
    "VNKEYDRIVERLOG......SKF_EnumDev:N",
    "FAKE-DEVICE",
    "==================SKF_ConnectDev",
    "VNKEYDRIVERLOG......SKF_ConnectDev:N",
    "CHDGMKeyOperator::OpenDevice()-------------------1",
    "========================**************o",
};
// Both steps of the application listing have a progress line before them, while the two container
// listings show just their timing. No container is open yet at the end of this part.
const Lines kOpenApplicationAndList = {
    "CHDGMKeyDriverHelper::SKF_EnumApplication-----------1",
    "VNKEYDRIVERLOG......SKF_EnumApplication:N",
    "CHDGMKeyDriverHelper::SKF_EnumApplication-----------1",
    "VNKEYDRIVERLOG......SKF_EnumApplication:N",
    "VNKEYDRIVERLOG......SKF_OpenApplication:N",
    "VNKEYDRIVERLOG......SKF_EnumContainer:N",
    "VNKEYDRIVERLOG......SKF_EnumContainer:N",
};
// The lines of a container that is accepted. It stays open afterwards for the signing, which is
// why the matching SKF_CloseContainer line is found in kCloseContainerAndDevice and not here.
const Lines kChooseFirst = {
    "VNKEYDRIVERLOG......SKF_OpenContainer:N",
    "VNKEYDRIVERLOG......SKF_ExportCertificate:N",
    "VNKEYDRIVERLOG......SKF_ExportCertificate:N",
    "VNKEYDRIVERLOG......SKF_GetContainerType:N",
};
// The application is closed before the device it was opened on. A container, if one was chosen,
// has to be closed before both.
const Lines kCloseDevice = {
    "CHDGMKeyOperator::CloseDevice-------------1",
    "CHDGMKeyOperator::CloseDevice-------------2",
    "==================SKF_CloseApplication",
    "VNKEYDRIVERLOG......SKF_CloseApplication:N",
    "CHDGMKeyOperator::CloseDevice-------------3",
    "==================SKF_DisConnectDev",
    "VNKEYDRIVERLOG......SKF_DisConnectDev:N",
    "=========================**************c",
};
// This must stay below kCloseDevice: objects at namespace scope in one source file are initialised
// in the order of their definitions, and Join copies the lines of kCloseDevice at that moment.
const Lines kCloseContainerAndDevice = Join({"VNKEYDRIVERLOG......SKF_CloseContainer:N"}, kCloseDevice);

struct SigningTraces : ::testing::Test {
    skf::SkfFunctionTable table = fake::Table();
    skf::DEVHANDLE device = nullptr;
    skf::HAPPLICATION application = nullptr;
    skf::NameList keptDevices;
    fake::FakeVerifier verifier;
    std::unique_ptr<pj::testing::TraceCapture> traces;

    void SetUp() override {
        fake::ResetKey();
        traces = std::make_unique<pj::testing::TraceCapture>(pj::testing::ScratchFolder("signing-traces") + "/debug.log");
    }
    FakeContainer& AddContainer(const std::string& name, skf::ULONG type = skf::CONTAINER_TYPE_RSA) {
        FakeContainer c;
        c.name = name;
        c.type = type;
        Key().containers.push_back(c);
        return Key().containers.back();
    }
    bool Sign(const std::string& data = "abc", const char* pin = nullptr) {
        unsigned char signature[kSignatureCapacity];
        std::uint32_t length = kSignatureCapacity;
        SignSequence sequence(SigningDevice{table, device, application, keptDevices, [] {}}, verifier);
        return sequence.SignMessage(reinterpret_cast<const unsigned char*>(data.data()),
                                    static_cast<std::uint32_t>(data.size()), pin, signature, &length);
    }
    Lines Traced() const { return Normalised(traces->Lines()); }
};

TEST_F(SigningTraces, RsaSigning) {
    AddContainer("RSA");
    ASSERT_TRUE(Sign());
    // SKF_RSASignData is called twice, first for the size of the signature and then for the
    // signature, with a progress line before, between and after the calls.
    const Lines rsa = {
        "REVUZ...CHDGMKeyOperator::SignMessage....2",
        "VNKEYDRIVERLOG......SKF_RSASignData:N",
        "REVUZ...CHDGMKeyOperator::SignMessage....3",
        "VNKEYDRIVERLOG......SKF_RSASignData:N",
        "REVUZ...CHDGMKeyOperator::SignMessage....4",
    };
    EXPECT_EQ(Traced(), Join(Join(Join(Join(kOpenDevice, kOpenApplicationAndList), kChooseFirst), rsa),
                             kCloseContainerAndDevice));
}

TEST_F(SigningTraces, Sm2Signing) {
    AddContainer("SM2", skf::CONTAINER_TYPE_ECC);
    ASSERT_TRUE(Sign());
    // The mark "SignMessage....3" opens this branch but also stands in the middle of an RSA
    // signing, so the mark alone does not tell which branch ran. The digest is finished in two
    // calls, like the other size-then-data pairs, before SKF_ECCSignData signs it.
    const Lines sm2 = {
        "REVUZ...CHDGMKeyOperator::SignMessage....3",
        "CSM2KeyOperator::SignMessageWithContanerHandle--------------2",
        "VNKEYDRIVERLOG......SKF_ExportPublicKey:N",
        "CSM2KeyOperator::SignMessageWithContanerHandle--------------3",
        "VNKEYDRIVERLOG......SKF_DigestInit:N",
        "CSM2KeyOperator::SignMessageWithContanerHandle--------------4",
        "VNKEYDRIVERLOG......SKF_DigestUpdate:N",
        "CSM2KeyOperator::SignMessageWithContanerHandle--------------5",
        "VNKEYDRIVERLOG......SKF_DigestFinal:N",
        "CSM2KeyOperator::SignMessageWithContanerHandle--------------6",
        "VNKEYDRIVERLOG......SKF_DigestFinal:N",
        "CSM2KeyOperator::SignMessageWithContanerHandle--------------7",
        "VNKEYDRIVERLOG......SKF_ECCSignData:N",
        "REVUZ...CHDGMKeyOperator::SignMessage--------------------success",
    };
    EXPECT_EQ(Traced(), Join(Join(Join(Join(kOpenDevice, kOpenApplicationAndList), kChooseFirst), sm2),
                             kCloseContainerAndDevice));
}

TEST_F(SigningTraces, SkippedContainersLeaveTheirMark) {
    AddContainer("NOCERT").hasSignCert = false;
    AddContainer("NOEXPORT").certExportFails = true;
    AddContainer("NOTYPE").typeFails = true;
    AddContainer("ZERO", 0);
    ASSERT_FALSE(Sign());
    // Three containers are given up in turn. NOCERT fails at its first certificate export and its
    // mark 110 comes before the close. NOEXPORT fails at the second export and NOTYPE at the type
    // query; their marks 111 and 112 come after the close.
    const Lines choice = {
        "VNKEYDRIVERLOG......SKF_OpenContainer:N",
        "VNKEYDRIVERLOG......SKF_ExportCertificate:N",
        "REVUZ...CHDGMKeyOperator::SignMessage....110",
        "VNKEYDRIVERLOG......SKF_CloseContainer:N",
        "VNKEYDRIVERLOG......SKF_OpenContainer:N",
        "VNKEYDRIVERLOG......SKF_ExportCertificate:N",
        "VNKEYDRIVERLOG......SKF_ExportCertificate:N",
        "VNKEYDRIVERLOG......SKF_CloseContainer:N",
        "REVUZ...CHDGMKeyOperator::SignMessage....111",
        "VNKEYDRIVERLOG......SKF_OpenContainer:N",
        "VNKEYDRIVERLOG......SKF_ExportCertificate:N",
        "VNKEYDRIVERLOG......SKF_ExportCertificate:N",
        "VNKEYDRIVERLOG......SKF_GetContainerType:N",
        "VNKEYDRIVERLOG......SKF_CloseContainer:N",
        "REVUZ...CHDGMKeyOperator::SignMessage....112",
    };
    // The container of type 0 is chosen, then refused: closed with the device.
    EXPECT_EQ(Traced(), Join(Join(Join(Join(kOpenDevice, kOpenApplicationAndList), choice), kChooseFirst),
                             kCloseContainerAndDevice));
}

TEST_F(SigningTraces, ARefusedRsaSizeQueryShowsTheResultAndTheData) {
    AddContainer("RSA");
    // The trace prints the driver's result in decimal: 0x0A000010 is 10 * 16777216 + 16 =
    // 167772176. The line below it shows the data and its length, 8 for "raw text".
    Key().failures["SKF_RSASignData"] = 0x0A000010;
    ASSERT_FALSE(Sign("raw text"));
    const Lines rsa = {
        "REVUZ...CHDGMKeyOperator::SignMessage....2",
        "VNKEYDRIVERLOG......SKF_RSASignData:N",
        "REVUZ...SKF_RSASignData返回值：167772176",
        "REVUZ...SKF_RSASignData pbData：raw text,8",
    };
    EXPECT_EQ(Traced(), Join(Join(Join(Join(kOpenDevice, kOpenApplicationAndList), kChooseFirst), rsa),
                             kCloseContainerAndDevice));
}

TEST_F(SigningTraces, FailuresBeforeAndAtTheConnection) {
    Key().failures["SKF_EnumDev"] = 1;
    EXPECT_FALSE(Sign());
    // Nothing was opened when the listing fails, so no close lines follow. The trace ends with
    // mark 11 from OpenDevice and 1.1 from SignMessage.
    EXPECT_EQ(Traced(), (Lines{"REVUZ...CHDGMKeyOperator::SignMessage....1", "REVUZ...CHDGMKeyOperator::OpenDevice...1",
                               "VNKEYDRIVERLOG......SKF_EnumDev:N", "REVUZ...CHDGMKeyOperator::OpenDevice...11",
                               "REVUZ...CHDGMKeyOperator::SignMessage....1.1"}));

    traces->Clear();
    fake::ResetKey();
    Key().failures["SKF_ConnectDev"] = 1;
    EXPECT_FALSE(Sign());
    // Everything up to the timed SKF_ConnectDev call is the same as in a good run; the two success
    // lines at the end give way to the mark ending in 0.
    Lines connect(kOpenDevice.begin(), kOpenDevice.end() - 2);
    connect.push_back("CHDGMKeyOperator::OpenDevice()-------------------0");
    connect.push_back("REVUZ...CHDGMKeyOperator::SignMessage....1.1");
    EXPECT_EQ(Traced(), connect);

    // A missing entry calls nothing and traces no timing.
    traces->Clear();
    fake::ResetKey();
    // Taking the entry out of the fixture's table is enough, as the next Sign builds its sequence
    // from that table. Compared with a failing SKF_EnumDev, the expected trace lacks just the
    // timing line.
    table.EnumDev = nullptr;
    EXPECT_FALSE(Sign());
    EXPECT_EQ(Traced(), (Lines{"REVUZ...CHDGMKeyOperator::SignMessage....1", "REVUZ...CHDGMKeyOperator::OpenDevice...1",
                               "REVUZ...CHDGMKeyOperator::OpenDevice...11",
                               "REVUZ...CHDGMKeyOperator::SignMessage....1.1"}));
}

TEST_F(SigningTraces, ARefusedPublicKeyExport) {
    AddContainer("SM2", skf::CONTAINER_TYPE_ECC);
    Key().failures["SKF_ExportPublicKey"] = 1;
    ASSERT_FALSE(Sign());
    // Mark 2.1 replaces mark 3 and no digest call follows, yet the container, application and
    // device are still closed.
    const Lines sm2 = {
        "REVUZ...CHDGMKeyOperator::SignMessage....3",
        "CSM2KeyOperator::SignMessageWithContanerHandle--------------2",
        "VNKEYDRIVERLOG......SKF_ExportPublicKey:N",
        "CSM2KeyOperator::SignMessageWithContanerHandle--------------2.1",
    };
    EXPECT_EQ(Traced(), Join(Join(Join(Join(kOpenDevice, kOpenApplicationAndList), kChooseFirst), sm2),
                             kCloseContainerAndDevice));
}

TEST_F(SigningTraces, ASignatureThatDoesNotVerify) {
    verifier.answer = false;
    AddContainer("RSA");
    ASSERT_FALSE(Sign());
    const Lines rsa = {
        "REVUZ...CHDGMKeyOperator::SignMessage....2",
        "VNKEYDRIVERLOG......SKF_RSASignData:N",
        "REVUZ...CHDGMKeyOperator::SignMessage....3",
        "VNKEYDRIVERLOG......SKF_RSASignData:N",
        "REVUZ...CHDGMKeyOperator::SignMessage....3.1",
    };
    EXPECT_EQ(Traced(), Join(Join(Join(Join(kOpenDevice, kOpenApplicationAndList), kChooseFirst), rsa),
                             kCloseContainerAndDevice));

    traces->Clear();
    fake::ResetKey();
    AddContainer("SM2", skf::CONTAINER_TYPE_ECC);
    ASSERT_FALSE(Sign());
    const Lines lines = Traced();
    const Lines sm2End = {
        "CSM2KeyOperator::SignMessageWithContanerHandle--------------7",
        "VNKEYDRIVERLOG......SKF_ECCSignData:N",
        "CSM2KeyOperator::SignMessageWithContanerHandle--------------7.1",
    };
    const auto at = std::search(lines.begin(), lines.end(), sm2End.begin(), sm2End.end());
    EXPECT_NE(at, lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "REVUZ...CHDGMKeyOperator::SignMessage--------------------success"),
              lines.end());
}

TEST_F(SigningTraces, ThePinIsTimedButNeverWritten) {
    AddContainer("RSA");
    Key().userPin = "864213";
    // One PIN matches the key and the other does not. The result of Sign is ignored because the
    // rule must hold for both outcomes.
    for (const char* pin : {"864213", "999111"}) {
        SCOPED_TRACE(pin);
        traces->Clear();
        Sign("abc", pin);
        const Lines lines = Traced();
        // Without this check the search below would prove nothing if the PIN had not been used at
        // all.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "VNKEYDRIVERLOG......SKF_VerifyPIN:N"), lines.end());
        // The raw lines are searched, not the normalised ones: Normalised turns digits after the
        // last colon of a timed line into N and could hide a PIN written there.
        for (const std::string& line : traces->Lines()) EXPECT_EQ(line.find(pin), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace pj::skf
