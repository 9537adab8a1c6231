/*
 * Loads the built library when constructed and releases it when destroyed, keeping the handle in
 * between.
 */
#include "integration/ProductLibrary.h"

namespace pj::testing {

ProductLibrary::ProductLibrary() {
    const std::string path = std::string(PJ_BIN_DIR) + "/PJ_DidoRedoDave.dll";
    module_ = platform::LoadLibraryByName(path.c_str());
}

ProductLibrary::~ProductLibrary() { platform::FreeLibraryHandle(module_); }

}  // namespace pj::testing
