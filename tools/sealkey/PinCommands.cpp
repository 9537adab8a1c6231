// The user PIN's own commands: change-pin (the user PIN itself) and unblock-pin (the
// administrator PIN sets a new user PIN, also when the old one is locked). SKF keys only: a
// Huada key's driver checks the user PIN and does nothing more with it.
#include <string>

#include "Commands.h"
#include "ExitCodes.h"
#include "KeyAccess.h"
#include "Pin.h"
#include "System.h"
#include "Text.h"
#include "WriteStep.h"
#include "token/ResultCodes.h"

namespace sealkey {

namespace {

std::string SerialText(const Globals& globals, const ManagedKey& key) {
    return key.Serial().empty() ? std::string("(no serial)") : Shown(globals, key.Serial());
}

// The key the command changes a PIN on, which must be one whose driver manages PINs.
int OpenPinKey(const Globals& globals, const char* command, ManagedKey& key) {
    if (int rc = key.Open(globals, KeyUse::Write); rc != kExitOk) return rc;
    if (!key.Family().Operator().ManagesUserPin()) {
        return Fail(kExitUsage, std::string(command) + " works on SKF keys: the " + key.FamilyName() +
                                    " driver checks the user PIN and offers no call to change or unblock it (a locked "
                                    "PIN: " + kFileKeyUnblockBy + ")");
    }
    return kExitOk;
}

// Two PIN sources may not both read standard input.
int OneFromStdin(const ParsedArgs& args, const PinRole& first, const PinRole& second) {
    if (PinFromStdin(args, first) && PinFromStdin(args, second)) {
        return Fail(kExitUsage, std::string("only one PIN can come from standard input: ") + first.fileOption + " and " +
                                    second.fileOption + " both name '-'");
    }
    return kExitOk;
}

int PinWriteFailed(ManagedKey& key, int result, const std::string& lead) {
    if (result == pj::token::kKeyUnreachable) return Fail(kExitNoKey, "the key could not be reached; plug it in and try again");
    if (result == pj::token::kBadArgument) return Fail(kExitUsage, "a PIN is empty or longer than the key operator presents");
    return ReportRefusedPin(VerdictOf(key.Family().Operator()), lead);
}

}  // namespace

int RunChangePin(const Globals& globals, const ParsedArgs& args) {
    if (!args.positional.empty()) return Fail(kExitUsage, "change-pin takes no arguments; PINs never come from the command line");
    if (int rc = OneFromStdin(args, kUserPinRole, kNewPinRole); rc != kExitOk) return rc;
    ManagedKey key;
    if (int rc = OpenPinKey(globals, "change-pin", key); rc != kExitOk) return rc;
    Pin oldPin;
    if (int rc = ObtainPin(args, kUserPinRole, true, oldPin); rc != kExitOk) return rc;
    Pin newPin;
    if (int rc = ObtainPin(args, kNewPinRole, true, newPin); rc != kExitOk) return rc;
    WriteStep step;
    const int result = key.Family().Operator().ChangeUserPin(oldPin.CStr(), newPin.CStr());
    oldPin.Wipe();
    newPin.Wipe();
    if (result != pj::token::kOk) {
        return AfterWrite(step, PinWriteFailed(key, result, "the key refused the user PIN; it was not changed"));
    }
    std::printf("the user PIN of the key %s is changed\n", SerialText(globals, key).c_str());
    return step.Finish();
}

int RunUnblockPin(const Globals& globals, const ParsedArgs& args) {
    if (!args.positional.empty()) return Fail(kExitUsage, "unblock-pin takes no arguments; PINs never come from the command line");
    if (int rc = OneFromStdin(args, kAdminPinRole, kNewPinRole); rc != kExitOk) return rc;
    ManagedKey key;
    if (int rc = OpenPinKey(globals, "unblock-pin", key); rc != kExitOk) return rc;
    Pin adminPin;
    if (int rc = ObtainPin(args, kAdminPinRole, true, adminPin); rc != kExitOk) return rc;
    Pin newPin;
    if (int rc = ObtainPin(args, kNewPinRole, true, newPin); rc != kExitOk) return rc;
    WriteStep step;
    const int result = key.Family().Operator().UnblockUserPin(adminPin.CStr(), newPin.CStr());
    adminPin.Wipe();
    newPin.Wipe();
    if (result != pj::token::kOk) {
        return AfterWrite(step, PinWriteFailed(key, result,
                                               "the key refused the administrator PIN; the user PIN was not unblocked"));
    }
    std::printf("the user PIN of the key %s is unblocked and set anew, with all its tries\n", SerialText(globals, key).c_str());
    return step.Finish();
}

}  // namespace sealkey
