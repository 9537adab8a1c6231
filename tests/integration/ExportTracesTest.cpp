// The debug lines the exports and the registry write, byte for byte (native debug output goes to
// the file PJ_DEBUG_OUTPUT names). The registry is built on the first export call, so this
// program's first call shows the construction lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "integration/ProductLibrary.h"
#include "support/Environment.h"
#include "support/TraceCapture.h"

namespace pj::testing {
namespace {

using Lines = std::vector<std::string>;

TEST(ExportTraces, FirstCallBuildsTheRegistryThenEachExportWritesItsOwnLines) {
    SetEnvironment("PJ_PROGRAM_FILES", "/opt/pj-test-programs");
    TraceCapture traces(ScratchFolder("export-traces") + "/debug.log");
    ProductLibrary library;
    ASSERT_TRUE(library.Loaded());

    void* handle = reinterpret_cast<void*>(0x5EED);
    EXPECT_FALSE(library.Get<PFN_InitialSession>("InitialSession")(&handle));
    EXPECT_EQ(traces.Lines(), (Lines{
                                  "bool _stdcall InitialSession----------------1",
                                  "CUsbKeyFactory::CUsbKeyFactory-------1",
                                  "/opt/pj-test-programs\\HTDriver\\30686\\GEA.dll",
                                  // The Huada operator, built third, finds no library here.
                                  "SKF_HardSDK.dll.dll加载失败......",
                                  "构造函数",
                                  // The two SKF operators carry no device name.
                                  "【设备类工厂】添加一个新设备：",
                                  "【设备类工厂】添加一个新设备：",
                                  "【设备类工厂】添加一个新设备：华大UsbKey",
                                  "CUsbKeyFactory::CUsbKeyFactory-------2",
                                  "CUsbKeyFactory::InitialSession--------0",
                                  "CUsbKeyFactory::InitialSession--------1",
                                  "CUsbKeyFactory::GetInstance--------1",
                                  // Asked last, the Huada operator reports its missing key.
                                  "设备不存在",
                                  "CUsbKeyFactory::GetInstance--------2.1",
                              }));

    // The other InitialSession entries write no line of their own.
    traces.Clear();
    EXPECT_FALSE(library.Get<PFN_InitialSession>("ZR_InitialSession")(&handle));
    EXPECT_EQ(library.Get<PFN_PJ_InitialSession>("PJ_InitialSession")(&handle), 0);
    const Lines registryOnly = {
        "CUsbKeyFactory::InitialSession--------0",
        "CUsbKeyFactory::InitialSession--------1",
        "CUsbKeyFactory::GetInstance--------1",
        "设备不存在",
        "CUsbKeyFactory::GetInstance--------2.1",
    };
    Lines twice = registryOnly;
    twice.insert(twice.end(), registryOnly.begin(), registryOnly.end());
    EXPECT_EQ(traces.Lines(), twice);

    // With no handle only the first line of each traced entry is written.
    traces.Clear();
    char serial[4];
    std::int32_t length = 0;
    unsigned char buffer[4];
    std::uint32_t capacity = sizeof(buffer);
    library.Get<PFN_GetSerial>("GetSerial")(nullptr, serial, &length);
    library.Get<PFN_GetSerial>("PJ_GetSerial")(nullptr, serial, &length);
    library.Get<PFN_GetSerial>("ZR_GetSerial")(nullptr, serial, &length);
    library.Get<PFN_GetSignCert>("GetSignCert")(nullptr, buffer, &capacity);
    library.Get<PFN_RawSignData>("RawSignData")(nullptr, buffer, 1, buffer, &capacity);
    library.Get<PFN_CloseSession>("CloseSession")(nullptr);
    library.Get<PFN_GetSealCount>("GetSealCount")(nullptr);
    library.Get<PFN_VerifyUserPin>("VerifyUserPin")(nullptr, "1");
    EXPECT_EQ(traces.Lines(), (Lines{
                                  "GetSerial---------------1",
                                  "PJ_DidoRedoDave::PJ_GetSerial---------------1",
                                  "PJ_DidoRedoDave::PJ_GetSerial---------------1",
                                  "GetSignCert---------------1",
                                  "RawSignData---------------1",
                              }));
}

}  // namespace
}  // namespace pj::testing
