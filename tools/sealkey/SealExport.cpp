// export-seal and verify-seal: a seal of the key as a GB/T 38540 (version 4) or GM/T 0031
// (version 1) electronic seal, signed by a seal maker, and the check of such a seal.
//
// The seal's picture, printed size, name and the key's certificate come through the exports as a
// client reads them; its times from the key information file through the management side (the
// exports do not hand them out).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Commands.h"
#include "EsealAsn1.h"
#include "EsealLayout.h"
#include "ExitCodes.h"
#include "Files.h"
#include "Json.h"
#include "KeyAccess.h"
#include "ClientReads.h"
#include "Product.h"
#include "SealRecord.h"
#include "System.h"
#include "Text.h"
#include "token/KeyInfo.h"
#include "token/SealCodec.h"

namespace sealkey {

namespace {

using eseal::ByteVector;
using eseal::Outcome;

// The maker's vendor id written into the header when --vid is not given.
constexpr const char kDefaultVid[] = "PJ_DidoRedoDave";

bool Digits(const std::string& text, std::size_t at, std::size_t count, int low, int high, int& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return out >= low && out <= high;
}

// A local time as the key keeps it, "YYYY-MM-DD HH:MM:SS" or the date alone (then at
// endOfDay: the day's last second, else its first), as seconds since 1970. False when it is
// not a real day and time.
bool LocalTime(const std::string& text, bool endOfDay, eseal::Seconds& out) {
    std::tm parts{};
    int year = 0, month = 0, day = 0, hour = endOfDay ? 23 : 0, minute = endOfDay ? 59 : 0, second = endOfDay ? 59 : 0;
    if (text.size() != 10 && text.size() != 19) return false;
    if (!Digits(text, 0, 4, 1900, 9999, year) || text[4] != '-' || !Digits(text, 5, 2, 1, 12, month) ||
        text[7] != '-' || !Digits(text, 8, 2, 1, 31, day)) {
        return false;
    }
    if (text.size() == 19 && (text[10] != ' ' || !Digits(text, 11, 2, 0, 23, hour) || text[13] != ':' ||
                              !Digits(text, 14, 2, 0, 59, minute) || text[16] != ':' ||
                              !Digits(text, 17, 2, 0, 59, second))) {
        return false;
    }
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    const std::tm asked = parts;
    // mktime moves a 31st of a short month into the next one.
    return sys::LocalToUtcSeconds(parts, out) && parts.tm_mday == asked.tm_mday && parts.tm_mon == asked.tm_mon;
}

// Seconds since 1970 as a UTC date and time.
// iso: the JSON form (2024-05-20T09:30:00Z), else the form people read.
std::string UtcText(eseal::Seconds when, bool iso = false) {
    const eseal::UtcParts parts = eseal::ToUtcParts(when);
    char text[128];
    std::snprintf(text, sizeof(text), iso ? "%04lld-%02d-%02dT%02d:%02d:%02dZ" : "%04lld-%02d-%02d %02d:%02d:%02d UTC",
                  parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second);
    return text;
}

// Hundredths of a millimetre to whole millimetres, to the nearest.
long WholeMillimetres(std::int32_t hundredths) {
    const long value = hundredths;
    return value >= 0 ? (value + 50) / 100 : -((-value + 50) / 100);
}

int ReadInputFile(const std::string& path, const char* what, ByteVector& out) {
    if (!ReadWholeFile(path, out) || out.empty()) {
        return Fail(kExitFile, std::string("cannot read the ") + what + " from " + path);
    }
    return kExitOk;
}

// A UTF-8 text from a seal file, for the terminal: through GBK as every key text is shown; bytes
// that are not UTF-8 (or have no GBK form) escaped.
std::string ShownUtf8(const Globals& globals, const std::string& utf8) {
    std::string gbk;
    if (sys::Utf8ToGbk(utf8, gbk)) return Shown(globals, gbk);
    std::string out;
    for (char c : utf8) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out.push_back(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), b == '\\' ? "\\\\" : "\\x%02X", b);
            out += escaped;
        }
    }
    return out;
}

// The maker's private key leaves memory with the command, whichever way it ends.
struct WipedOnExit {
    ByteVector& bytes;
    ~WipedOnExit() { std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(0)); }
};

bool HasControl(const std::string& text) {
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

}  // namespace

