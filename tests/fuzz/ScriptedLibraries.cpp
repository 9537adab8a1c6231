// The library layer of the scripted-driver fuzz build: in place of the system's loader, the
// drivers, the log library and the codec are the in-process stand-ins of ScriptedDriver, so the
// core above runs unchanged on what the fuzz input makes them answer. Every other library is
// absent.
#include "fuzz/ScriptedDriver.h"
#include "platform/Platform.h"

namespace pj::platform {

std::string LoadedLibraryName(const char* nameOrPath) { return nameOrPath != nullptr ? nameOrPath : ""; }

LibraryHandle LoadLibraryByName(const char* nameOrPath) { return fuzz::scripted::ModuleFor(nameOrPath); }

void* LookupSymbol(LibraryHandle library, const char* name) { return fuzz::scripted::SymbolOf(library, name); }

void FreeLibraryHandle(LibraryHandle) {}

}  // namespace pj::platform
