// The default driver-call path: inside an exported call or outside, every request is the driver
// call itself, made once with what the caller gave, and nothing is remembered for the operator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skf/DriverCallPath.h"
#include "skf/LeanCalls.h"
#include "token/DriverCalls.h"

namespace pj::skf {
namespace {

TEST(DefaultCallPath, EveryRequestIsTheDriverCallMadeOnce) {
    DefaultCallPath path;
    std::vector<std::string> made;
    auto list = [&made](const char* name) {
        return DriverCallPath::ListFn([&made, name](LPSTR, ULONG* size) {
            made.push_back(name);
            *size = 7;
            return ULONG{SAR_OK};
        });
    };
    auto bytes = [&made](const char* name) {
        return DriverCallPath::BytesFn([&made, name](BYTE*, ULONG* length) {
            made.push_back(name);
            *length = 9;
            return ULONG{SAR_OK};
        });
    };
    const DriverCallPath::ListFn noList = [&made](LPSTR, ULONG*) {
        made.push_back("a list nobody asked for");
        return ULONG{SAR_FAIL};
    };
    char name[] = "KEY";
    DEVHANDLE device = nullptr;
    HAPPLICATION application = nullptr;
    HCONTAINER container = nullptr;
    ULONG size = 0;

    path.Begin();
    for (int round = 0; round < 2; ++round) {  // the second round may not be answered from memory
        EXPECT_EQ(path.EnumDev(nullptr, &size, list("SKF_EnumDev")), SAR_OK);
        EXPECT_EQ(size, 7u);
        EXPECT_EQ(path.ConnectDev(name, &device,
                                  [&made](LPSTR n, DEVHANDLE* d) {
                                      made.push_back(std::string("SKF_ConnectDev ") + n);
                                      *d = reinterpret_cast<DEVHANDLE>(0x10);
                                      return ULONG{SAR_OK};
                                  },
                                  noList),
                  SAR_OK);
        EXPECT_EQ(device, reinterpret_cast<DEVHANDLE>(0x10));
        path.EnumApplication(nullptr, &size, list("SKF_EnumApplication"));
        path.OpenApplication(name, &application,
                             [&made](LPSTR, HAPPLICATION*) {
                                 made.push_back("SKF_OpenApplication");
                                 return ULONG{SAR_OK};
                             },
                             noList);
        path.EnumContainer(nullptr, &size, list("SKF_EnumContainer"));
        path.OpenContainer(name, &container, [&made](LPSTR, HCONTAINER*) {
            made.push_back("SKF_OpenContainer");
            return ULONG{SAR_OK};
        });
        path.EnumFiles(nullptr, &size, list("SKF_EnumFiles"));
        EXPECT_EQ(path.ExportCertificate(container, nullptr, &size, bytes("SKF_ExportCertificate")), SAR_OK);
        EXPECT_EQ(size, 9u);
        path.RSASignData(container, nullptr, 0, nullptr, &size, bytes("SKF_RSASignData"));
        path.DigestFinal(nullptr, nullptr, &size, bytes("SKF_DigestFinal"));
        path.CloseContainer(container, [&made](HCONTAINER) {
            made.push_back("SKF_CloseContainer");
            return ULONG{SAR_OK};
        });
        path.CloseApplication(application, [&made](HAPPLICATION) {
            made.push_back("SKF_CloseApplication");
            return ULONG{SAR_OK};
        });
        path.DisConnectDev(device, [&made](DEVHANDLE) {
            made.push_back("SKF_DisConnectDev");
            return ULONG{SAR_OK};
        });
    }
    path.End([&made](HAPPLICATION) { made.push_back("closed at the end"); return ULONG{SAR_OK}; },
             [&made](DEVHANDLE) { made.push_back("disconnected at the end"); return ULONG{SAR_OK}; },
             [&made](HCONTAINER) { made.push_back("closed at the end"); return ULONG{SAR_OK}; });

    const std::vector<std::string> round = {
        "SKF_EnumDev",         "SKF_ConnectDev KEY",    "SKF_EnumApplication", "SKF_OpenApplication",
        "SKF_EnumContainer",   "SKF_OpenContainer",     "SKF_EnumFiles",       "SKF_ExportCertificate",
        "SKF_RSASignData",     "SKF_DigestFinal",       "SKF_CloseContainer",  "SKF_CloseApplication",
        "SKF_DisConnectDev"};
    std::vector<std::string> expected = round;
    expected.insert(expected.end(), round.begin(), round.end());
    EXPECT_EQ(made, expected);
}

TEST(DefaultCallPath, RemembersNothingForTheOperator) {
    DefaultCallPath path;
    path.Begin();
    path.RememberScheme(2);
    path.ChooseDevice("KEY2");
    EXPECT_EQ(path.RememberedScheme(), 0);
    EXPECT_FALSE(path.ContainerListFromMemory());
    EXPECT_EQ(path.ForgetContainer(), "");
}

TEST(DriverCallPath, TheSettingChoosesThePath) {
    EXPECT_NE(dynamic_cast<DefaultCallPath*>(MakeDriverCallPath(token::DriverCalls::Default).get()), nullptr);
    EXPECT_NE(dynamic_cast<LeanCalls*>(MakeDriverCallPath(token::DriverCalls::Lean).get()), nullptr);
}

}  // namespace
}  // namespace pj::skf