int RunExportSeal(const Globals& globals, const ParsedArgs& args) {
    if (args.positional.size() != 1) return Fail(kExitUsage, "export-seal takes one seal number; see 'sealkey export-seal --help'");
    long number = 0;
    if (!ParseInt(args.positional[0], 1, pj::token::kSealSlotCount, number)) {
        return Fail(kExitUsage, "the seal number must be 1 to 10, not '" + args.positional[0] + "'");
    }
    const std::string keyPath = args.Get("--maker-key");
    const std::string certPath = args.Get("--maker-cert");
    const std::string outPath = args.Get("--out");
    if (keyPath.empty() || certPath.empty()) {
        return Fail(kExitUsage, "export-seal needs the seal maker's --maker-key KEY.pem and --maker-cert CERT.pem");
    }
    if (outPath.empty()) return Fail(kExitUsage, "export-seal needs --out FILE for the electronic seal");
    eseal::SealContent content;
    if (args.Has("--version")) {
        const std::string version = args.Get("--version");
        if (version != "4" && version != "1") {
            return Fail(kExitUsage, "--version takes 4 (GB/T 38540) or 1 (GM/T 0031), not '" + version + "'");
        }
        content.version = version == "4" ? 4 : 1;
    }
    if (args.Has("--type")) {
        const std::string type = args.Get("--type");
        if (type != "organisation" && type != "person") {
            return Fail(kExitUsage, "--type takes organisation or person, not '" + type + "'");
        }
        content.type = type == "person" ? eseal::kPersonalSeal : eseal::kOrganisationSeal;
    }
    eseal::Seconds validUntil = 0;
    const bool haveValidUntil = args.Has("--valid-until");
    if (haveValidUntil && (args.Get("--valid-until").size() != 10 || !LocalTime(args.Get("--valid-until"), true, validUntil))) {
        return Fail(kExitUsage, "--valid-until must be a date YYYY-MM-DD, not '" + args.Get("--valid-until") + "'");
    }
    content.vid = args.Get("--vid", kDefaultVid);
    std::string reason;
    if (!eseal::Available(reason)) return Fail(kExitUsage, reason);

    // The maker first: nothing is read from the key for a maker that cannot sign.
    ByteVector makerKey;
    const WipedOnExit wipeKey{makerKey};
    ByteVector makerCertFile;
    if (int rc = ReadInputFile(keyPath, "maker key", makerKey); rc != kExitOk) return rc;
    if (int rc = ReadInputFile(certPath, "maker certificate", makerCertFile); rc != kExitOk) return rc;
    ByteVector makerCert;
    if (eseal::CheckMaker(makerKey, makerCertFile, makerCert, reason) != Outcome::Ok) {
        return Fail(kExitUsage, reason + "; nothing was written");
    }

    ClaimStdoutFor({outPath});
    ClientSession session;
    if (int rc = session.Open(globals); rc != kExitOk) return rc;
    const std::int32_t n = static_cast<std::int32_t>(number);
    ByteVector raw;
    SealRecord record;
    std::string error;
    if (session.Library().GetSealCount(session.Handle()) <= 0 || !ReadSealOutput(session, n, kSealRecordOutput, raw) ||
        !ParseSealRecord(raw.data(), raw.size(), record, error)) {
        return Fail(kExitNotFound, "there is no seal " + std::to_string(n) + " on the key; see 'sealkey seals'");
    }
    if (!ReadSealOutput(session, n, kSealPictureOutput, content.picture)) {
        return Fail(kExitKeyFailed, "the picture of seal " + std::to_string(n) + " cannot be read from the key");
    }
    // The product hands pictures out as GIF, whatever the key stores them as; the seal says so.
    if (content.picture.size() < 6 || std::memcmp(content.picture.data(), "GIF8", 4) != 0) {
        return Fail(kExitKeyFailed, "the picture of seal " + std::to_string(n) + " read from the key is not a GIF");
    }
    ByteVector keyCert;
    if (!ReadSignCert(session.Library(), session.Handle(), keyCert)) {
        return Fail(kExitNotFound, "no signing certificate can be read from the key, and an electronic seal is bound "
                                   "to it (certList); check that a container holds one");
    }
    content.certList.push_back(keyCert);
    if (HasControl(record.name) || !sys::GbkToUtf8(record.name, content.name)) {
        return Fail(kExitKeyFailed, "the name of seal " + std::to_string(n) + " (" + Shown(globals, record.name) +
                                        ") has no UTF-8 form: it holds control bytes or bytes that are not GBK text; nothing was written");
    }
    content.widthMm = WholeMillimetres(record.widthHundredthsMm);
    content.heightMm = WholeMillimetres(record.heightHundredthsMm);

    // The times are in the key information file.
    ManagedKey managed;
    if (!session.HaveSerial() || !managed.OpenWithSerial(globals, session.Serial())) {
        return Fail(kExitNoKey, "the seal's times are read through the key's management side, and the key " +
                                    Shown(globals, session.Serial()) + " is not found there (name its driver with --driver)");
    }
    pj::token::KeyInfoRecord info{};
    if (managed.Operator().ReadKeyInfo(&info) != pj::token::kOk || !info.slots[n - 1].inUse) {
        return Fail(kExitNotFound, "seal " + std::to_string(n) + " has no entry in the key information file");
    }
    const pj::token::SealSlot& slot = info.slots[n - 1];
    const std::string sealTime = FieldText(slot.sealTime, pj::token::kSealTimeWidth);
    const std::string lastTime = FieldText(slot.lastTime, pj::token::kLastTimeWidth);
    if (!LocalTime(sealTime, false, content.createDate)) {
        return Fail(kExitKeyFailed, "the seal time of seal " + std::to_string(n) + " on the key (" + Shown(globals, sealTime) +
                                        ") is not a date and time");
    }
    content.validStart = content.createDate;
    if (haveValidUntil) {
        content.validEnd = validUntil;
    } else if (lastTime.empty()) {
        return Fail(kExitUsage, "seal " + std::to_string(n) + " has no last time on the key; give --valid-until YYYY-MM-DD");
    } else if (!LocalTime(lastTime, true, content.validEnd)) {
        return Fail(kExitKeyFailed, "the last time of seal " + std::to_string(n) + " on the key (" + Shown(globals, lastTime) +
                                        ") is not a date; give --valid-until YYYY-MM-DD");
    }
    if (content.validEnd < content.validStart) {
        return Fail(kExitUsage, "the seal would end (" + UtcText(content.validEnd) + ") before it starts (" +
                                    UtcText(content.validStart) + ")");
    }
    content.esId = args.Has("--id") ? args.Get("--id") : session.Serial() + "-" + std::to_string(n);

    ByteVector seal;
    const Outcome written = eseal::WriteSeal(content, makerKey, makerCert, seal, reason);
    if (written != Outcome::Ok) return Fail(kExitUsage, reason + "; nothing was written");
    if (!WriteWholeFile(outPath, seal.data(), seal.size())) {
        return Fail(kExitFile, "cannot write the electronic seal to " + outPath + "; check that its folder exists and is writable");
    }
    std::printf("electronic seal of seal %d (%s): %s, %zu bytes, written to %s\n", n, Shown(globals, record.name).c_str(),
                content.version == 4 ? "GB/T 38540 version 4" : "GM/T 0031 version 1", seal.size(),
                OutputName(outPath).c_str());
    std::printf("esID %s, valid %s to %s, picture %zu bytes, %ld x %ld mm\n", ShownUtf8(globals, content.esId).c_str(),
                UtcText(content.validStart).c_str(), UtcText(content.validEnd).c_str(), content.picture.size(),
                content.widthMm, content.heightMm);
    std::printf("signed by %s (SM2 with SM3)\n", ShownUtf8(globals, eseal::CertificateSubject(makerCert)).c_str());
    return kExitOk;
}

