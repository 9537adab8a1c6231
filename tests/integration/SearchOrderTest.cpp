// Where the product library finds the libraries it loads by bare name (SKF_APP.dll, the
// file-API library, the two companions): beside itself first, never in the current directory;
// and a driver named by its full path (the HaiTai driver) only there. The product is loaded by
// its full path from a folder of its own, as a client that ships it loads it, and each library
// planted where it must not be looked for would announce itself with a key of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "api/BuiltInDrivers.h"
#include "integration/ProductLibrary.h"
#include "support/Environment.h"
#include "support/softkey/SoftKeyInstall.h"
#include "support/softkey/SoftKeyPlatform.h"

namespace pj::testing {
namespace {

namespace fs = std::filesystem;

// The working folder for a scope, back to the one before at its end.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~CurrentDirectory() {
        std::error_code ignored;
        fs::current_path(before_, ignored);
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path before_;
};

class SearchOrder : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = fs::absolute(fs::path(PJ_TEST_WORK_DIR)) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(work_);
        fs::create_directories(work_ / "store");
        // A present key for every SKF driver copy, whatever its name: any copy that is loaded
        // and asked finds it, so a session opens.
        StoreBuilder store((work_ / "store").string());
        ASSERT_TRUE(store.Device("KEY1", kSerial));
        ASSERT_TRUE(store.App("KEY1", "APP1", "123456"));
        env_.Set("SOFTKEY_STORE", (work_ / "store").string());
        // Natively the Program Files folder is a setting: one without the HaiTai driver.
        env_.Set("PJ_PROGRAM_FILES", (work_ / "programs").string());
        fs::create_directories(work_ / "programs");
    }

    // The file a library loaded by bare name would be, in folder.
    static std::string In(const fs::path& folder, const char* name) {
        return (folder / platform::LoadedLibraryName(name)).string();
    }
    // Copies of the soft drivers and the real companions under the names the product asks for.
    static void PlantEveryLibrary(const fs::path& folder) {
        InstallSoftDriver(folder.string(), "SKF_APP");
        InstallSoftDriver(folder.string(), "GEA");
        InstallFileDriver(folder.string());
        for (const char* companion : {"REVuz.dll", "VIRovozoDozazer.dll"}) {
            const std::string file = platform::LoadedLibraryName(companion);
            std::error_code ec;
            fs::remove(folder / file, ec);
            fs::copy_file(fs::path(PJ_BIN_DIR) / file, folder / file);
        }
    }

    static bool OpensSession(const ProductLibrary& library, std::string* serial = nullptr) {
        void* handle = nullptr;
        if (!library.Get<PFN_InitialSession>("InitialSession")(&handle)) return false;
        if (serial != nullptr) {
            char text[1024] = {};
            std::int32_t length = 0;
            EXPECT_TRUE(library.Get<PFN_GetSerial>("GetSerial")(handle, text, &length));
            *serial = text;
        }
        library.Get<PFN_CloseSession>("CloseSession")(handle);
        return true;
    }

    static constexpr char kSerial[] = "SO0000000001";
    fs::path work_;
    ScopedEnvironment env_;
};

// First: the log library stays loaded once a product has loaded it, and on Windows a library of
// that name already loaded is the one taken.
TEST_F(SearchOrder, ADriverAndCompanionsBesideTheProductAreFound) {
    const fs::path product = work_ / "product";
    ASSERT_FALSE(InstallProduct(product.string()).empty());
    InstallSoftDriver(product.string(), "SKF_APP");
    // Run from elsewhere, a folder that holds none of them.
    fs::create_directories(work_ / "elsewhere");
    CurrentDirectory elsewhere(work_ / "elsewhere");
    {
        ProductLibrary library(product.string());
        ASSERT_TRUE(library.Loaded());
        std::string serial;
        EXPECT_TRUE(OpensSession(library, &serial));
        EXPECT_EQ(serial, kSerial);
        for (const char* name : {"SKF_APP.dll", "REVuz.dll", "VIRovozoDozazer.dll"}) {
            EXPECT_TRUE(loader::IsLoaded(In(product, name))) << name;
        }
    }
}

