/*
 * Holds one loaded product library from constructor to destructor, and makes further copies on
 * disk that can be loaded separately.
 */
#include "integration/ProductLibrary.h"

#include <filesystem>

namespace pj::testing {

ProductLibrary::ProductLibrary() {
    const std::string path = std::string(PJ_BIN_DIR) + "/PJ_DidoRedoDave.dll";
    module_ = platform::LoadLibraryByName(path.c_str());
}

ProductLibrary::ProductLibrary(const std::string& path) { module_ = platform::LoadLibraryByName(path.c_str()); }

std::string CopyProductLibrary(const std::string& dir, const std::string& stem) {
    namespace fs = std::filesystem;
    const std::string built = platform::LoadedLibraryName((std::string(PJ_BIN_DIR) + "/PJ_DidoRedoDave.dll").c_str());
    const std::string path = dir + "/" + stem + ".dll";
    const std::string target = platform::LoadedLibraryName(path.c_str());
    std::error_code ignored;
    fs::remove(target, ignored);  // MinGW's copy_file refuses to overwrite
    // Throws when dir does not exist, or when the old file is still there because the remove above
    // failed.
    fs::copy_file(built, target);
    // The ".dll" spelling is returned, not target, since that is the form the constructors hand to
    // LoadLibraryByName.
    return path;
}

ProductLibrary::~ProductLibrary() { platform::FreeLibraryHandle(module_); }

}  // namespace pj::testing