int RunVerifySeal(const Globals& globals, const ParsedArgs& args) {
    if (args.positional.size() != 1) return Fail(kExitUsage, "verify-seal takes one file; see 'sealkey verify-seal --help'");
    const std::string path = args.positional[0];
    const std::string picturePath = args.Get("--picture");
    std::string reason;
    if (!eseal::Available(reason)) return Fail(kExitUsage, reason);
    ClaimStdoutFor({picturePath});
    ByteVector der;
    if (int rc = ReadInputFile(path, "electronic seal", der); rc != kExitOk) return rc;
    eseal::SignedSeal seal;
    if (eseal::ReadSeal(der, seal, reason) != Outcome::Ok) {
        return Fail(kExitBadSignature, path + " does not verify: " + reason);
    }
    const eseal::SealContent& content = seal.content;
    std::string detail;
    const bool signatureValid = eseal::CheckSignature(seal, detail) == Outcome::Ok;
    const eseal::Seconds now = sys::NowSeconds();
    const bool validToday = content.validStart <= now && now <= content.validEnd;

    // Whether the key plugged in is one the seal is bound to: quietly, a seal is checked without one.
    bool keyPresent = false;
    bool keyBound = false;
    std::string keySerial;
    {
        ProductLibrary library;
        void* handle = nullptr;
        std::string error;
        if (library.Load(ProductLibraryPath(globals), globals.exports, error) && library.InitialSession(&handle) &&
            handle != nullptr) {
            ByteVector cert;
            if (ReadSignCert(library, handle, cert)) {
                keyPresent = true;
                for (const ByteVector& listed : content.certList) keyBound = keyBound || listed == cert;
            }
            std::vector<char> serial(kSerialBufferSize + 1, '\0');
            std::int32_t length = 0;
            if (library.GetSerial(handle, serial.data(), &length) && length >= 0 &&
                static_cast<std::size_t>(length) <= kSerialBufferSize) {
                keySerial.assign(serial.data(), strnlen(serial.data(), static_cast<std::size_t>(length)));
            }
            library.CloseSession(handle);
        }
    }

    if (!picturePath.empty() && !WriteWholeFile(picturePath, content.picture.data(), content.picture.size())) {
        return Fail(kExitFile, "cannot write the picture to " + picturePath + "; check that its folder exists and is writable");
    }
    const std::string maker = eseal::CertificateSubject(seal.makerCert);
    if (globals.json) {
        json::Writer certs = json::Writer::Array();
        for (const ByteVector& cert : content.certList) certs.ElementText(eseal::CertificateSubject(cert));
        json::Writer out = json::Writer::Object();
        out.Number("version", content.version)
            .Text("format", content.version == 4 ? "GB/T 38540" : "GM/T 0031")
            .Text("vid", content.vid)
            .Text("es_id", content.esId)
            .Number("type", content.type)
            .Text("name", content.name);
        if (content.version == 4) {
            out.Number("cert_list_type", content.certListType);
        } else {
            out.Null("cert_list_type");
        }
        out.Value("cert_list", certs)
            .Text("create_date", UtcText(content.createDate, true))
            .Text("valid_start", UtcText(content.validStart, true))
            .Text("valid_end", UtcText(content.validEnd, true))
            .Text("picture_type", content.pictureType)
            .Number("picture_bytes", static_cast<std::int64_t>(content.picture.size()))
            .Number("width_mm", content.widthMm)
            .Number("height_mm", content.heightMm)
            .Text("maker", maker)
            .Text("sign_algorithm", seal.signAlgorithm)
            .Bool("signature_valid", signatureValid)
            .Bool("valid_today", validToday)
            .Bool("key_present", keyPresent);
        if (keyPresent) {
            out.Bool("key_bound", keyBound);
        } else {
            out.Null("key_bound");
        }
        json::Print(out);
    } else {
        std::printf("format:       %s, version %ld\n", content.version == 4 ? "GB/T 38540 (SES_Seal)" : "GM/T 0031 (SES_Seal)",
                    content.version);
        std::printf("vid:          %s\n", ShownUtf8(globals, content.vid).c_str());
        std::printf("esID:         %s\n", ShownUtf8(globals, content.esId).c_str());
        std::printf("type:         %ld (%s)\n", content.type,
                    content.type == eseal::kOrganisationSeal ? "organisation"
                    : content.type == eseal::kPersonalSeal   ? "person"
                                                             : "unknown");
        std::printf("name:         %s\n", ShownUtf8(globals, content.name).c_str());
        for (const ByteVector& cert : content.certList) {
            std::printf("certificate:  %s\n", ShownUtf8(globals, eseal::CertificateSubject(cert)).c_str());
        }
        std::printf("created:      %s\n", UtcText(content.createDate).c_str());
        std::printf("valid:        %s to %s\n", UtcText(content.validStart).c_str(), UtcText(content.validEnd).c_str());
        std::printf("picture:      %s, %zu bytes, %ld x %ld mm\n", ShownUtf8(globals, content.pictureType).c_str(),
                    content.picture.size(), content.widthMm, content.heightMm);
        std::printf("maker:        %s\n", ShownUtf8(globals, maker).c_str());
        std::printf("signature:    %s\n", signatureValid ? ("valid: " + detail).c_str() : ("NOT valid: " + detail).c_str());
        std::printf("today:        %s\n", validToday ? "within the validity" : "OUTSIDE the validity");
        if (!keyPresent) {
            std::printf("key:          no key with a certificate is plugged in\n");
        } else {
            std::printf("key:          the key %s %s\n", Shown(globals, keySerial).c_str(),
                        keyBound ? "holds a certificate the seal is bound to" : "holds none of the seal's certificates");
        }
        if (!picturePath.empty()) std::printf("picture written to %s\n", OutputName(picturePath).c_str());
    }
    if (!signatureValid) return Fail(kExitBadSignature, path + " does not verify: " + detail);
    if (!validToday) {
        return Fail(kExitBadSignature, path + " is signed but not valid today: its validity is " + UtcText(content.validStart) +
                                           " to " + UtcText(content.validEnd));
    }
    return kExitOk;
}

}  // namespace sealkey
