// The system side of the soft key test support that is not in SoftKeyInstall.h: loading a
// library by path as a product loads a vendor driver. One backend file per build.
#pragma once

#include <string>

namespace pj::testing::loader {

// dlopen(RTLD_NOW | RTLD_LOCAL) / LoadLibraryEx(LOAD_WITH_ALTERED_SEARCH_PATH); null on failure.
void* LoadByPath(const std::string& path);
void Unload(void* module);
void* FindSymbol(void* module, const char* name);
// Whether the library file at path is loaded in this process now (by anyone).
bool IsLoaded(const std::string& path);

}  // namespace pj::testing::loader
