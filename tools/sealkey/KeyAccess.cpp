/*
 * Finds the keys that answer through the SKF and file-API drivers, picks one and hands it to a
 * ManagedKey. Open builds the driver list from the options, has FindPresentKeys bind the devices
 * and ChooseKeyBySerial decide, then moves the chosen binding out of the list with Take.
 * OpenWithSerial takes the key with an exact serial instead, and ProbePlatform uses it to judge
 * that key's platform. Both ways of opening load the companion libraries before they bind a
 * driver.
 */
#include "KeyAccess.h"

#include <cstring>

#include "ExitCodes.h"
#include "Product.h"
#include "System.h"
#include "Text.h"
#include "token/AcceptedPlatforms.h"
#include "api/BuiltInDrivers.h"
#include "platform/Platform.h"
#include "token/ResultCodes.h"
#include "token/SessionContext.h"

namespace sealkey {

namespace {

using Candidate = ManagementDriver;

// Any driver family other than Huada counts as SKF.
KeyFamily FamilyOf(const pj::api::BuiltInDriver& driver) {
    return driver.family == pj::api::DriverFamily::Huada ? KeyFamily::File : KeyFamily::Skf;
}

bool Wanted(const Globals& globals, KeyFamily family) {
    switch (globals.family) {
        case FamilyChoice::Skf: return family == KeyFamily::Skf;
        case FamilyChoice::File: return family == KeyFamily::File;
        case FamilyChoice::Any: break;
    }
    return true;
}

// The drivers a management command looks through, in the product's order: --driver alone when
// given, else the product's list within --family.
std::vector<Candidate> ManagementCandidates(const Globals& globals) {
    // A named driver replaces the whole list and is taken as SKF, so --family has no effect beside
    // it.
    if (!globals.driver.empty()) return {{KeyFamily::Skf, globals.driver}};
    std::vector<Candidate> candidates;
    for (const pj::api::BuiltInDriver& driver : pj::api::BuiltInDrivers()) {
        if (Wanted(globals, FamilyOf(driver))) candidates.push_back({FamilyOf(driver), driver.path});
    }
    return candidates;
}

// Every driver a key of either family may answer through, --driver standing for the SKF ones.
std::vector<Candidate> LookupCandidates(const Globals& globals) {
    std::vector<Candidate> candidates;
    if (!globals.driver.empty()) candidates.push_back({KeyFamily::Skf, globals.driver});
    for (const pj::api::BuiltInDriver& driver : pj::api::BuiltInDrivers()) {
        // The named driver, already first in the list, stands in for the built-in SKF ones, while
        // the file-API drivers stay in. Unlike ManagementCandidates, this does not look at
        // --family.
        if (FamilyOf(driver) == KeyFamily::Skf && !globals.driver.empty()) continue;
        candidates.push_back({FamilyOf(driver), driver.path});
    }
    return candidates;
}

std::string Describe(const Globals& globals, const PresentKey& key) {
    return std::string(key.family == KeyFamily::File ? "the file-API key " : "the SKF key ") +
           (key.serial.empty() ? std::string("(no serial)") : Shown(globals, key.serial)) + " (" +
           pj::platform::LoadedLibraryName(key.driverPath.c_str()) + ")";
}

// Loads the library only to see whether it can be loaded, and gives the handle back at once so
// that the probe itself does not keep it in memory.
bool Loads(const std::string& driver) {
    pj::platform::LibraryHandle probe = pj::platform::LoadLibraryByName(driver.c_str());
    if (probe == nullptr) return false;
    pj::platform::FreeLibraryHandle(probe);
    return true;
}

// Names the drivers that were tried. With SKF drivers a and b and file-API driver c it begins "no
// SKF key found through a or b, nor a file-API key through c"; with c alone, "no file-API key
// found through c". A file-API library that does not load is pointed out as well, since plugging
// in a key would not help then.
std::string NoKeyMessage(const Globals& globals, const std::vector<Candidate>& candidates) {
    if (!globals.driver.empty()) {
        return "no key answers through the driver " + globals.driver + "; plug the key in and try again";
    }
    std::string skf;
    std::string file;
    bool fileDriverFound = true;
    for (const Candidate& candidate : candidates) {
        const std::string name = pj::platform::LoadedLibraryName(candidate.path.c_str());
        if (candidate.family == KeyFamily::Skf) {
            skf += (skf.empty() ? "" : " or ") + name;
        } else {
            file = name;
            fileDriverFound = Loads(candidate.path);
        }
    }
    std::string message;
    if (!skf.empty()) message = "no SKF key found through " + skf;
    if (!file.empty()) {
        message += (message.empty() ? "no file-API key found through " : ", nor a file-API key through ") + file;
        if (!fileDriverFound) {
            message += sys::LibrariesFoundThroughEnvironment()
                           ? " (which is not on the library search path, LD_LIBRARY_PATH)"
                           : " (which is neither beside sealkey nor in the system folders)";
        }
    }
    return message + (skf.empty() ? "; plug the key in (the library uses file-API key number 0)"
                                  : "; plug the key in, or name its driver with --driver PATH");
}

}  // namespace

std::vector<std::string> DefaultDriverPaths() {
    std::vector<std::string> paths;
    for (const pj::api::BuiltInDriver& driver : pj::api::BuiltInDrivers()) {
        if (driver.family == pj::api::DriverFamily::Skf) paths.push_back(driver.path);
    }
    return paths;
}

std::string SerialOf(pj::token::CUsbKeyBase& keyOperator) {
    // The buffer starts as zeros and its last byte is set to zero again after the read, so the
    // text ends inside the buffer even if the operator fills it. A failed read gives an empty
    // serial, which callers treat as unknown.
    std::vector<char> serial(pj::token::kSerialBufferSize, '\0');
    if (keyOperator.ReadSerial(serial.data()) != pj::token::kOk) return {};
    serial.back() = '\0';
    return serial.data();
}

std::vector<ManagementDriver> ManagementDrivers(const Globals& globals) { return ManagementCandidates(globals); }

std::vector<PresentKey> FindPresentKeys(const std::vector<ManagementDriver>& drivers, bool firstOnly) {
    std::vector<PresentKey> present;
    for (const ManagementDriver& driver : drivers) {
        std::unique_ptr<FamilyKey> lister = BindKey(driver.family, driver.path);
        std::vector<pj::token::KeyDevice> devices;
        // A driver that cannot list its devices, or lists none, is passed over so that the
        // remaining drivers still get their turn.
        if (lister->Operator().ListDevices(&devices) != pj::token::kOk || devices.empty()) continue;
        // The key the operator takes without a choice, told by its serial.
        std::string firstSerial;
        if (lister->Operator().IsExist() == pj::token::kOk) firstSerial = SerialOf(lister->Operator());
        lister.reset();
        bool firstMarked = false;
        for (const pj::token::KeyDevice& device : devices) {
            // Each device gets a binding of its own, which moves into its entry, so the caller can
            // keep one key and drop the others. A device that cannot be chosen or does not answer
            // is left out.
            std::unique_ptr<FamilyKey> key = BindKey(driver.family, driver.path);
            if (key->Operator().ChooseDevice(device.name.c_str()) != pj::token::kOk) continue;
            if (key->Operator().IsExist() != pj::token::kOk) continue;
            // The braces make the initialisers run from left to right, so the serial is read
            // through key before key is moved into the entry.
            PresentKey entry{driver.family, driver.path, device.name, SerialOf(key->Operator()), false, std::move(key)};
            // At most one key per driver is marked. An unreadable first serial marks none, and of
            // two keys with the same serial the one listed first gets the mark.
            if (!firstMarked && !firstSerial.empty() && entry.serial == firstSerial) {
                entry.firstChoice = true;
                firstMarked = true;
            }
            present.push_back(std::move(entry));
            if (firstOnly) return present;
        }
    }
    return present;
}

// Goes by the provider name the operator reports; a kind not listed here is shown as plain "SKF".
std::string FamilyNameOf(pj::token::CUsbKeyBase& keyOperator) {
    // The session kind the product gives this operator's keys.
    switch (pj::token::ProviderKindFromName(keyOperator.GetProviderName())) {
        case pj::token::kSkfApp: return "SKF (SKF_APP)";
        case pj::token::kHaiTai: return "SKF (HaiTai GEA)";
        case pj::token::kHuada: return "file-API (HD_HardAPI)";
        default: break;
    }
    return "SKF";
}

std::string ManagedKey::LoadedDriver() const { return pj::platform::LoadedLibraryName(driverPath_.c_str()); }

std::string ManagedKey::FamilyName() const { return FamilyNameOf(key_->Operator()); }

// Moves the binding out of the entry, so the entry's key must not be used afterwards; the other
// fields are copied and stay readable.
void ManagedKey::Take(PresentKey& present) {
    key_ = std::move(present.key);
    driverPath_ = present.driverPath;
    serial_ = present.serial;
    device_ = present.device;
}

int ManagedKey::Open(const Globals& globals, KeyUse use, bool quiet) {
    auto fail = [quiet](int code, const std::string& message) { return quiet ? code : Fail(code, message); };
    // The operators load the picture codec by bare name; let them find the one beside the product.
    PreloadCompanions(FolderOf(ProductLibraryPath(globals)));
    // Tried before the search, so that a wrong path is reported as a file error and not as a
    // missing key.
    if (!globals.driver.empty() && !Loads(globals.driver)) {
        return fail(kExitFile, "cannot load the SKF driver " + globals.driver + "; check the path given with --driver");
    }
    const std::vector<Candidate> candidates = ManagementCandidates(globals);
    std::string wanted;
    if (!globals.serial.empty() && !Given(globals, globals.serial, wanted)) {
        return fail(kExitUsage, "--serial is not text that converts to GBK");
    }
    // A write, or a choice by serial, looks at every key on every driver, so it never lands on
    // one key while the user meant another.
    const bool lookAtAll = use == KeyUse::Write || !wanted.empty();
    // The second argument is firstOnly: a read without --serial stops at the first key that
    // answers, while a write or a choice by serial collects them all.
    std::vector<PresentKey> present = FindPresentKeys(candidates, !lookAtAll);
    // Built in the same order as present, one entry for each key, because choice.index is later
    // used to pick from present.
    std::vector<FoundKey> found;
    for (const PresentKey& key : present) found.push_back({key.family, Describe(globals, key), key.serial});
    const KeyChoice choice = ChooseKeyBySerial(found, use == KeyUse::Write, wanted);
    if (choice.several) return fail(kExitUsage, SeveralKeysMessage(found, choice.bothFamilies));
    // With no key found there is nothing to list, so this message is kept for the case where other
    // keys did answer.
    if (choice.noSuchSerial && !found.empty()) {
        return fail(kExitNoKey, "no key has the serial " + globals.serial + "; the keys found are " + KeyList(found) +
                                    " (see 'sealkey list')");
    }
    if (choice.index < 0) return fail(kExitNoKey, NoKeyMessage(globals, candidates));
    Take(present[static_cast<std::size_t>(choice.index)]);
    // This checks the choice but does not steer it: a read that stopped at the first key compares
    // that key alone. A key whose serial could not be read fails the check. The key is already
    // held at this point, so callers must go by the return code.
    if (!globals.expectSerial.empty()) {
        std::string expected;
        if (serial_.empty() || !Given(globals, globals.expectSerial, expected) || expected != serial_) {
            return fail(kExitNoKey, "the key found has serial " + Shown(globals, serial_) + ", not " + globals.expectSerial +
                                        "; remove other keys or check --expect-serial");
        }
    }
    return kExitOk;
}

bool ManagedKey::OpenWithSerial(const Globals& globals, const std::string& serial) {
    // A key whose serial cannot be read is listed with an empty one, so an empty request would
    // match such a key.
    if (serial.empty()) return false;
    PreloadCompanions(FolderOf(ProductLibraryPath(globals)));
    for (PresentKey& key : FindPresentKeys(LookupCandidates(globals))) {
        // The comparison is byte for byte, and the first match is taken. Nothing is printed when
        // no key matches; the caller gets false.
        if (key.serial != serial) continue;
        Take(key);
        return true;
    }
    return false;
}

PlatformVerdict ProbePlatform(const Globals& globals, const std::string& serial, std::string* platformName) {
    ManagedKey key;
    // Only a reading of the very key the session is on tells anything about it.
    if (!key.OpenWithSerial(globals, serial)) return PlatformVerdict::Unknown;
    // One byte longer than the unit ID and zeroed, so that the text stays terminated when all
    // kUnitIdLength bytes are used.
    char unitId[pj::token::kUnitIdLength + 1] = {};
    if (key.Operator().ReadUnitId(unitId) != pj::token::kOk) return PlatformVerdict::Unknown;
    const std::string name = pj::token::PlatformNameFromUnitId(unitId, pj::token::kUnitIdLength);
    // Written only once the unit ID has been read: with the verdict Unknown the caller's string is
    // unchanged. A null pointer means the name is not wanted.
    if (platformName != nullptr) *platformName = name;
    return pj::token::IsAcceptedPlatform(name) ? PlatformVerdict::Accepted : PlatformVerdict::Refused;
}

std::string RefusedPlatformMessage(const Globals& globals, const std::string& platformName) {
    return "the key was issued for the platform '" + Shown(globals, platformName) +
           "', which this library does not accept; issue it for an accepted one (sealkey platforms, sealkey init)";
}

std::string OperatorResultText(int result) {
    switch (result) {
        case pj::token::kOk: return "done";
        case pj::token::kKeyUnreachable: return "the key could not be reached";
        case pj::token::kTokenStepFailed: return "a step on the key failed (application, file or conversion)";
        case pj::token::kBadArgument: return "the key operator refused an argument";
        case pj::token::kSealNameExists: return "a seal of that name is already on the key";
        case pj::token::kNoFreeSpace: return "the key has no room for the picture";
        // A code without a text of its own falls through to its number, so 99, if it is none of
        // those above, would read "result 99".
        default: break;
    }
    return "result " + std::to_string(result);
}

}  // namespace sealkey
