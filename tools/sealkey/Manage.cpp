// The management commands: the token operator's own operations, which the product uses for
// issuing keys and does not export. Every command checks all it can before the first write and
// asks before writing unless --yes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "DriverCall.h"
#include "ExitCodes.h"
#include "Files.h"
#include "Json.h"
#include "KeyAccess.h"
#include "Pin.h"
#include "System.h"
#include "Text.h"
#include "WriteStep.h"
#include "token/AcceptedPlatforms.h"
#include "gif/Gif.h"
#include "platform/Platform.h"
#include "token/KeyInfo.h"
#include "token/SealCodec.h"
#include "token/DefaultUserPin.h"
#include "token/ResultCodes.h"

namespace sealkey {

namespace {

using pj::token::KeyInfoRecord;

// Every number but the three known modes, 0 included, gives "NONE". The callers print the number
// beside the name, so a stray mode of 7 still shows as "7 (NONE)".
const char* ModeName(int mode) {
    switch (mode) {
        case pj::token::kUserModeCommon: return "COMMON";
        case pj::token::kUserModeAdmin: return "ADMIN";
        case pj::token::kUserModeSuper: return "SUPER";
        default: break;
    }
    return "NONE";
}

// Wording for the code GetStatus delivers. RunStatus prints the code in front of it, so a code
// outside 0 to 4 reads "unknown" without being lost.
const char* StatusText(int status) {
    switch (status) {
        case 0: return "ready";
        case 1: return "bio flag not set";
        case 2: return "format flag not set (not formatted)";
        case 3: return "init flag not set (not initialised)";
        case 4: return "locked";
        default: break;
    }
    return "unknown";
}

// The serial as questions and results quote it. A key without one gets a placeholder, so sentences
// such as "Format the key (no serial)?" stay readable.
std::string Serial(const Globals& globals, const ManagedKey& key) {
    return key.Serial().empty() ? std::string("(no serial)") : Shown(globals, key.Serial());
}

// The gate in front of each command's first write: kExitOk means go on, anything else is the exit
// code to return. Commands call it after their checks, so the user is asked only about a write
// that has passed them. With --yes it answers before a terminal is needed.
int Confirm(const Globals& globals, const std::string& question) {
    if (globals.yes) return kExitOk;
    std::string answer;
    // A failed read counts as a refusal, never as consent: a script run without --yes stops here
    // with the key unchanged.
    if (!sys::ReadAnswerLine((question + " [y/N] ").c_str(), answer)) {
        return Fail(kExitNotConfirmed, "not confirmed: there is no terminal to ask on; add --yes to write without asking");
    }
    // Just these five spellings agree. An empty line, or anything else such as "yEs", is a no, as
    // the capital N in the prompt promises.
    if (answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes") return kExitOk;
    return Fail(kExitNotConfirmed, "not confirmed; nothing was written to the key");
}

// The key information file, which every write below needs whole: a key without one is not
// initialised, and a field write would create a short file in its place.
int ReadInfo(ManagedKey& key, KeyInfoRecord& record) {
    // Start from a fresh record, so nothing the caller left in it can pass for key data.
    record = KeyInfoRecord{};
    const int result = key.Operator().ReadKeyInfo(&record);
    // Tested before the general failure, because the advice differs: a key that was pulled out
    // must be plugged in again, and telling its owner to initialise it would cost the seals on it.
    if (result == pj::token::kKeyUnreachable) return Fail(kExitNoKey, "the key went away; plug it in and try again");
    if (result != pj::token::kOk) {
        return Fail(kExitKeyFailed, "the key has no readable key information file; initialise it with 'sealkey init'");
    }
    return kExitOk;
}

// An optional PIN, verified before writing so the operator can authenticate again when the key
// wants the user PIN for a file write.
int LoginIfAsked(const ParsedArgs& args, ManagedKey& key, Pin& pin) {
    if (!args.Has("--pin-file") && !args.Has("--pin-env") && !args.Has("--pin-prompt")) return kExitOk;
    if (int rc = ObtainPin(args, false, pin); rc != kExitOk) return rc;
    const int result = key.Operator().VerifyUserKeyPin(pin.CStr());
    pin.Wipe();
    if (result != pj::token::kOk) return ReportRefusedPin(VerdictOf(key.Family().Operator()), "the key refused the PIN; nothing was written");
    return kExitOk;
}


// Counts over the whole slot array, not just the slots add-seal can fill, so the figure may
// include seals in slots that WriteSealData does not use.
int SealsInUse(const KeyInfoRecord& record) {
    return static_cast<int>(std::count_if(std::begin(record.slots), std::end(record.slots),
                                           [](const pj::token::SealSlot& slot) { return slot.inUse; }));
}

int WriteFailed(ManagedKey& key, const std::string& what, int result) {
    const std::string call = FailedDriverCallText(key.Operator().LastDriverFailure());
    if (result == pj::token::kKeyUnreachable) {
        return Fail(kExitNoKey, what + ": the key could not be reached" + call + "; plug it in and try again");
    }
    return Fail(kExitKeyFailed, what + ": " + OperatorResultText(result) + call);
}

// The MD5 digest of the default user PIN as 32 upper-case hex digits, the form in which RunStatus
// compares it with the digest text stored on the key. Empty when the PIN or the digest cannot be
// had, so a caller must not take two empty texts for a match.
std::string DefaultPinDigest() {
    std::string pin;
    if (!pj::token::DefaultUserPin(&pin)) return {};
    unsigned char digest[16] = {};
    int step = 0;
    if (pj::platform::Md5Digest(pin.data(), pin.size(), digest, &step) != 0) return {};
    char text[33] = {};
    // Each pass writes two digits and a terminator, and the next pass overwrites that terminator.
    // The last one, i = 15, puts digits at 30 and 31 and the terminator at 32, which is why text
    // has 33 bytes. The 02 keeps the leading zero: byte 0x0A becomes "0A".
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02X", digest[i]);
    return text;
}

// Checks the shape first, then the range of each number, then the length of the month. 2024-02-29
// passes; 2023-02-29, 2024-04-31 and 2024-4-01 do not.
bool ValidDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    long year = 0, month = 0, day = 0;
    // The length test above makes these substr offsets valid, and the month range keeps the index
    // into kDays between 0 and 11. Both must stay ahead of the table lookup.
    if (!ParseInt(text.substr(0, 4), 1900, 9999, year) || !ParseInt(text.substr(5, 2), 1, 12, month) ||
        !ParseInt(text.substr(8, 2), 1, 31, day)) {
        return false;
    }
    // February stands at 29 here; the leap-year test takes that day away in the other years. By
    // that test 2000 is a leap year and 1900 is not.
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // For 2023-02-29 the table lets 29 through and the second half rejects it, as 2023 is no leap
    // year. For 2024-04-31 the table alone refuses, 31 being more than 30.
    return day <= kDays[month - 1] && !(month == 2 && day == 29 && !leap);
}

// The seal time as keys hold it: a date and a time of day, "YYYY-MM-DD HH:MM:SS", or the date
// alone.
bool ValidSealTime(const std::string& text) {
    if (text.size() == 10) return ValidDate(text);
    if (text.size() != 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':') return false;
    long hour = 0, minute = 0, second = 0;
    return ValidDate(text.substr(0, 10)) && ParseInt(text.substr(11, 2), 0, 23, hour) &&
           ParseInt(text.substr(14, 2), 0, 59, minute) && ParseInt(text.substr(17, 2), 0, 59, second);
}

// Today as "YYYY-MM-DD", which compares with a valid date as text does.
std::string Today() {
    const pj::platform::LocalTime t = pj::platform::CurrentLocalTime();
    char text[16];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

// The computer's local time, not one read from the key, as "YYYY-MM-DD hh:mm:ss". That is 19
// characters for a four-digit year, and add-seal uses it when --time is not given.
std::string Now() {
    const pj::platform::LocalTime t = pj::platform::CurrentLocalTime();
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// A key text from the command line, converted and held to the width of its field.
int TextArgument(const Globals& globals, const std::string& option, const std::string& value, std::size_t width,
                 std::string& out) {
    if (!Given(globals, value, out)) {
        return Fail(kExitUsage, option + " is not text that converts to GBK: it is not valid in the terminal's character set (" +
                                    CharsetText(globals) + ") or holds a character GBK has no form for");
    }
    // A control character would reach every client's screen from the key.
    if (HasControlByte(out)) return Fail(kExitUsage, option + " holds a control character (a line end, tab or escape); key texts take none");
    if (out.size() > width) {
        return Fail(kExitUsage, option + " is " + std::to_string(out.size()) + " bytes long; the key holds at most " +
                                    std::to_string(width));
    }
    return kExitOk;
}

// ---- add-seal ------------------------------------------------------------------------------------

// The largest picture GetSealInfo reads back: a larger one could be stored but never read by a
// client.
constexpr std::size_t kMaxSealPicture = pj::token::kLargestSealPicture;
// WriteSealData fills only the slots whose entries lie wholly inside the key information file.
constexpr int kWritableSeals = pj::token::kLastWritableSealId - pj::token::kFirstSealId + 1;

// The seal add-seal is asked for, checked before the key is touched.
struct NewSeal {
    std::string name;  // GBK
    // What --time gave, or the moment the command ran; at most kSealTimeWidth bytes, which
    // WriteSeal relies on when it copies.
    std::string time;
    std::string lastTime;  // empty: none given
    // The whole GIF file as read. The same bytes go to WriteSealData and, with --plain, to the
    // rewrite that follows.
    std::vector<std::uint8_t> picture;
    // Filled by TakePicture from the GIF's screen size and used for the texts shown to the user;
    // the calls that write to the key do not take them.
    int width = 0;
    int height = 0;
};

// The seal's name, its time and its last valid day, as the key's fields take them.
int TakeSealTexts(const Globals& globals, const ParsedArgs& args, NewSeal& seal) {
    if (int rc = TextArgument(globals, "--name", args.Get("--name"), pj::token::kSealNameWidth, seal.name); rc != kExitOk) {
        return rc;
    }
    if (seal.name.empty()) return Fail(kExitUsage, "--name must not be empty");
    seal.time = args.Get("--time", Now());
    if (!ValidSealTime(seal.time)) {
        return Fail(kExitUsage, "--time must be YYYY-MM-DD HH:MM:SS (or the date YYYY-MM-DD alone), not '" +
                                    Shown(globals, seal.time) + "'");
    }
    seal.lastTime = args.Get("--last-time");
    if (args.Has("--last-time") && !ValidDate(seal.lastTime)) {
        return Fail(kExitUsage, "--last-time must be a date YYYY-MM-DD, not '" + seal.lastTime + "'");
    }
    // Dates of one form compare as text; the seal is valid from its own day.
    const std::string sealDay = seal.time.substr(0, 10);
    if (!seal.lastTime.empty() && seal.lastTime < sealDay) {
        return Fail(kExitUsage, "--last-time " + seal.lastTime + " is before the seal's time " + sealDay +
                                    "; a seal is valid from its time to its last day");
    }
    return kExitOk;
}

// The picture: a GIF file small enough for clients to read back.
int TakePicture(const std::string& path, NewSeal& seal) {
    if (!ReadWholeFile(path, seal.picture)) return Fail(kExitFile, "cannot read the picture " + path);
    if (!pj::gif::ScreenSize(seal.picture, seal.width, seal.height)) {
        return Fail(kExitUsage, path + " is not a GIF picture; seals are GIF files");
    }
    if (seal.picture.size() > kMaxSealPicture) {
        return Fail(kExitUsage, path + " has " + std::to_string(seal.picture.size()) +
                                    " bytes; clients read seal pictures of at most " + std::to_string(kMaxSealPicture) +
                                    " bytes");
    }
    // Clients decode the whole picture: one cut short or damaged would be a seal nobody can show.
    // Its block structure to the trailer, every pixel through the system's decoder (giflib
    // natively, the Windows imaging component), and the measurement the library itself makes of
    // it (GDI+ on Windows).
    pj::gif::Picture decoded;
    int measuredWidth = 0;
    int measuredHeight = 0;
    if (!pj::gif::WholeFile(seal.picture) || !pj::gif::Decode(seal.picture, decoded) ||
        !pj::platform::DecodePictureSize(seal.picture.data(), seal.picture.size(), &measuredWidth, &measuredHeight)) {
        return Fail(kExitUsage, path + " starts like a GIF but does not decode: it is cut short or damaged");
    }
    return kExitOk;
}

// For example "120x120 pixels, 3456 bytes". It needs a seal that TakePicture has filled in; before
// that it would show zeros.
std::string PictureText(const NewSeal& seal) {
    return std::to_string(seal.width) + "x" + std::to_string(seal.height) + " pixels, " +
           std::to_string(seal.picture.size()) + " bytes";
}

// The number of the first slot whose name field holds this name, in use or not; 0 when none does.
int SlotNamed(const KeyInfoRecord& record, const std::string& name) {
    for (int k = 0; k < pj::token::kSealSlotCount; ++k) {
        // Compares bytes, so the name must already be in GBK like the field, and upper and lower
        // case differ. Index 2 is returned as 3: numbers start at 1, which leaves 0 free to mean
        // "not found".
        if (FieldText(record.slots[k].sealName, pj::token::kSealNameWidth) == name) return k + 1;
    }
    return 0;
}

// What the key must offer before anything is written: the name not yet taken, a free slot that
// takes new seals and room for the picture. A picture file the free slot still holds (left by a
// write that did not finish) is told of in notice: WriteSealData replaces it.
int CheckRoomFor(const Globals& globals, ManagedKey& key, const NewSeal& seal, std::string& notice) {
    KeyInfoRecord record{};
    if (int rc = ReadInfo(key, record); rc != kExitOk) return rc;
    if (const int taken = SlotNamed(record, seal.name); taken != 0) {
        return Fail(kExitKeyFailed, "a seal named '" + Shown(globals, seal.name) + "' is already on the key (seal " +
                                        std::to_string(taken) + "); choose another name");
    }
    const auto freeSlot = std::find_if(record.slots, record.slots + kWritableSeals,
                                       [](const pj::token::SealSlot& slot) { return !slot.inUse; });
    if (freeSlot == record.slots + kWritableSeals) {
        return Fail(kExitKeyFailed, "all " + std::to_string(kWritableSeals) +
                                        " seal slots are in use; delete one first (sealkey del-seal N)");
    }
    const int number = static_cast<int>(freeSlot - record.slots) + 1;
    std::uint32_t leftover = 0;
    if (key.Family().Operator().ReadPictureFileSize(pj::token::kFirstSealId + number - 1, &leftover) == pj::token::kOk) {
        notice = " Slot " + std::to_string(number) + " still holds a picture file of " + std::to_string(leftover) +
                 " bytes that no seal owns (a write that did not finish); it is replaced.";
    }
    std::uint32_t freeSpace = 0;
    if (key.Family().Operator().GetFreeSize(&freeSpace) == pj::token::kOk && seal.picture.size() > freeSpace) {
        return Fail(kExitKeyFailed, "the key has " + std::to_string(freeSpace) + " bytes free, the picture needs " +
                                        std::to_string(seal.picture.size()) + "; delete a seal or use a smaller picture");
    }
    return kExitOk;
}

// The seal through WriteSealData (its last valid day set first), and the number of the slot the
// operator chose for it, found by its name (0 when the key information cannot be read again).
int WriteSeal(ManagedKey& key, const NewSeal& seal, int& number) {
    pj::token::CUsbKeyBase& op = key.Operator();
    if (!seal.lastTime.empty() && op.SetStartAndLastTime(seal.lastTime.c_str()) != pj::token::kOk) {
        return Fail(kExitInternal, "the operator did not take the last time");
    }
    char name35[pj::token::kSealNameWidth + 1] = {};
    char time20[pj::token::kSealTimeWidth + 1] = {};
    std::memcpy(name35, seal.name.data(), seal.name.size());
    std::memcpy(time20, seal.time.data(), seal.time.size());
    op.ForgetDriverFailure();
    if (const int result =
            op.WriteSealData(name35, time20, seal.picture.data(), static_cast<std::uint32_t>(seal.picture.size()));
        result != pj::token::kOk) {
        return WriteFailed(key, "add-seal", result);
    }
    KeyInfoRecord after{};
    number = op.ReadKeyInfo(&after) == pj::token::kOk ? SlotNamed(after, seal.name) : 0;
    return kExitOk;
}

// WriteSealData always stores the codec's form; the GIF itself serves clients without the codec.
int KeepPicturePlain(ManagedKey& key, int number, const NewSeal& seal) {
    const int result = key.Family().Operator().WritePlainPicture(pj::token::kFirstSealId + number - 1, seal.picture.data(),
                                                      static_cast<std::uint32_t>(seal.picture.size()));
    if (result != pj::token::kOk) {
        return Fail(kExitKeyFailed, "seal " + std::to_string(number) +
                                        " was added, but its picture could not be rewritten as a plain GIF: " +
                                        OperatorResultText(result) + "; delete it and add it again");
    }
    return kExitOk;
}

// ---- fields ------------------------------------------------------------------------------------

enum class FieldKind { Flag, Mode, ErrorCounter, UnitId, UserId };

using KeyOperator = pj::token::CUsbKeyBase;

// One row of the table behind get and set: the name typed on the command line and how to reach the
// value. The flags share one signature, so a pair of member pointers serves them all; the other
// kinds have operator methods of differing types and are handled by kind in RunGet and RunSet.
struct Field {
    const char* name;
    FieldKind kind;
    // Both pointers are set in Flag rows and null in the others. Calling through them is valid
    // only in the FieldKind::Flag cases.
    int (KeyOperator::*readFlag)(unsigned char*);
    int (KeyOperator::*writeFlag)(unsigned char);
};

// The order here is the order in which messages list the fields. Another flag needs a row and
// nothing else; another kind also needs a case in RunGet and in both switches of RunSet, since
// none of them has a default to catch it.
const Field kFields[] = {
    {"bio-flag", FieldKind::Flag, &KeyOperator::ReadBioFlag, &KeyOperator::WriteBioFlag},
    {"format-flag", FieldKind::Flag, &KeyOperator::ReadFormatFlag, &KeyOperator::WriteFormatFlag},
    {"init-flag", FieldKind::Flag, &KeyOperator::ReadInitFlag, &KeyOperator::WriteInitFlag},
    {"lock-flag", FieldKind::Flag, &KeyOperator::ReadLockFlag, &KeyOperator::WriteLockFlag},
    {"time-control", FieldKind::Flag, &KeyOperator::ReadTimeControl, &KeyOperator::WriteTimeControl},
    {"mode", FieldKind::Mode, nullptr, nullptr},
    {"error-counter", FieldKind::ErrorCounter, nullptr, nullptr},
    {"unit-id", FieldKind::UnitId, nullptr, nullptr},
    {"user-id", FieldKind::UserId, nullptr, nullptr},
};

// Built from the table, so usage messages name a new row without further change: "bio-flag,
// format-flag, init-flag" and so on.
std::string FieldNames() {
    std::string names;
    for (const Field& field : kFields) names += (names.empty() ? "" : ", ") + std::string(field.name);
    return names;
}

// The field get and set name; null after reporting an unknown one.
const Field* KnownField(const std::string& name) {
    // The match is exact and case counts: "Mode" is not "mode".
    for (const Field& field : kFields) {
        if (name == field.name) return &field;
    }
    // Fail prints the message; its exit code is dropped because this function returns a pointer. A
    // caller that gets null therefore returns kExitUsage itself and prints nothing more.
    Fail(kExitUsage, "unknown field '" + name + "'; fields: " + FieldNames());
    return nullptr;
}

// Only kFlagSet reads as on. Another non-zero byte is shown as off together with its hex value, so
// odd contents of the key stay visible instead of looking like a plain 0.
std::string FlagText(unsigned char value) {
    if (value == pj::token::kFlagSet) return "on";
    if (value == 0) return "off";
    char text[32];
    std::snprintf(text, sizeof(text), "off (byte 0x%02X)", value);
    return text;
}

// status --json: the same facts as one object, texts as UTF-8.
int PrintStatusJson(ManagedKey& key) {
    KeyOperator& op = key.Operator();
    json::Writer out = json::Writer::Object();
    out.Text("driver", key.DriverPath())
        .Text("driver_file", key.LoadedDriver())
        .Text("family", key.Kind() == KeyFamily::File ? "file" : "skf")
        .Text("family_name", key.FamilyName())
        .Gbk("serial", key.Serial());
    std::uint32_t freeSpace = 0;
    if (key.Family().Operator().GetFreeSize(&freeSpace) == pj::token::kOk) {
        out.Number("free_space", freeSpace);
    } else {
        out.Null("free_space");
    }
    // The user PIN's tries as the key counts them; null where its driver does not tell.
    pj::token::UserPinTries tries;
    if (key.Family().Operator().ReadUserPinTries(&tries) == pj::token::kOk) {
        const unsigned long most = tries.most;
        const unsigned long left = tries.left;
        out.Value("user_pin", json::Writer::Object()
                                  .Number("tries_left", static_cast<std::int64_t>(left))
                                  .Number("tries_max", static_cast<std::int64_t>(most))
                                  .Bool("locked", left == 0));
    } else {
        out.Value("user_pin", json::Writer::Object().Null("tries_left").Null("tries_max").Null("locked"));
    }
    KeyInfoRecord record{};
    if (op.ReadKeyInfo(&record) != pj::token::kOk) {
        json::Print(out.Bool("initialised", false));
        return kExitOk;
    }
    out.Bool("initialised", true);
    int status = -1;
    if (op.GetStatus(&status) == pj::token::kOk) {
        out.Number("status", status).Text("status_text", StatusText(status));
    } else {
        out.Null("status").Null("status_text");
    }
    const pj::token::KeyBaseInfo& base = record.base;
    out.Value("flags", json::Writer::Object()
                           .Bool("bio", base.bioFlag)
                           .Bool("format", base.formatFlag)
                           .Bool("init", base.initFlag)
                           .Bool("lock", base.lockFlag)
                           .Bool("time_control", base.timeControlFlag));
    out.Number("user_mode", base.userMode).Text("user_mode_name", ModeName(base.userMode));
    out.Number("error_counter", base.errorCounter);
    const std::string platform = pj::token::PlatformNameFromUnitId(base.unitId, pj::token::kUnitIdLength);
    out.Gbk("unit_id", platform).Bool("platform_accepted", pj::token::IsAcceptedPlatform(platform));
    out.Gbk("user_id", FieldText(base.userId, pj::token::kUserIdWidth));
    const std::string hash = FieldText(base.hash, pj::token::kHashWidth);
    out.Text("pin_digest", hash.empty() ? "none" : hash == DefaultPinDigest() ? "default" : "set");
    out.Number("seal_count", SealsInUse(record));
    json::Writer seals = json::Writer::Array();
    for (int k = 0; k < pj::token::kSealSlotCount; ++k) {
        const pj::token::SealSlot& slot = record.slots[k];
        if (!slot.inUse) continue;
        seals.Element(json::Writer::Object()
                          .Number("number", k + 1)
                          .Gbk("name", FieldText(slot.sealName, pj::token::kSealNameWidth))
                          .Time("time", FieldText(slot.sealTime, pj::token::kSealTimeWidth))
                          .Time("last_time", FieldText(slot.lastTime, pj::token::kLastTimeWidth)));
    }
    json::Print(out.Value("seals", seals));
    return kExitOk;
}

}  // namespace

int RunStatus(const Globals& globals, const ParsedArgs& args) {
    if (!args.positional.empty()) return Fail(kExitUsage, "status takes no arguments; see 'sealkey status --help'");
    ManagedKey key;
    if (int rc = key.Open(globals); rc != kExitOk) return rc;
    if (globals.json) return PrintStatusJson(key);
    KeyOperator& op = key.Operator();
    std::printf("driver:        %s, %s\n", key.FamilyName().c_str(), key.LoadedDriver().c_str());
    std::printf("serial:        %s\n", Serial(globals, key).c_str());
    std::uint32_t freeSpace = 0;
    if (key.Family().Operator().GetFreeSize(&freeSpace) == pj::token::kOk) std::printf("free space:    %u bytes\n", freeSpace);
    pj::token::UserPinTries tries;
    if (key.Family().Operator().ReadUserPinTries(&tries) == pj::token::kOk) {
        const unsigned long most = tries.most;
        const unsigned long left = tries.left;
        std::printf("user PIN:      %lu of %lu tries left%s\n", left, most,
                    left == 0 ? " (locked; see 'sealkey unblock-pin')" : "");
    } else {
        std::printf("user PIN:      tries not told by the %s driver\n", key.FamilyName().c_str());
    }

    KeyInfoRecord record{};
    if (op.ReadKeyInfo(&record) != pj::token::kOk) {
        std::printf("key info:      none readable (the key is not initialised; see 'sealkey init')\n");
        return kExitOk;
    }
    int status = -1;
    if (op.GetStatus(&status) == pj::token::kOk) std::printf("status:        %d, %s\n", status, StatusText(status));
    const pj::token::KeyBaseInfo& base = record.base;
    std::printf("flags:         bio %s, format %s, init %s, lock %s, time control %s\n", base.bioFlag ? "on" : "off",
                base.formatFlag ? "on" : "off", base.initFlag ? "on" : "off", base.lockFlag ? "on" : "off",
                base.timeControlFlag ? "on" : "off");
    std::printf("user mode:     %d (%s)\n", base.userMode, ModeName(base.userMode));
    std::printf("error counter: %d\n", base.errorCounter);
    const std::string platform = pj::token::PlatformNameFromUnitId(base.unitId, pj::token::kUnitIdLength);
    std::printf("unit id:       %s (%s)\n", Shown(globals, platform).c_str(),
                pj::token::IsAcceptedPlatform(platform) ? "an accepted platform" : "NOT an accepted platform");
    std::printf("user id:       %s\n", Shown(globals, FieldText(base.userId, pj::token::kUserIdWidth)).c_str());
    const std::string hash = FieldText(base.hash, pj::token::kHashWidth);
    // The digest of a six-digit PIN gives the PIN away to anyone who tries a million, so only say whose it is.
    std::printf("PIN digest:    %s\n", hash.empty()                  ? "none"
                                       : hash == DefaultPinDigest() ? "of the default user PIN"
                                                                    : "set (not the default user PIN's)");
    std::printf("seals:         %d\n", SealsInUse(record));
    for (int k = 0; k < pj::token::kSealSlotCount; ++k) {
        const pj::token::SealSlot& slot = record.slots[k];
        if (!slot.inUse) continue;
        const std::string last = FieldText(slot.lastTime, pj::token::kLastTimeWidth);
        std::printf("  %2d  %s  time %s%s%s\n", k + 1, Shown(globals, FieldText(slot.sealName, pj::token::kSealNameWidth)).c_str(),
                    Shown(globals, FieldText(slot.sealTime, pj::token::kSealTimeWidth)).c_str(),
                    last.empty() ? "" : "  last ", Shown(globals, last).c_str());
    }
    return kExitOk;
}

int RunFormat(const Globals& globals, const ParsedArgs& args) {
    if (!args.positional.empty()) return Fail(kExitUsage, "format takes no arguments; see 'sealkey format --help'");
    ManagedKey key;
    if (int rc = key.Open(globals, KeyUse::Write); rc != kExitOk) return rc;
    Pin pin;
    if (int rc = LoginIfAsked(args, key, pin); rc != kExitOk) return rc;
    if (int rc = Confirm(globals, "Format the key " + Serial(globals, key) +
                                      "? Its key information and every seal picture are deleted.");
        rc != kExitOk) {
        return rc;
    }
    WriteStep step;
    key.Operator().ForgetDriverFailure();
    if (const int result = key.Operator().LowFormat(); result != pj::token::kOk) {
        return AfterWrite(step, WriteFailed(key, "format", result));
    }
    std::printf("the key %s is formatted (no key information, no seals)\n", Serial(globals, key).c_str());
    return step.Finish();
}

int RunInit(const Globals& globals, const ParsedArgs& args) {
    if (!args.positional.empty()) return Fail(kExitUsage, "init takes options only; see 'sealkey init --help'");
    long mode = pj::token::kUserModeCommon;
    if (args.Has("--mode") && !ParseInt(args.Get("--mode"), 0, 3, mode)) {
        return Fail(kExitUsage, "--mode must be 0 to 3 (1 COMMON, 2 ADMIN, 3 SUPER, 0 NONE)");
    }
    if (args.Has("--unit-id") == args.Has("--platform")) {
        return Fail(kExitUsage, "init needs either --unit-id TEXT or --platform N (see 'sealkey platforms')");
    }
    std::string unitId;
    if (args.Has("--platform")) {
        const pj::token::AcceptedPlatformTable table = pj::token::AcceptedPlatforms();
        long row = 0;
        if (!ParseInt(args.Get("--platform"), 1, static_cast<long>(table.count), row)) {
            return Fail(kExitUsage, "--platform must be a row number 1 to " + std::to_string(table.count) +
                                        " of 'sealkey platforms'");
        }
        // A long row keeps what fits in the unit id, cut at a whole character.
        const std::string text = table.rows[row - 1];
        unitId = text.substr(0, pj::token::WholeGbkCharactersWithin(text, pj::token::kUnitIdLength));
    } else if (int rc = TextArgument(globals, "--unit-id", args.Get("--unit-id"), pj::token::kUnitIdWidth, unitId);
               rc != kExitOk) {
        return rc;
    }
    if (!args.Has("--user-id")) return Fail(kExitUsage, "init needs --user-id TEXT (the holder, e.g. \"NAME|0001\")");
    std::string userId;
    if (int rc = TextArgument(globals, "--user-id", args.Get("--user-id"), pj::token::kUserIdWidth, userId); rc != kExitOk) {
        return rc;
    }
    if (!pj::token::IsAcceptedPlatform(pj::token::PlatformNameFromUnitId(unitId.c_str(), unitId.size()))) {
        Warn("'" + Shown(globals, unitId) + "' is not a platform this library accepts; its clients will see no seals");
    }
    ManagedKey key;
    if (int rc = key.Open(globals, KeyUse::Write); rc != kExitOk) return rc;
    Pin pin;
    if (int rc = LoginIfAsked(args, key, pin); rc != kExitOk) return rc;
    int existing = 0;
    KeyInfoRecord record{};
    if (key.Operator().ReadKeyInfo(&record) == pj::token::kOk) existing = SealsInUse(record);
    std::string question = "Initialise the key " + Serial(globals, key) + " for '" + Shown(globals, unitId) + "'?";
    if (existing > 0) question += " It is formatted first: its " + std::to_string(existing) + " seal(s) are deleted.";
    if (int rc = Confirm(globals, question); rc != kExitOk) return rc;

    char unit[pj::token::kUnitIdWidth + 1] = {};
    char user[pj::token::kUserIdWidth + 1] = {};
    std::memcpy(unit, unitId.data(), unitId.size());
    std::memcpy(user, userId.data(), userId.size());
    WriteStep step;
    key.Operator().ForgetDriverFailure();
    if (const int result = key.Operator().DeviceInit(static_cast<int>(mode), unit, user); result != pj::token::kOk) {
        return AfterWrite(step, WriteFailed(key, "init", result));
    }
    std::printf("the key %s is initialised: mode %ld (%s), unit id %s, user id %s\n", Serial(globals, key).c_str(), mode,
                ModeName(static_cast<int>(mode)), Shown(globals, unitId).c_str(), Shown(globals, userId).c_str());
    return step.Finish();
}

int RunAddSeal(const Globals& globals, const ParsedArgs& args) {
    if (!args.positional.empty()) return Fail(kExitUsage, "add-seal takes options only; see 'sealkey add-seal --help'");
    if (!args.Has("--name") || !args.Has("--picture")) return Fail(kExitUsage, "add-seal needs --name NAME and --picture FILE.gif");
    NewSeal seal;
    if (int rc = TakeSealTexts(globals, args, seal); rc != kExitOk) return rc;
    if (int rc = TakePicture(args.Get("--picture"), seal); rc != kExitOk) return rc;

    ManagedKey key;
    if (int rc = key.Open(globals, KeyUse::Write); rc != kExitOk) return rc;
    const bool plain = args.Has("--plain");
    if (plain && !key.Family().Operator().StoresPlainPictures()) {
        return Fail(kExitUsage, "--plain is an SKF-only picture rewrite: " + key.FamilyName() +
                                    " keys store every seal picture through the codec; add the seal without --plain");
    }
    std::string leftoverNotice;
    if (int rc = CheckRoomFor(globals, key, seal, leftoverNotice); rc != kExitOk) return rc;
    Pin pin;
    if (int rc = LoginIfAsked(args, key, pin); rc != kExitOk) return rc;
    std::string question = "Add the seal '" + Shown(globals, seal.name) + "' (" + PictureText(seal) + ") to the key " +
                           Serial(globals, key) + "?" + leftoverNotice;
    if (!seal.lastTime.empty() && seal.lastTime < Today()) {
        question += " Its last valid day " + seal.lastTime + " is already past (today is " + Today() +
                    "), so clients that check it refuse the seal.";
    }
    if (int rc = Confirm(globals, question);
        rc != kExitOk) {
        return rc;
    }

    int number = 0;
    WriteStep step;
    if (int rc = WriteSeal(key, seal, number); rc != kExitOk) return AfterWrite(step, rc);
    if (plain && number > 0) {
        if (int rc = KeepPicturePlain(key, number, seal); rc != kExitOk) return AfterWrite(step, rc);
    }
    std::printf("added seal %d '%s' (%s%s) to the key %s%s\n", number, Shown(globals, seal.name).c_str(),
                PictureText(seal).c_str(), plain ? ", stored as plain GIF" : ", stored through the codec",
                Serial(globals, key).c_str(),
                leftoverNotice.empty() ? "" : "; the picture file a write that did not finish left in its slot was replaced");
    return step.Finish();
}

int RunDelSeal(const Globals& globals, const ParsedArgs& args) {
    if (args.positional.size() != 1) return Fail(kExitUsage, "del-seal takes one seal number; see 'sealkey del-seal --help'");
    long number = 0;
    if (!ParseInt(args.positional[0], 1, pj::token::kSealSlotCount, number)) {
        return Fail(kExitUsage, "the seal number must be 1 to 10, not '" + args.positional[0] + "'");
    }
    ManagedKey key;
    if (int rc = key.Open(globals, KeyUse::Write); rc != kExitOk) return rc;
    KeyInfoRecord record{};
    if (int rc = ReadInfo(key, record); rc != kExitOk) return rc;
    const pj::token::SealSlot& slot = record.slots[number - 1];
    if (!slot.inUse) {
        std::string inUse;
        for (int k = 0; k < pj::token::kSealSlotCount; ++k) {
            if (record.slots[k].inUse) inUse += (inUse.empty() ? "" : ", ") + std::to_string(k + 1);
        }
        return Fail(kExitNotFound, "seal " + std::to_string(number) + " is not in use on the key (seals in use: " +
                                       (inUse.empty() ? "none" : inUse) + ")");
    }
    const std::string name = FieldText(slot.sealName, pj::token::kSealNameWidth);
    Pin pin;
    if (int rc = LoginIfAsked(args, key, pin); rc != kExitOk) return rc;
    if (int rc = Confirm(globals, "Delete seal " + std::to_string(number) + " '" + Shown(globals, name) + "' from the key " +
                                      Serial(globals, key) + "?");
        rc != kExitOk) {
        return rc;
    }
    WriteStep step;
    key.Operator().ForgetDriverFailure();
    if (const int result = key.Operator().DelSealData(pj::token::kFirstSealId + static_cast<int>(number) - 1);
        result != pj::token::kOk) {
        return AfterWrite(step, WriteFailed(key, "del-seal", result));
    }
    std::printf("deleted seal %ld '%s' from the key %s\n", number, Shown(globals, name).c_str(), Serial(globals, key).c_str());
    return step.Finish();
}

int RunGet(const Globals& globals, const ParsedArgs& args) {
    if (args.positional.size() != 1) return Fail(kExitUsage, "get takes one field: " + FieldNames());
    const Field* field = KnownField(args.positional[0]);
    if (field == nullptr) return kExitUsage;
    ManagedKey key;
    if (int rc = key.Open(globals); rc != kExitOk) return rc;
    KeyOperator& op = key.Operator();
    op.ForgetDriverFailure();
    int result = pj::token::kOk;
    std::string value;
    switch (field->kind) {
        case FieldKind::Flag: {
            unsigned char flag = 0;
            result = (op.*(field->readFlag))(&flag);
            value = FlagText(flag);
            break;
        }
        case FieldKind::Mode: {
            int mode = 0;
            result = op.ReadMode(&mode);
            value = std::to_string(mode) + " (" + ModeName(mode) + ")";
            break;
        }
        case FieldKind::ErrorCounter: {
            int count = 0;
            result = op.ReadErrorTimes(&count);
            value = std::to_string(count);
            break;
        }
        case FieldKind::UnitId: {
            char text[pj::token::kUnitIdWidth + 1] = {};
            result = op.ReadUnitId(text);
            value = Shown(globals, FieldText(text, pj::token::kUnitIdWidth));
            break;
        }
        case FieldKind::UserId: {
            char text[pj::token::kUserIdWidth + 1] = {};
            result = op.ReadUserId(text);
            value = Shown(globals, FieldText(text, pj::token::kUserIdWidth));
            break;
        }
    }
    if (result != pj::token::kOk) {
        return Fail(kExitKeyFailed, std::string(field->name) + " cannot be read: " + OperatorResultText(result) +
                                        FailedDriverCallText(op.LastDriverFailure()) +
                                        "; is the key initialised (sealkey status)?");
    }
    if (globals.json) {
        json::Print(json::Writer::Object().Text("field", field->name).Text("value", value));
        return kExitOk;
    }
    std::printf("%s\n", value.c_str());
    return kExitOk;
}

int RunSet(const Globals& globals, const ParsedArgs& args) {
    if (args.positional.size() != 2) return Fail(kExitUsage, "set takes FIELD VALUE; fields: " + FieldNames());
    const Field* field = KnownField(args.positional[0]);
    if (field == nullptr) return kExitUsage;
    const std::string& text = args.positional[1];
    unsigned char flag = 0;
    long number = 0;
    std::string bytes;
    switch (field->kind) {
        case FieldKind::Flag:
            if (text == "on" || text == "Y") {
                flag = pj::token::kFlagSet;
            } else if (text != "off" && text != "0") {
                return Fail(kExitUsage, std::string(field->name) + " takes on or off, not '" + text + "'");
            }
            break;
        case FieldKind::Mode:
            if (!ParseInt(text, 0, 3, number)) return Fail(kExitUsage, "mode takes 0 to 3, not '" + text + "'");
            break;
        case FieldKind::ErrorCounter:
            if (!ParseInt(text, 0, 5, number)) return Fail(kExitUsage, "error-counter takes 0 to 5, not '" + text + "'");
            break;
        case FieldKind::UnitId:
            if (int rc = TextArgument(globals, "unit-id", text, pj::token::kUnitIdWidth, bytes); rc != kExitOk) return rc;
            break;
        case FieldKind::UserId:
            if (int rc = TextArgument(globals, "user-id", text, pj::token::kUserIdWidth, bytes); rc != kExitOk) return rc;
            break;
    }
    ManagedKey key;
    if (int rc = key.Open(globals, KeyUse::Write); rc != kExitOk) return rc;
    KeyInfoRecord record{};
    if (int rc = ReadInfo(key, record); rc != kExitOk) return rc;
    Pin pin;
    if (int rc = LoginIfAsked(args, key, pin); rc != kExitOk) return rc;
    if (int rc = Confirm(globals, "Set " + std::string(field->name) + " of the key " + Serial(globals, key) + " to " +
                                      (field->kind == FieldKind::UnitId || field->kind == FieldKind::UserId
                                           ? "'" + Shown(globals, bytes) + "'"
                                           : text) +
                                      "?");
        rc != kExitOk) {
        return rc;
    }
    KeyOperator& op = key.Operator();
    int result = pj::token::kOk;
    WriteStep step;
    op.ForgetDriverFailure();
    switch (field->kind) {
        case FieldKind::Flag: result = (op.*(field->writeFlag))(flag); break;
        case FieldKind::Mode: result = op.WriteMode(static_cast<unsigned>(number)); break;
        case FieldKind::ErrorCounter: result = op.WriteErrorTimes(static_cast<unsigned>(number)); break;
        case FieldKind::UnitId: {
            char field40[pj::token::kUnitIdWidth + 1] = {};
            std::memcpy(field40, bytes.data(), bytes.size());
            result = op.WriteUnitId(field40);
            break;
        }
        case FieldKind::UserId: {
            char field240[pj::token::kUserIdWidth + 1] = {};
            std::memcpy(field240, bytes.data(), bytes.size());
            result = op.WriteUserId(field240);
            break;
        }
    }
    if (result != pj::token::kOk) return AfterWrite(step, WriteFailed(key, std::string("set ") + field->name, result));
    std::printf("%s of the key %s set to %s\n", field->name, Serial(globals, key).c_str(),
                bytes.empty() && (field->kind == FieldKind::UnitId || field->kind == FieldKind::UserId)
                    ? "(empty)"
                    : (field->kind == FieldKind::UnitId || field->kind == FieldKind::UserId ? Shown(globals, bytes) : text).c_str());
    return step.Finish();
}

}  // namespace sealkey
