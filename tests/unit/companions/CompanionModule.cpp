/*
 * Opens a library by absolute path from the build's bin folder and holds its handle for the
 * lifetime of the object. Exports are looked up through that handle, so their addresses must not
 * be used after the object is gone. The remaining functions give tests a work folder and access to
 * whole files as raw bytes.
 */
#include "CompanionModule.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Platform.h"

namespace pj::testing {

namespace fs = std::filesystem;

std::string BinFolder() { return fs::absolute(fs::path(PJ_BIN_DIR)).string() + "/"; }

// Loaded by its Windows name from the bin folder; the platform layer maps it to lib<stem>.so.
CompanionModule::CompanionModule(const std::string& stem) : path_(BinFolder() + stem + ".dll") {
    handle_ = platform::LoadLibraryByName(path_.c_str());
}

CompanionModule::~CompanionModule() { platform::FreeLibraryHandle(handle_); }

void* CompanionModule::Symbol(const char* name) const { return platform::LookupSymbol(handle_, name); }

std::string ScratchFolder() {
    const fs::path folder = fs::absolute(fs::path(PJ_TEST_WORK_DIR));
    fs::create_directories(folder);
    return folder.string() + "/";
}

bool FileExists(const std::string& path) { return fs::exists(path); }

void RemoveFile(const std::string& path) {
    // The overload taking an error code does not throw, so cleaning up a file that is absent
    // passes quietly.
    std::error_code ignored;
    fs::remove(path, ignored);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pj::testing