TEST_F(SearchOrder, LibrariesPlantedInTheCurrentDirectoryAreNotLoaded) {
    const fs::path planted = work_ / "current";
    PlantEveryLibrary(planted);
    // The product alone in its folder: nothing it asks for by name is beside it.
    const fs::path product = work_ / "product";
    ASSERT_FALSE(InstallProduct(product.string(), false).empty());

    CurrentDirectory inPlanted(planted);
    {
        ProductLibrary library(product.string());
        ASSERT_TRUE(library.Loaded());
        EXPECT_FALSE(OpensSession(library));
        for (const char* name : {"SKF_APP.dll", "HD_HardAPI.dll", "REVuz.dll", "VIRovozoDozazer.dll"}) {
            EXPECT_FALSE(loader::IsLoaded(In(planted, name))) << name;
        }
    }
}

TEST_F(SearchOrder, ADriverNamedByItsPathIsLoadedFromThereOnly) {
    const std::string haitai = api::BuiltInDrivers().front().path;
    ASSERT_NE(haitai.find("GEA.dll"), std::string::npos);
    // Under Wine the prefix's own Program Files folder: no HaiTai driver may be installed there.
    ASSERT_FALSE(fs::exists(platform::LoadedLibraryName(haitai.c_str()))) << haitai;
    // GEA.dll beside the product and in the current directory, the HaiTai driver nowhere else.
    const fs::path product = work_ / "product";
    ASSERT_FALSE(InstallProduct(product.string()).empty());
    InstallSoftDriver(product.string(), "GEA");
    CurrentDirectory inProduct(product);
    {
        ProductLibrary library(product.string());
        ASSERT_TRUE(library.Loaded());
        EXPECT_FALSE(OpensSession(library));
        EXPECT_FALSE(loader::IsLoaded(In(product, "GEA.dll")));
    }
}

#if defined(PJ_OTHER_ARCHITECTURE_DRIVER)
// The HaiTai driver's path is fixed; on 64-bit Windows its vendor's 32-bit driver sits there. A
// library of the other architecture found at that path does not load: the operator traces the
// load failure, and the registry goes on with SKF_APP.dll.
TEST_F(SearchOrder, AHaiTaiDriverOfTheOtherArchitectureIsPassedOver) {
    const std::string haitai = api::BuiltInDrivers().front().path;
    ASSERT_NE(haitai.find("GEA.dll"), std::string::npos);
    const fs::path planted(haitai);
    ASSERT_FALSE(fs::exists(planted)) << haitai;
    fs::create_directories(planted.parent_path());
    fs::copy_file(PJ_OTHER_ARCHITECTURE_DRIVER, planted);
    struct Removed {
        fs::path file;
        ~Removed() {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    } removed{planted};

    const fs::path product = work_ / "product";
    ASSERT_FALSE(InstallProduct(product.string()).empty());
    InstallSoftDriver(product.string(), "SKF_APP");
    const fs::path log = work_ / "revuz.log";
    env_.Set("REVUZ_LOG_FILE", log.string());
    {
        ProductLibrary library(product.string());
        ASSERT_TRUE(library.Loaded());
        std::string serial;
        EXPECT_TRUE(OpensSession(library, &serial));
        EXPECT_EQ(serial, kSerial);
        EXPECT_FALSE(loader::IsLoaded(haitai));
        EXPECT_TRUE(loader::IsLoaded(In(product, "SKF_APP.dll")));
    }
    std::ifstream in(log, std::ios::binary);
    const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(lines.find("CGMKeyDriverHelper...LoadDll...动态库:" + haitai + " 加载失败"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("动态库:" + haitai + " 加载成功"), std::string::npos);
}
#endif

}  // namespace
}  // namespace pj::testing
