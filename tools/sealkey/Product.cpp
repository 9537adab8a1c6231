#include "Product.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "ExitCodes.h"
#include "System.h"
#include "Text.h"

namespace sealkey {

namespace {

// Load wants every one of these names, whichever family is chosen, so a library that offers just
// one family is refused.
const char* const kExportNames[] = {
    "CloseSession",    "GetSealCount",   "GetSealInfo",     "GetSerial",        "GetSignCert",
    "InitialSession",  "PJ_CloseSession", "PJ_GetSealCount", "PJ_GetSealInfo",   "PJ_GetSerial",
    "PJ_InitialSession", "PJ_VerifyUserPin", "RawSignData",   "VerifyUserPin",    "ZR_CloseSession",
    "ZR_GetSealCount", "ZR_GetSealInfo", "ZR_GetSerial",    "ZR_InitialSession", "ZR_VerifyUserPin",
};

// Fn must be the pointer type that matches the export's real signature; nothing checks this at run
// time. The address is copied bytewise because C++ does not guarantee a cast from a data pointer
// to a function pointer, and the assertion keeps the two sizes equal.
template <typename Fn>
Fn Resolve(pj::platform::LibraryHandle module, const std::string& name) {
    void* address = pj::platform::LookupSymbol(module, name.c_str());
    Fn fn = nullptr;
    static_assert(sizeof(fn) == sizeof(address), "function and data pointers differ");
    std::memcpy(&fn, &address, sizeof(fn));
    return fn;
}

std::string Prefix(ExportFamily family) {
    switch (family) {
        case ExportFamily::Pj: return "PJ_";
        case ExportFamily::Zr: return "ZR_";
        case ExportFamily::Plain: break;
    }
    return "";
}

}  // namespace

// The function pointers point into this module, so a session must be closed before this runs.
// ClientSession gets that order from its layout: its destructor body closes the session, and its
// library_ member is destroyed afterwards.
ProductLibrary::~ProductLibrary() { pj::platform::FreeLibraryHandle(module_); }

bool ProductLibrary::Load(const std::string& path, ExportFamily family, std::string& error) {
    module_ = pj::platform::LoadLibraryByName(path.c_str());
    if (module_ == nullptr) {
        error = "cannot load the product library " + path + "; build it, or name it with --library PATH";
        return false;
    }
    // All missing names are gathered before failing, so one message lists the lot.
    std::string missing;
    for (const char* name : kExportNames) {
        if (pj::platform::LookupSymbol(module_, name) == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (!missing.empty()) {
        error = path + " is not the PJ_DidoRedoDave library (it lacks " + missing + "); name the right one with --library";
        pj::platform::FreeLibraryHandle(module_);
        // Cleared so that the destructor does not free the same handle a second time.
        module_ = nullptr;
        return false;
    }
    family_ = family;
    const std::string prefix = Prefix(family);
    closeSession_ = Resolve<PFN_CloseSession>(module_, prefix + "CloseSession");
    getSealCount_ = Resolve<PFN_GetSealCount>(module_, prefix + "GetSealCount");
    getSealInfo_ = Resolve<PFN_GetSealInfo>(module_, prefix + "GetSealInfo");
    getSerial_ = Resolve<PFN_GetSerial>(module_, prefix + "GetSerial");
    verifyUserPin_ = Resolve<PFN_VerifyUserPin>(module_, prefix + "VerifyUserPin");
    // These two exist under their plain names only.
    getSignCert_ = Resolve<PFN_GetSignCert>(module_, "GetSignCert");
    rawSignData_ = Resolve<PFN_RawSignData>(module_, "RawSignData");
    // Just one of the two session pointers is filled, since their return types differ;
    // InitialSession picks by the same family_ and must stay in step with this branch.
    if (family == ExportFamily::Pj) {
        pjInitialSession_ = Resolve<PFN_PJ_InitialSession>(module_, "PJ_InitialSession");
    } else {
        initialSession_ = Resolve<PFN_InitialSession>(module_, prefix + "InitialSession");
    }
    return true;
}

bool ProductLibrary::InitialSession(void** session) const {
    // PJ_InitialSession answers a 32-bit 1 or 0, the other two a one-byte bool.
    if (family_ == ExportFamily::Pj) return pjInitialSession_(session) == 1;
    return initialSession_(session);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    // A slash in first place is itself the folder: "/a.so" gives "/", where "bin/a.so" gives
    // "bin".
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    if (last == '/' || last == '\\') return folder + name;
    // Keep the separator the folder already uses.
    const char separator = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos ? '\\' : '/';
    return folder + separator + name;
}

std::string LibraryFile(const std::string& stem) { return pj::platform::LoadedLibraryName((stem + ".dll").c_str()); }

std::string ProductLibraryPath(const Globals& globals) {
    if (!globals.library.empty()) return globals.library;
    const std::string folder = FolderOf(sys::ExecutablePath());
    const std::string beside = JoinPath(folder, LibraryFile("PJ_DidoRedoDave"));
    // Installed natively, the library lies in the prefix's library folder rather than beside us
    // (on Windows that folder is our own).
    std::error_code ec;
    if (!std::filesystem::exists(beside, ec)) {
        const std::string installed =
            JoinPath(JoinPath(folder, SEALKEY_INSTALLED_LIBRARY_FOLDER), LibraryFile("PJ_DidoRedoDave"));
        if (std::filesystem::exists(installed, ec)) return installed;
    }
    return beside;
}

void PreloadCompanions(const std::string& folder) {
    // Kept for the life of the process, as the product keeps its own loads.
    static std::vector<pj::platform::LibraryHandle> kept;
    // A companion that does not load is passed over without a message, so its absence does not
    // stop the session from opening.
    for (const char* name : {"VIRovozoDozazer.dll", "REVuz.dll"}) {
        const std::string path = JoinPath(folder, name);
        if (pj::platform::LibraryHandle module = pj::platform::LoadLibraryByName(path.c_str())) kept.push_back(module);
    }
}

ClientSession::~ClientSession() {
    if (handle_ != nullptr) library_.CloseSession(handle_);
}

int ClientSession::Open(const Globals& globals) {
    const std::string path = ProductLibraryPath(globals);
    PreloadCompanions(FolderOf(path));
    std::string error;
    if (!library_.Load(path, globals.exports, error)) return Fail(kExitFile, error);
    void* handle = nullptr;
    if (!library_.InitialSession(&handle) || handle == nullptr) {
        return Fail(kExitNoKey, "no session: no supported key was found; plug the key in (or check its driver) and try again");
    }
    handle_ = handle;
    std::vector<char> serial(kSerialBufferSize + 1, '\0');
    std::int32_t length = 0;
    if (library_.GetSerial(handle_, serial.data(), &length) && length >= 0 &&
        static_cast<std::size_t>(length) <= kSerialBufferSize) {
        serial_.assign(serial.data(), strnlen(serial.data(), static_cast<std::size_t>(length)));
        haveSerial_ = true;
    }
    // --expect-serial checks the key the library chose; so does --serial here, since a client
    // cannot choose: the exports take the key the library selects.
    for (const std::string* wanted : {&globals.expectSerial, &globals.serial}) {
        if (wanted->empty()) continue;
        const char* option = wanted == &globals.serial ? "--serial" : "--expect-serial";
        if (!haveSerial_) {
            return Fail(kExitNoKey, std::string("the key's serial cannot be read, so it cannot be checked against ") + option);
        }
        std::string expected;
        if (!Given(globals, *wanted, expected) || expected != serial_) {
            if (wanted == &globals.serial) {
                return Fail(kExitNoKey, "the session is on the key with serial " + Shown(globals, serial_) + ", not " +
                                            *wanted + "; client commands use the key the library selects (--serial "
                                            "picks the key of management commands only); remove other keys and try again");
            }
            return Fail(kExitNoKey, "the session is on the key with serial " + Shown(globals, serial_) + ", not " +
                                        *wanted + "; remove other keys and try again");
        }
    }
    return kExitOk;
}

}  // namespace sealkey
