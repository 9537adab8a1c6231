// The client commands: everything here goes through the product's exports in the order a
// client program uses them (InitialSession, GetSealCount before GetSealInfo, the other calls in
// any order, CloseSession).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ClientReads.h"
#include "Commands.h"
#include "Crypto.h"
#include "ExitCodes.h"
#include "Files.h"
#include "Json.h"
#include "KeyAccess.h"
#include "Pin.h"
#include "Product.h"
#include "SealPage.h"
#include "SealRecord.h"
#include "SignatureFormat.h"
#include "Text.h"
#include "token/AcceptedPlatforms.h"
#include "token/ResultCodes.h"
#include "token/SealCodec.h"

namespace sealkey {

namespace {

bool ReadRecord(const ClientSession& session, std::int32_t number, SealRecord& record, ByteVector* raw) {
    ByteVector bytes;
    std::string error;
    if (!ReadSealOutput(session, number, kSealRecordOutput, bytes)) return false;
    if (!ParseSealRecord(bytes.data(), bytes.size(), record, error)) {
        Warn("seal " + std::to_string(number) + ": " + error);
        return false;
    }
    if (raw != nullptr) *raw = bytes;
    return true;
}

// GetSealCount, and when it answers 0 the reason as far as it can be found. 0 with the count,
// or an exit code after reporting.
int CountSeals(const Globals& globals, const ClientSession& session, std::int32_t& count, bool quietZero = false) {
    // Negative answers are treated as 0. A return of kExitOk does not mean there are seals, so
    // callers still have to look at count.
    count = session.Library().GetSealCount(session.Handle());
    if (count > 0) return kExitOk;
    count = 0;
    std::string platform;
    // An accepted platform with a count of 0 is simply an empty key and passes without a word.
    // Only a platform known to be refused ends the command; an undecided one gives a warning.
    switch (ProbePlatform(globals, session.Serial(), &platform)) {
        case PlatformVerdict::Refused: return Fail(kExitPlatform, RefusedPlatformMessage(globals, platform));
        case PlatformVerdict::Accepted: break;
        case PlatformVerdict::Unknown:
            // RunSeal sets quietZero because it goes on to report the missing seal itself, and the
            // warning would only come before that error.
            if (!quietZero) {
                Warn("GetSealCount answered 0: the key holds no seal, or its issuing platform is not accepted "
                     "(name the key's driver with --driver PATH to tell which)");
            }
            break;
    }
    return kExitOk;
}

// Tries each slot instead of trusting the count, so gaps show: seals in slots 1 and 3 give "1, 3".
// It calls GetSealInfo, so GetSealCount must have been called on the session before.
std::string InUseList(const ClientSession& session) {
    std::string list;
    for (std::int32_t n = 1; n <= pj::token::kSealSlotCount; ++n) {
        SealRecord record;
        if (ReadRecord(session, n, record, nullptr)) list += (list.empty() ? "" : ", ") + std::to_string(n);
    }
    return list.empty() ? "none" : list;
}

bool ReadCertificate(const ClientSession& session, ByteVector& cert) {
    return ReadSignCert(session.Library(), session.Handle(), cert);
}

void PrintSummary(const CertificateSummary& summary) {
    std::printf("subject:     %s\n", summary.subject.c_str());
    std::printf("issuer:      %s\n", summary.issuer.c_str());
    std::printf("valid from:  %s\n", summary.notBefore.c_str());
    std::printf("valid until: %s\n", summary.notAfter.c_str());
    if (summary.keyKind == KeyKind::Rsa) {
        std::printf("key:         RSA %d bits\n", summary.keyBits);
    } else {
        std::printf("key:         %s\n", KeyKindText(summary.keyKind));
    }
}

// Whether the session is on a Huada key, as far as the management side can tell (the exports
// do not say).
bool OnFileKey(const Globals& globals, const ClientSession& session) {
    // False also covers a key whose family could not be found out, so the answer suits choosing
    // between error texts, as RunCert and RunSign do after a failure, and not proving that the key
    // is an SKF one.
    ManagedKey managed;
    return session.HaveSerial() && managed.OpenWithSerial(globals, session.Serial()) &&
           managed.Kind() == KeyFamily::File;
}

// What the key says about the user PIN after the exports' VerifyUserPin refused it (the export
// answers only yes or no): its tries left, read through the management side from the very key
// the session is on, when its family tells them.
PinVerdict RefusalOf(const Globals& globals, const ClientSession& session) {
    PinVerdict verdict;
    ManagedKey managed;
    pj::token::UserPinTries tries;
    if (session.HaveSerial() && managed.OpenWithSerial(globals, session.Serial()) &&
        managed.Family().Operator().ReadUserPinTries(&tries) == pj::token::kOk) {
        verdict.kind = tries.left == 0 ? PinVerdict::Kind::Locked : PinVerdict::Kind::Wrong;
        verdict.triesLeft = static_cast<long>(tries.left);
    }
    return verdict;
}

int WriteOutput(const std::string& path, const void* data, std::size_t size, const char* what) {
    if (!WriteWholeFile(path, data, size)) {
        return Fail(kExitFile, std::string("cannot write the ") + what + " to " + path +
                                   "; check that its folder exists and is writable");
    }
    return kExitOk;
}

}  // namespace

int RunInfo(const Globals& globals, const ParsedArgs& args) {
    if (!args.positional.empty()) return Fail(kExitUsage, "info takes no arguments; see 'sealkey info --help'");
    ClientSession session;
    if (int rc = session.Open(globals); rc != kExitOk) return rc;
    const std::int32_t count = session.Library().GetSealCount(session.Handle());

    const bool json = globals.json;
    if (!json) {
        std::printf("serial:      %s\n", session.HaveSerial() ? Shown(globals, session.Serial()).c_str() : "(not readable)");
        std::printf("seals:       %d\n", count > 0 ? count : 0);
    }

    // The exports name no key family and cannot tell a refused key from an empty one; the
    // management side can, when it finds the same key.
    ManagedKey managed;
    const bool sameKey = session.HaveSerial() && managed.OpenWithSerial(globals, session.Serial());
    std::string platform;
    bool haveName = false;
    bool accepted = count > 0;
    if (sameKey) {
        char unitId[pj::token::kUnitIdLength + 1] = {};
        if (managed.Operator().ReadUnitId(unitId) == pj::token::kOk) {
            platform = pj::token::PlatformNameFromUnitId(unitId, pj::token::kUnitIdLength);
            accepted = pj::token::IsAcceptedPlatform(platform);
            haveName = true;
        }
    }
    if (json) {
        json::Writer out = json::Writer::Object();
        if (session.HaveSerial()) {
            out.Gbk("serial", session.Serial());
        } else {
            out.Null("serial");
        }
        out.Number("seal_count", count > 0 ? count : 0);
        if (haveName) {
            out.Gbk("platform", platform).Bool("platform_accepted", accepted);
        } else if (count > 0) {
            out.Null("platform").Bool("platform_accepted", true);
        } else {
            out.Null("platform").Null("platform_accepted");
        }
        if (sameKey) {
            out.Text("family", managed.Kind() == KeyFamily::File ? "file" : "skf")
                .Text("family_name", managed.FamilyName())
                .Text("driver_file", managed.LoadedDriver());
        } else {
            out.Null("family").Null("family_name").Null("driver_file");
        }
        json::Print(out);
        return kExitOk;
    }
    if (!haveName && count <= 0) {
        std::printf("platform:    not known (GetSealCount gives 0 for no seals and for a refused platform alike)\n");
    } else if (!haveName) {
        std::printf("platform:    accepted\n");
    } else {
        std::printf("platform:    %s (%s)\n", accepted ? "accepted" : "NOT accepted", Shown(globals, platform).c_str());
    }
    if (sameKey) {
        std::printf("family:      %s, driver %s\n", managed.FamilyName().c_str(), managed.LoadedDriver().c_str());
    } else {
        std::printf("family:      not known (the exports do not tell; give --driver PATH to look it up)\n");
    }
    return kExitOk;
}

int RunSeals(const Globals& globals, const ParsedArgs& args) {
    if (!args.positional.empty()) return Fail(kExitUsage, "seals takes no arguments; see 'sealkey seals --help'");
    if (args.Has("--html")) {
        if (globals.json) return Fail(kExitUsage, "seals writes either --html FILE or --json, not both");
        return WriteSealPage(globals, args.Get("--html"));
    }
    ClientSession session;
    if (int rc = session.Open(globals); rc != kExitOk) return rc;
    std::int32_t count = 0;
    if (int rc = CountSeals(globals, session, count); rc != kExitOk) return rc;

    if (!globals.json) std::printf("seal  width(mm)  height(mm)  picture(bytes)  name\n");
    json::Writer seals = json::Writer::Array();
    int listed = 0;
    for (std::int32_t n = 1; count > 0 && n <= pj::token::kSealSlotCount; ++n) {
        SealRecord record;
        if (!ReadRecord(session, n, record, nullptr)) continue;
        ++listed;
        if (globals.json) {
            seals.Element(json::Writer::Object()
                              .Number("number", n)
                              .Gbk("name", record.name)
                              .Raw("width_mm", Millimetres(record.widthHundredthsMm))
                              .Raw("height_mm", Millimetres(record.heightHundredthsMm))
                              .Number("picture_bytes", record.pictureLength));
            continue;
        }
        std::printf("%4d  %9s  %10s  %14d  %s\n", n, Millimetres(record.widthHundredthsMm).c_str(),
                    Millimetres(record.heightHundredthsMm).c_str(), record.pictureLength,
                    Shown(globals, record.name).c_str());
    }
    if (globals.json) {
        json::Print(json::Writer::Object().Gbk("serial", session.Serial()).Number("seal_count", count).Value("seals", seals));
    } else {
        std::printf("%d seal%s on the key %s\n", count, count == 1 ? "" : "s", Shown(globals, session.Serial()).c_str());
    }
    if (listed != count) {
        return Fail(kExitKeyFailed, "GetSealCount counts " + std::to_string(count) + " seals but " +
                                        std::to_string(listed) + " could be read; check the key with 'sealkey status'");
    }
    return kExitOk;
}

int RunSeal(const Globals& globals, const ParsedArgs& args) {
    if (args.positional.size() != 1) return Fail(kExitUsage, "seal takes one seal number; see 'sealkey seal --help'");
    long number = 0;
    if (!ParseInt(args.positional[0], 1, pj::token::kSealSlotCount, number)) {
        return Fail(kExitUsage, "the seal number must be 1 to 10, not '" + args.positional[0] + "'");
    }
    const std::string picturePath = args.Get("--picture");
    const std::string recordPath = args.Get("--record");
    if (picturePath.empty() && recordPath.empty()) {
        return Fail(kExitUsage, "seal needs --picture FILE and/or --record FILE to write to");
    }
    if (!ClaimStdoutFor({picturePath, recordPath})) {
        return Fail(kExitUsage, "only one of --picture and --record can be standard output (-)");
    }
    ClientSession session;
    if (int rc = session.Open(globals); rc != kExitOk) return rc;
    std::int32_t count = 0;
    if (int rc = CountSeals(globals, session, count, true); rc != kExitOk) return rc;
    const std::int32_t n = static_cast<std::int32_t>(number);
    SealRecord record;
    ByteVector raw;
    if (count == 0 || !ReadRecord(session, n, record, &raw)) {
        return Fail(kExitNotFound, "there is no seal " + std::to_string(n) + " on the key (seals in use: " +
                                       InUseList(session) + "); see 'sealkey seals'");
    }
    ByteVector picture;
    if (!picturePath.empty() && !ReadSealOutput(session, n, kSealPictureOutput, picture)) {
        return Fail(kExitKeyFailed, "the picture of seal " + std::to_string(n) +
                                        " cannot be read from the key; check it with 'sealkey status'");
    }
    std::printf("seal %d: %s, %s x %s mm, picture %d bytes\n", n, Shown(globals, record.name).c_str(),
                Millimetres(record.widthHundredthsMm).c_str(), Millimetres(record.heightHundredthsMm).c_str(),
                record.pictureLength);
    if (!picturePath.empty()) {
        if (int rc = WriteOutput(picturePath, picture.data(), picture.size(), "picture"); rc != kExitOk) return rc;
        std::printf("picture written to %s\n", OutputName(picturePath).c_str());
    }
    if (!recordPath.empty()) {
        if (int rc = WriteOutput(recordPath, raw.data(), raw.size(), "seal record"); rc != kExitOk) return rc;
        std::printf("220-byte record written to %s\n", OutputName(recordPath).c_str());
    }
    return kExitOk;
}

namespace {

int PinAccepted(const Globals& globals) {
    if (globals.json) {
        json::Print(json::Writer::Object().Bool("accepted", true));
    } else {
        std::printf("the key accepted the PIN\n");
    }
    return kExitOk;
}

// cert --json: what the text form shows, times as ISO 8601, and the files written.
void PrintCertificateJson(const ByteVector& cert, const CertificateSummary* summary, const std::string& certFile,
                          const std::string& keyFile) {
    json::Writer out = json::Writer::Object();
    out.Number("length", static_cast<std::int64_t>(cert.size()));
    if (summary != nullptr) {
        out.Text("subject", summary->subject)
            .Text("issuer", summary->issuer)
            .Time("not_before", summary->notBefore)
            .Time("not_after", summary->notAfter)
            .Text("key", summary->keyKind == KeyKind::Rsa ? "rsa" : summary->keyKind == KeyKind::Unknown ? "unknown" : "sm2");
        if (summary->keyKind == KeyKind::Rsa) {
            out.Number("key_bits", summary->keyBits);
        } else {
            out.Null("key_bits");
        }
    } else {
        out.Null("subject").Null("issuer").Null("not_before").Null("not_after").Null("key").Null("key_bits");
    }
    if (certFile.empty()) {
        out.Null("certificate_file");
    } else {
        out.Text("certificate_file", certFile);
    }
    if (keyFile.empty()) {
        out.Null("public_key_file");
    } else {
        out.Text("public_key_file", keyFile);
    }
    json::Print(out);
}

}  // namespace

int RunVerifyPin(const Globals& globals, const ParsedArgs& args) {
    if (!args.positional.empty()) return Fail(kExitUsage, "verify-pin takes no arguments; the PIN never comes from the command line");
    Pin pin;
    if (int rc = ObtainPin(args, true, pin); rc != kExitOk) return rc;
    ClientSession session;
    if (int rc = session.Open(globals); rc != kExitOk) return rc;
    // A Huada key's driver tells a locked PIN from a wrong one only in its answer to the PIN
    // itself (the export says yes or no, and nothing asks the tries for free): on such a key the
    // PIN goes to the driver through the Huada operator, one try as through the export.
    ManagedKey managed;
    if (session.HaveSerial() && managed.OpenWithSerial(globals, session.Serial()) && managed.Kind() == KeyFamily::File) {
        const int verified = managed.Operator().VerifyUserKeyPin(pin.CStr());
        pin.Wipe();
        if (verified != pj::token::kOk) return ReportRefusedPin(VerdictOf(managed.Family().Operator()), "the key refused the PIN");
        return PinAccepted(globals);
    }
    const bool accepted = session.Library().VerifyUserPin(session.Handle(), pin.CStr());
    pin.Wipe();
    if (!accepted) return ReportRefusedPin(RefusalOf(globals, session), "the key refused the PIN");
    return PinAccepted(globals);
}

int RunCert(const Globals& globals, const ParsedArgs& args) {
    if (!args.positional.empty()) return Fail(kExitUsage, "cert takes no arguments; see 'sealkey cert --help'");
    const std::string outPath = args.Get("--out");
    const std::string keyPath = args.Get("--public-key");
    const bool pem = args.Has("--pem");
    if (pem && outPath.empty() && keyPath.empty()) return Fail(kExitUsage, "--pem needs --out FILE or --public-key FILE");
    if (globals.json && (outPath == "-" || keyPath == "-")) {
        return Fail(kExitUsage, "--json prints its object on standard output; write the certificate or key to a file");
    }
    if (!ClaimStdoutFor({outPath, keyPath})) {
        return Fail(kExitUsage, "only one of --out and --public-key can be standard output (-)");
    }
    ClientSession session;
    if (int rc = session.Open(globals); rc != kExitOk) return rc;
    ByteVector cert;
    if (!ReadCertificate(session, cert)) {
        if (OnFileKey(globals, session)) {
            return Fail(kExitNotFound, "no signing certificate can be read from the file-API key: GetSignCert reads it "
                                       "through the key's CryptoAPI provider, so check that the provider is registered "
                                       "and that a container holds a signing key and its certificate");
        }
        return Fail(kExitNotFound, "no signing certificate can be read from the key; check that a container holds one");
    }
    const bool json = globals.json;
    if (!json) std::printf("certificate: %zu bytes (DER)\n", cert.size());
    CertificateSummary summary;
    std::string error;
    const bool summarized = SummarizeCertificate(cert, summary, error);
    if (summarized) {
        if (!json) PrintSummary(summary);
    } else {
        Warn(error);
    }
    if (!outPath.empty()) {
        const std::string text = pem ? ToPem(cert) : std::string();
        const int rc = pem ? WriteOutput(outPath, text.data(), text.size(), "certificate")
                           : WriteOutput(outPath, cert.data(), cert.size(), "certificate");
        if (rc != kExitOk) return rc;
        if (!json) std::printf("certificate written to %s (%s)\n", OutputName(outPath).c_str(), pem ? "PEM" : "DER");
    }
    if (!keyPath.empty()) {
        ByteVector spki;
        if (!PublicKeyInfo(cert, spki, error)) return Fail(kExitKeyFailed, "the public key cannot be written: " + error);
        const std::string text = pem ? ToPem(spki, "PUBLIC KEY") : std::string();
        const int rc = pem ? WriteOutput(keyPath, text.data(), text.size(), "public key")
                           : WriteOutput(keyPath, spki.data(), spki.size(), "public key");
        if (rc != kExitOk) return rc;
        if (!json) {
            std::printf("public key (SubjectPublicKeyInfo) written to %s (%s)\n", OutputName(keyPath).c_str(),
                        pem ? "PEM" : "DER");
        }
    }
    if (json) PrintCertificateJson(cert, summarized ? &summary : nullptr, outPath, keyPath);
    return kExitOk;
}

namespace {

// Checks a signature just written against the session's certificate (read through GetSignCert).
int CheckSignature(const ClientSession& session, const ByteVector& data, const ByteVector& sig, bool md5Rsa) {
    ByteVector cert;
    // The check goes through the certificate, so it also fails when the key signed properly but
    // the certificate belongs to another key pair.
    if (!ReadCertificate(session, cert)) {
        return Fail(kExitNotFound, "the signature cannot be checked: no signing certificate can be read from the key");
    }
    std::string detail;
    // For MD5 with RSA the signature has to come in big-endian order. Invalid and Unavailable get
    // different exit codes, so a script can tell a bad signature from a check that could not be
    // made. The signature file is already written at this point and stays in each case.
    switch (md5Rsa ? VerifyMd5RsaSignature(cert, data, sig, detail) : VerifySignature(cert, data, sig, detail)) {
        case Verdict::Valid:
            std::printf("verified: %s\n", detail.c_str());
            return kExitOk;
        case Verdict::Invalid: return Fail(kExitBadSignature, "the signature does not verify: " + detail);
        case Verdict::Unavailable: break;
    }
    return Fail(kExitUsage, "the signature cannot be checked here: " + detail);
}

// A Huada key signs through its CryptoAPI provider: the Huada operator's GetSignature
// (MD5, AT_SIGNATURE), after its VerifyUserKeyPin with the PIN given. The provider gives the
// signature in CryptoAPI's order, least significant byte first.
int SignThroughProvider(const Globals& globals, const ParsedArgs& args, const ClientSession& session,
                        const ByteVector& data, Pin& pin) {
    ManagedKey managed;
    if (!session.HaveSerial() || !managed.OpenWithSerial(globals, session.Serial())) {
        pin.Wipe();
        return Fail(kExitNoKey, "--through-provider needs the session's key through the management side, and the key " +
                                    Shown(globals, session.Serial()) + " is not found there");
    }
    if (managed.Kind() != KeyFamily::File) {
        pin.Wipe();
        return Fail(kExitUsage, "--through-provider signs on file-API keys only; this session is on an SKF key, which "
                                "signs through the library's RawSignData (leave --through-provider out)");
    }
    pj::token::CUsbKeyBase& key = managed.Operator();
    if (!pin.Empty()) {
        const int verified = key.VerifyUserKeyPin(pin.CStr());
        pin.Wipe();
        if (verified != pj::token::kOk) {
            return ReportRefusedPin(VerdictOf(managed.Family().Operator()), "the key refused the PIN, so nothing was signed");
        }
    }
    const int dataLength = static_cast<int>(data.size());
    std::uint32_t length = 0;
    // A null buffer asks the length first.
    if (key.GetSignature(data.data(), dataLength, nullptr, &length) != pj::token::kOk || length == 0 ||
        length > kSignatureBufferSize) {
        return Fail(kExitKeyFailed,
                    std::string("the key's CryptoAPI provider did not sign (GetSignature of the file-API operator)") +
                        (args.Has("--pin-file") || args.Has("--pin-env") || args.Has("--pin-prompt")
                             ? ""
                             : "; if it signs only after the user PIN, give a PIN option") +
                        "; check that the provider is registered and that a container holds a signing key");
    }
    ByteVector sig(length, 0);
    std::uint32_t capacity = length;
    if (key.GetSignature(data.data(), dataLength, sig.data(), &capacity) != pj::token::kOk || capacity == 0 ||
        capacity > length) {
        return Fail(kExitKeyFailed, "the key's CryptoAPI provider did not sign (GetSignature of the file-API operator)");
    }
    sig.resize(capacity);
    // PKCS#1 and OpenSSL write the signature the other way round.
    const ByteVector bigEndian(sig.rbegin(), sig.rend());
    const bool wantBigEndian = args.Has("--big-endian");
    const ByteVector& written = wantBigEndian ? bigEndian : sig;
    const std::string outPath = args.Get("--out");
    if (int rc = WriteOutput(outPath, written.data(), written.size(), "signature"); rc != kExitOk) return rc;
    std::printf("signature: %zu bytes over %zu bytes of data, written to %s\n", written.size(), data.size(),
                OutputName(outPath).c_str());
    std::printf("signed through the key's CryptoAPI provider (MD5 with RSA); written %s\n",
                wantBigEndian ? "big-endian, as PKCS#1 and OpenSSL take it"
                              : "in CryptoAPI's little-endian order, as GetSignature returns it (--big-endian reverses it)");
    if (!args.Has("--verify")) return kExitOk;
    return CheckSignature(session, data, bigEndian, true);
}

}  // namespace

int RunSign(const Globals& globals, const ParsedArgs& args) {
    if (!args.positional.empty()) return Fail(kExitUsage, "sign takes no arguments; name the data with --in FILE");
    const std::string inPath = args.Get("--in", "-");
    const std::string outPath = args.Get("--out");
    const bool throughProvider = args.Has("--through-provider");
    if (outPath.empty()) return Fail(kExitUsage, "sign needs --out FILE for the signature");
    SignatureForm form = SignatureForm::Rs;
    if (args.Has("--format") && !ParseSignatureForm(args.Get("--format"), form)) {
        return Fail(kExitUsage, "--format takes rs or der, not '" + args.Get("--format") + "'");
    }
    if (args.Has("--format") && throughProvider) {
        return Fail(kExitUsage, "--format is for SM2 signatures; --through-provider signs with RSA, whose signature has one "
                                "form (see --big-endian)");
    }
    if (args.Has("--big-endian") && !throughProvider) {
        return Fail(kExitUsage, "--big-endian goes with --through-provider; RawSignData's signature is written as the key "
                                "gives it");
    }
    if (inPath == "-" && PinFromStdin(args, kUserPinRole)) {
        return Fail(kExitUsage, "the data and the PIN cannot both come from standard input; name the data with --in FILE");
    }
    if (inPath == "-" && args.Has("--pin-prompt")) {
        return Fail(kExitUsage, "the data comes from standard input, so the PIN cannot be asked there; use --pin-file or --pin-env");
    }
    ByteVector data;
    if (!ReadWholeFile(inPath, data)) {
        return Fail(kExitFile, "cannot read the data to sign from " + (inPath == "-" ? std::string("standard input") : inPath));
    }
    if (data.empty()) return Fail(kExitUsage, "there is no data to sign in " + (inPath == "-" ? std::string("standard input") : inPath));
    if (data.size() > static_cast<std::size_t>(kMaxOutput)) return Fail(kExitUsage, "the data to sign is larger than 16 MiB");
    Pin pin;
    if (int rc = ObtainPin(args, false, pin); rc != kExitOk) return rc;

    ClaimStdoutFor({outPath});
    ClientSession session;
    if (int rc = session.Open(globals); rc != kExitOk) return rc;
    if (throughProvider) return SignThroughProvider(globals, args, session, data, pin);
    // Which form the key's signature comes in is told by the certificate's key.
    KeyKind kind = KeyKind::Unknown;
    if (form == SignatureForm::Der) {
        ByteVector cert;
        CertificateSummary summary;
        std::string error;
        if (!ReadCertificate(session, cert) || !SummarizeCertificate(cert, summary, error) ||
            summary.keyKind == KeyKind::Unknown) {
            pin.Wipe();
            return Fail(kExitNotFound, "--format der needs the key's certificate to tell an SM2 key from an RSA key, and "
                                       "none can be read; nothing was signed");
        }
        kind = summary.keyKind;
    }
    if (!pin.Empty()) {
        const bool accepted = session.Library().VerifyUserPin(session.Handle(), pin.CStr());
        pin.Wipe();
        if (!accepted) return ReportRefusedPin(RefusalOf(globals, session), "the key refused the PIN, so nothing was signed");
    }
    unsigned char signature[kSignatureBufferSize] = {};
    std::uint32_t length = sizeof(signature);
    if (!session.Library().RawSignData(session.Handle(), data.data(), static_cast<std::uint32_t>(data.size()), signature,
                                       &length) ||
        length == 0 || length > sizeof(signature)) {
        if (OnFileKey(globals, session)) {
            return Fail(kExitKeyFailed, "the library's RawSignData signs only on SKF keys, and this session is on a "
                                        "file-API key (RawSignData answers 0 there); give --through-provider to sign "
                                        "with the key's CryptoAPI provider through the file-API operator");
        }
        return Fail(kExitKeyFailed, std::string("the key did not sign") +
                                        (args.Has("--pin-file") || args.Has("--pin-env") || args.Has("--pin-prompt")
                                             ? ""
                                             : "; if it signs only after the user PIN, give a PIN option") +
                                        " (an RSA key signs at most its modulus size less 11 bytes, e.g. 245 for RSA-2048)");
    }
    const ByteVector sig(signature, signature + length);
    ByteVector der;
    const bool asDer = form == SignatureForm::Der && kind == KeyKind::Sm2;
    if (asDer && !RsToDer(sig, der)) return Fail(kExitKeyFailed, "the key's SM2 signature is not r and s of one width");
    const ByteVector& written = asDer ? der : sig;
    if (int rc = WriteOutput(outPath, written.data(), written.size(), "signature"); rc != kExitOk) return rc;
    std::printf("signature: %u bytes over %zu bytes of data, written to %s\n", length, data.size(),
                OutputName(outPath).c_str());
    if (asDer) {
        std::printf("written as DER, the SEQUENCE of r and s (%zu bytes), as OpenSSL takes it\n", der.size());
    } else if (form == SignatureForm::Der) {
        std::printf("an RSA signature (PKCS#1 v1.5) has one form only and is written as the key gives it\n");
    }
    if (!args.Has("--verify")) return kExitOk;
    return CheckSignature(session, data, sig, false);
}

int RunPlatforms(const Globals& globals, const ParsedArgs& args) {
    if (!args.positional.empty()) return Fail(kExitUsage, "platforms takes no arguments");
    const pj::token::AcceptedPlatformTable table = pj::token::AcceptedPlatforms();
    if (globals.json) {
        json::Writer rows = json::Writer::Array();
        for (std::size_t i = 0; i < table.count; ++i) {
            const std::string row = table.rows[i];
            rows.Element(json::Writer::Object()
                             .Number("row", static_cast<std::int64_t>(i + 1))
                             .Gbk("name", row)
                             .Bool("longer_than_unit_id", row.size() > pj::token::kUnitIdLength));
        }
        json::Print(json::Writer::Object().Number("count", static_cast<std::int64_t>(table.count)).Value("platforms", rows));
        return kExitOk;
    }
    for (std::size_t i = 0; i < table.count; ++i) {
        const std::string row = table.rows[i];
        std::printf("%3zu  %s%s\n", i + 1, Shown(globals, row).c_str(),
                    row.size() > pj::token::kUnitIdLength ? "  (longer than a unit id: its first 40 bytes are stored)" : "");
    }
    return kExitOk;
}

}  // namespace sealkey
