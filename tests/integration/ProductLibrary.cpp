#include "integration/ProductLibrary.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace pj::testing {

namespace fs = std::filesystem;

namespace {

std::string DefaultFolder() {
    const char* folder = std::getenv("PJ_TEST_PRODUCT_DIR");
    return folder != nullptr && *folder != '\0' ? folder : PJ_BIN_DIR;
}

bool CopyBuilt(const std::string& file, const fs::path& folder) {
    std::error_code ec;
    // An earlier copy goes first: MinGW's copy_file refuses to overwrite one.
    fs::remove(folder / file, ec);
    fs::copy_file(fs::path(PJ_BIN_DIR) / file, folder / file, ec);
    return !ec;
}

}  // namespace

std::string ProductFileName() { return platform::LoadedLibraryName("PJ_DidoRedoDave.dll"); }

std::string InstallProduct(const std::string& folder, bool withCompanions) {
    const fs::path target = fs::absolute(fs::path(folder));
    std::error_code ec;
    fs::create_directories(target, ec);
    if (!CopyBuilt(ProductFileName(), target)) return std::string();
    if (withCompanions) {
        for (const char* companion : {"REVuz.dll", "VIRovozoDozazer.dll"}) {
            if (!CopyBuilt(platform::LoadedLibraryName(companion), target)) return std::string();
        }
    }
    return (target / ProductFileName()).string();
}

ProductLibrary::ProductLibrary() : ProductLibrary(DefaultFolder()) {}

ProductLibrary::ProductLibrary(const std::string& folder) {
    const std::string path = (fs::absolute(fs::path(folder)) / ProductFileName()).string();
    module_ = platform::LoadLibraryByName(path.c_str());
}

ProductLibrary::~ProductLibrary() { platform::FreeLibraryHandle(module_); }

}  // namespace pj::testing
