// sealkey: the command-line client and key manager of PJ_DidoRedoDave.
//
//   sealkey seals                       the seals a client sees, with their printed sizes
//   sealkey sign --in doc --out sig --verify
//   sealkey --yes add-seal --name NAME --picture seal.gif
//
// Client commands load the product library by path and use only its twenty exports; the
// management commands bind a token operator to the key's driver, since the product exports no
// management call.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "Pin.h"

namespace sealkey {

namespace {

// One row of the command table. Dispatch, option parsing and both forms of help read the same row,
// so a command's behaviour and its help are changed in one place. Rows are written as plain
// aggregates, so the order of these fields is the order of the values in each row.
struct Command {
    // Matched exactly against the first word of the command line. PrintsJson and PrintCommandHelp
    // compare it as text too, so renaming a command such as unblock-pin means changing the name
    // there as well.
    const char* name;
    // Printed on one line beside the name in the general help, so it has to stay short and without
    // a line end.
    const char* summary;
    const char* usage;    // the line after "Usage: sealkey "
    // Has to end with a line end of its own: PrintCommandHelp puts only one more after it, which
    // makes the blank line before the next part.
    const char* details;  // what it does and its own options
    // Adds kPinOptions to what Run accepts and their text to the command's help. It is false for
    // unblock-pin, which takes the administrator PIN and a new PIN through options of its own, and
    // true for change-pin, where these options give the current PIN.
    bool pinOptions;      // takes --pin-file / --pin-env / --pin-prompt
    // Holds only what the command adds itself. Global options are not repeated here, even where
    // the usage line names them: verify-seal shows --json and demo shows --family, and neither has
    // an entry for it. The flag of an entry is true when the option is followed by a value, as
    // --out is, and false for a bare switch such as --verify.
    std::vector<OptionSpec> options;
    // Called by Run once the options have been parsed. What it returns becomes the exit code of
    // the process unchanged, so it has to be one of the codes in kExitHelp.
    int (*run)(const Globals&, const ParsedArgs&);
};

// Only the head of the general help. The list of commands is not written here but printed from the
// table by PrintOverview, so a new command appears without a change to this text.
const char kOverview[] =
    "Usage: sealkey [OPTIONS] COMMAND [ARGUMENTS]\n"
    "       sealkey COMMAND --help\n"
    "\n"
    "The command-line client and key manager of PJ_DidoRedoDave, the electronic-seal library.\n"
    "Client commands use only the library's exports, as an e-signing client does; management\n"
    "commands drive the key's token operator directly, for SKF keys and for file-API keys alike.\n"
    "Commands that write to a key ask first.\n";

// Describes options that belong to no row of the command table, since TakeGlobals handles them
// before the command is looked up. The commands named under --json repeat kJsonCommands by hand,
// so both have to change together. The doubled backslashes are for the compiler: the user sees
// \xNN and \\.
const char kGlobalHelp[] =
    "Options for every command (before or after it):\n"
    "  --library PATH        the product library (default: the one beside sealkey)\n"
    "  --driver PATH         the SKF driver for management commands (default: the product's\n"
    "                        list: the HaiTai driver under Program Files, then SKF_APP.dll;\n"
    "                        after them, for file-API keys, HD_HardAPI.dll by the library search)\n"
    "  --family skf|file     management commands work on the key of that family; without it,\n"
    "                        on the key that answers first in that order (commands that write\n"
    "                        refuse when keys of both families are present)\n"
    "  --serial TEXT         management commands work on the key with this serial (see\n"
    "                        'sealkey list'); with more than one key present, commands that\n"
    "                        write refuse without it. Client commands use the key the library\n"
    "                        selects and only check it, as --expect-serial does\n"
    "  --expect-serial TEXT  refuse to work on a key with another serial\n"
    "  --json                info, seals, verify-pin, cert, list, status, get, platforms and\n"
    "                        verify-seal print one JSON object (fields in 'sealkey\n"
    "                        COMMAND --help'); a failure prints {\"error\", \"exit_code\"}\n"
    "                        there as well. Times are ISO 8601 (2024-05-20T09:30:00, a date\n"
    "                        alone 2024-05-20), an absent one null. The other commands print\n"
    "                        no result and refuse it\n"
    "  --yes                 write to the key without asking\n"
    "  --charset gbk|utf8|auto\n"
    "                        the character set texts are shown and typed in: the key keeps\n"
    "                        them as GBK; gbk shows and takes them as they are, utf8 converts\n"
    "                        them from and to UTF-8, auto (the default) follows the terminal:\n"
    "                        the locale (LC_ALL, LC_CTYPE, LANG) natively, the console's code\n"
    "                        page on Windows (texts typed arrive in the ANSI code page there).\n"
    "                        Text with no GBK form, or with control characters, is refused;\n"
    "                        key bytes that are not valid GBK or are control bytes are shown as\n"
    "                        \\xNN, and a backslash as \\\\\n"
    "  --exports plain|PJ|ZR the name family of the exports the client commands call\n"
    "  --version             the version of sealkey and of the library it belongs to\n"
    "Wherever a command writes a file, '-' names standard output.\n";

// Shown only in the general help, not in that of a single command. The first two variables stand
// in for an option that was not given, so the option on the command line wins over them.
const char kEnvironmentHelp[] =
    "Environment (read by the library, its drivers and sealkey itself):\n"
    "  SEALKEY_CHARSET       gbk, utf8 or auto: --charset when it is not given\n"
    "  SEALKEY_EXPECT_SERIAL --expect-serial when it is not given\n"
    "  LD_LIBRARY_PATH       natively: where the drivers named by bare name (SKF_APP,\n"
    "                        HD_HardAPI) and the companions are found\n"
    "  PJ_PROGRAM_FILES      natively: the Program Files folder holding the HaiTai driver\n"
    "                        (default /opt)\n"
    "  PJ_CRYPTO_PROVIDERS   natively: the folder of CryptoAPI provider registrations\n"
    "  PJ_DEBUG_OUTPUT       natively: the library's debug output, 'stderr' or a file\n"
    "  PJ_SCREEN             natively: the screen as WIDTHxHEIGHT@DPI (default 1024x768@96)\n"
    "  PJ_DEFAULT_USER_PIN   the default user PIN whose digest 'init' writes (never shown)\n"
    "  TMPDIR                natively: the temporary folder (TMP/TEMP on Windows)\n"
    "  REVUZ_LOG_FILE        the companion log library's file\n"
    "  SOFTKEY_STORE, SOFTKEY_STORE_<DRIVER>\n"
    "                        soft keys: the store the soft drivers present\n";

// The numbers are plain text here while the program returns the kExit constants, so a changed or
// added constant has to be entered by hand. Scripts may depend on these numbers, which makes
// changing the meaning of an existing one riskier than adding a new one.
const char kExitHelp[] =
    "Exit codes:\n"
    "  0  done\n"
    "  1  internal error\n"
    "  2  usage: unknown command or option, bad or missing value\n"
    "  3  no key: no session could be opened, or the key is not the expected one\n"
    "  4  the key's issuing platform is not accepted by the library\n"
    "  5  the key refused the PIN (the tries left are told when the key tells them)\n"
    "  6  not found: no such seal, or no certificate\n"
    "  7  a file, the library or a driver cannot be read, loaded or written\n"
    "  8  the key refused or failed the operation\n"
    "  9  a write was not confirmed\n"
    " 10  the signature was made but does not verify\n"
    " 11  the PIN is locked: the key has no tries left for it (see unblock-pin)\n"
    "130  interrupted (SIGINT, SIGTERM, SIGHUP; Ctrl-C or the console closed on Windows): a\n"
    "     write under way was completed first, so the key is left consistent\n";

// The order of the rows is the order in which the general help lists the commands. A new command
// needs a row here with its Run function and, if it prints a JSON object, its name in
// kJsonCommands as well; without that, --json is refused before the command runs.
const std::vector<Command>& Commands() {
    // Built on the first call, which comes from Run, and not before main. The change-pin row reads
    // kNewPinOptions, and this way the table does not depend on the order in which namespace-level
    // objects are initialised. It is const and lives until the program ends, so references and
    // pointers into it stay valid.
    static const std::vector<Command> commands = {
        {"info", "serial, seal count, issuing platform and family of the key", "info",
         "Opens a session and shows the key's serial, how many seals a client sees, whether the\n"
         "issuing platform is accepted, and the key family: SKF through HaiTai or SKF_APP, or\n"
         "file-API (looked up through the management side, since the exports do not tell).\n"
         "With --json: {\"serial\", \"seal_count\", \"platform\", \"platform_accepted\", \"family\"\n"
         "(skf|file), \"family_name\", \"driver_file\"}, null where not known.\n",
         false, {}, RunInfo},
        {"seals", "the seal table: number, name, printed size, picture size", "seals [--html FILE]",
         "Lists the seals as a client reads them: seal number, printed width and height in\n"
         "millimetres (from the 220-byte seal record, at the screen's resolution), picture\n"
         "bytes and name.\n"
         "  --html FILE   write one self-contained HTML page instead ('-': standard output): the\n"
         "                key (family, serial, platform, user id) and each seal with its slot,\n"
         "                name, times, picture drawn at its printed size (a print preview shows\n"
         "                it at real size), pixel size, picture bytes and its 220-byte record\n"
         "                field by field beside the hex. Pictures are inline; the page needs no\n"
         "                script and allows none, nor any request leaving it\n"
         "With --json: {\"serial\", \"seal_count\", \"seals\": [{\"number\", \"name\", \"width_mm\",\n"
         "\"height_mm\", \"picture_bytes\"}]}.\n",
         false, {{"--html", true}}, RunSeals},
        {"seal", "write one seal's picture and/or 220-byte record to files", "seal N [--picture FILE] [--record FILE]",
         "Reads seal N (1 to 10: a client asks for those; sealkey writes seals 1 to 8) through\n"
         "GetSealInfo.\n"
         "  --picture FILE   write the seal picture (GIF) to FILE ('-': standard output)\n"
         "  --record FILE    write the 220-byte seal information record to FILE\n",
         false, {{"--picture", true}, {"--record", true}}, RunSeal},
        {"export-seal", "a seal of the key as a GB/T 38540 electronic seal, signed by its maker",
         "export-seal N --maker-key KEY.pem --maker-cert CERT.pem [--version 4|1] --out FILE.esl",
         "Writes seal N of the key as an electronic seal: GB/T 38540-2020 SES_Seal version 4 (the\n"
         "default) or GM/T 0031-2014 version 1, holding the seal's picture (GIF), its name (UTF-8),\n"
         "its printed size in millimetres, the key's signing certificate as the certificate the seal\n"
         "is bound to, and its dates (the seal time as the creation and start, the last time as the\n"
         "end), signed by the seal maker with SM2 (SM3, user ID 1234567812345678). The maker key\n"
         "must be SM2 and the private key of the maker certificate; both are checked first.\n"
         "  --maker-key KEY.pem     the seal maker's SM2 private key (PEM, not encrypted)\n"
         "  --maker-cert CERT.pem   the seal maker's certificate (PEM or DER), carried in the seal\n"
         "  --out FILE.esl          where the electronic seal goes (DER; '-': standard output)\n"
         "  --version 4|1           4: GB/T 38540 (GeneralizedTime dates), 1: GM/T 0031 (UTCTime)\n"
         "  --valid-until DATE      the last valid day, YYYY-MM-DD, instead of the seal's last time\n"
         "  --id TEXT               the esID (ASCII; default: the key's serial, '-', the seal number)\n"
         "  --type organisation|person\n"
         "                          the seal's type (default organisation)\n"
         "  --vid TEXT              the maker's vendor id in the header (default PJ_DidoRedoDave)\n",
         false,
         {{"--maker-key", true}, {"--maker-cert", true}, {"--out", true}, {"--version", true}, {"--valid-until", true},
          {"--id", true}, {"--type", true}, {"--vid", true}},
         RunExportSeal},
        {"verify-seal", "check a GB/T 38540 or GM/T 0031 electronic seal and show it",
         "verify-seal FILE.esl [--picture OUT.gif] [--json]",
         "Reads an electronic seal of either version, checks the maker's signature with the maker\n"
         "certificate inside it and its validity against today, tells whether the key plugged in\n"
         "holds a certificate the seal is bound to, and shows the seal's fields. Exit code 10 when\n"
         "the signature does not verify or the seal is not valid today.\n"
         "  --picture OUT.gif   write the seal's picture to OUT.gif ('-': standard output)\n"
         "With --json: {\"version\", \"format\", \"vid\", \"es_id\", \"type\", \"name\",\n"
         "\"cert_list_type\" (null in version 1), \"cert_list\" (subjects), \"create_date\",\n"
         "\"valid_start\", \"valid_end\", \"picture_type\", \"picture_bytes\", \"width_mm\",\n"
         "\"height_mm\", \"maker\", \"sign_algorithm\", \"signature_valid\", \"valid_today\",\n"
         "\"key_present\", \"key_bound\" (null without a key)}.\n",
         false, {{"--picture", true}}, RunVerifySeal},
        {"verify-pin", "check the user PIN on the key", "verify-pin [PIN OPTION]",
         "Checks the user PIN with VerifyUserPin. Without a PIN option it asks on the terminal.\n"
         "On a file-API key the PIN goes to the driver through the file-API operator (one try as\n"
         "through the export), whose answer tells a locked PIN from a wrong one.\n"
         "With --json: {\"accepted\": true}; a refused PIN is the error object.\n", true, {},
         RunVerifyPin},
        {"cert", "show and export the signing certificate", "cert [--out FILE] [--public-key FILE] [--pem]",
         "Reads the signing certificate through GetSignCert and shows its subject, issuer,\n"
         "validity and key; on SKF keys and on file-API keys (whose certificate GetSignCert\n"
         "reads through the key's CryptoAPI provider).\n"
         "  --out FILE          write the certificate to FILE (DER; '-': standard output)\n"
         "  --public-key FILE   write its public key to FILE, as SubjectPublicKeyInfo (DER)\n"
         "  --pem               write them as PEM instead (CERTIFICATE, PUBLIC KEY)\n"
         "With --json: {\"length\", \"subject\", \"issuer\", \"not_before\", \"not_after\" (ISO 8601,\n"
         "UTC), \"key\" (rsa|sm2|unknown), \"key_bits\", \"certificate_file\", \"public_key_file\"},\n"
         "null where not known or not written.\n",
         false, {{"--out", true}, {"--public-key", true}, {"--pem", false}}, RunCert},
        {"sign", "sign data with the key (RSA or SM2), optionally verify",
         "sign [--in FILE|-] --out FILE|- [--format rs|der] [--verify] [--through-provider [--big-endian]] [PIN OPTION]",
         "Signs the data through RawSignData: an RSA key signs the data as given (PKCS#1 v1.5,\n"
         "no digest, at most the modulus size less 11 bytes); an SM2 key signs SM3(Z || data)\n"
         "with the user ID 1234567812345678 and gives r then s, 64 bytes each.\n"
         "  --in FILE     the data (default: standard input)\n"
         "  --out FILE    where the signature goes ('-': standard output)\n"
         "  --format rs|der\n"
         "                an SM2 signature as the key gives it, r then s (rs, the default), or\n"
         "                as DER, the ASN.1 SEQUENCE of the INTEGERs r and s, as OpenSSL takes\n"
         "                it (der). An RSA signature has one form (PKCS#1 v1.5) and is written\n"
         "                as it is with either; der reads the certificate to tell the two apart\n"
         "  --verify      check the signature against the certificate's public key\n"
         "  --through-provider\n"
         "                file-API keys: sign with the key's CryptoAPI provider through the\n"
         "                file-API operator's GetSignature (MD5 with RSA over the data), as the\n"
         "                management side does; the signature is written in CryptoAPI's\n"
         "                little-endian order, as GetSignature returns it\n"
         "  --big-endian  with --through-provider: write it big-endian (PKCS#1, OpenSSL) instead\n"
         "With a PIN option the PIN is verified first (VerifyUserPin; with --through-provider the\n"
         "operator's VerifyUserKeyPin), which lets a key that signs only after the user PIN sign;\n"
         "nothing is signed if the PIN is refused.\n"
         "The library's RawSignData signs on SKF keys only (a file-API session answers 0).\n",
         true, {{"--in", true}, {"--out", true}, {"--format", true}, {"--verify", false}, {"--through-provider", false}, {"--big-endian", false}},
         RunSign},
        {"list", "every key the drivers offer, to choose one with --serial (alias -L)", "list",
         "Lists every key each driver of the library's list offers (the HaiTai driver, SKF_APP,\n"
         "HD_HardAPI; or --driver; within --family), every device of each (file-API keys by\n"
         "number): its serial, driver, device name, label, manufacturer, free space, family,\n"
         "whether its issuing platform is accepted and its seal count. Management commands then\n"
         "take --serial S to work on one of them; a write refuses without it when the list holds\n"
         "more than one key.\n"
         "With --json: {\"keys\": [{\"serial\", \"driver\", \"driver_file\", \"family\" (skf|file),\n"
         "\"family_name\", \"device\", \"label\", \"manufacturer\", \"free_space\" (bytes or null),\n"
         "\"served\" (the device the driver's operator takes without a choice, as the library does),\n"
         "\"platform\", \"platform_accepted\", \"seal_count\" (null unless initialised)}],\n"
         "\"drivers\": [{\"driver\",\n"
         "\"driver_file\", \"family\", \"loaded\", \"key_count\"}]}.\n",
         false, {}, RunList},
        {"status", "the key's management view: flags, mode, ids, seal slots", "status",
         "Reads the key information file through the key's operator: status, flags, user mode,\n"
         "error counter, unit id (and whether it is accepted), user id, the seal slots; and the\n"
         "user PIN's tries left as the key counts them (SKF_GetPINInfo; SKF keys).\n"
         "With --json: {\"driver\", \"driver_file\", \"family\", \"family_name\", \"serial\",\n"
         "\"free_space\", \"user_pin\": {\"tries_left\", \"tries_max\", \"locked\"} (null where the\n"
         "driver does not tell), \"initialised\", and when initialised \"status\", \"status_text\",\n"
         "\"flags\": {\"bio\", \"format\", \"init\", \"lock\", \"time_control\"}, \"user_mode\",\n"
         "\"user_mode_name\", \"error_counter\", \"unit_id\", \"platform_accepted\", \"user_id\",\n"
         "\"pin_digest\" (none|default|set), \"seal_count\", \"seals\": [{\"number\", \"name\",\n"
         "\"time\", \"last_time\"}]} (times ISO 8601, null when absent).\n",
         false, {}, RunStatus},
        {"format", "delete the key information and every seal", "format [PIN OPTION]",
         "Formats the key (LowFormat): deletes the key information file and the seal pictures\n"
         "and leaves an empty key information file.\n",
         true, {}, RunFormat},
        {"init", "initialise the key for an issuing platform",
         "init (--platform N | --unit-id TEXT) --user-id TEXT [--mode N] [PIN OPTION]",
         "Formats the key and writes a fresh key record (DeviceInit) with the default user PIN's\n"
         "digest.\n"
         "  --platform N     the unit id is row N of 'sealkey platforms'\n"
         "  --unit-id TEXT   the unit id itself (at most 40 bytes)\n"
         "  --user-id TEXT   the holder, at most 240 bytes; the text before '|' is what\n"
         "                   clients see in the seal record\n"
         "  --mode N         user mode: 1 COMMON (default), 2 ADMIN, 3 SUPER, 0 NONE\n",
         true, {{"--platform", true}, {"--unit-id", true}, {"--user-id", true}, {"--mode", true}}, RunInit},
        {"add-seal", "add a seal from a GIF picture",
         "add-seal --name NAME --picture FILE.gif [--time TEXT] [--last-time YYYY-MM-DD] [--plain] [PIN OPTION]",
         "Adds a seal in the first free slot (WriteSealData), after checking the picture, the\n"
         "name, a free slot and the free space. A key holds 8 seals, in slots 1 to 8 (the key\n"
         "information file has room for the whole entries of those eight only).\n"
         "  --name NAME          the seal's name, at most 34 bytes (GBK), not yet on the key, no\n"
         "                       control characters\n"
         "  --picture FILE.gif   the picture, a whole GIF (decoded to its end before anything is\n"
         "                       written) of at most 1048576 bytes\n"
         "  --time TIME          the seal time, YYYY-MM-DD HH:MM:SS or YYYY-MM-DD (default: now)\n"
         "  --last-time DATE     the seal's last valid day, YYYY-MM-DD (SetStartAndLastTime); a day\n"
         "                       already past is asked about (--yes takes it without asking); a day\n"
         "                       before the seal's time is refused\n"
         "  --plain              keep the picture as a plain GIF file instead of the codec's form\n"
         "                       (SKF keys; a file-API key stores every picture through the codec)\n",
         true,
         {{"--name", true}, {"--picture", true}, {"--time", true}, {"--last-time", true}, {"--plain", false}},
         RunAddSeal},
        {"del-seal", "delete a seal", "del-seal N [PIN OPTION]",
         "Deletes seal N (1 to 10) and its picture (DelSealData).\n"
         "Signals that would end sealkey wait until the key is written, as for every write.\n", true, {}, RunDelSeal},
        {"change-pin", "change the user PIN (SKF keys)",
         "change-pin [PIN OPTION] [--new-pin-file FILE | --new-pin-env VAR]",
         "Changes the user PIN (SKF_ChangePIN): the current one from the PIN option (asked for\n"
         "without one), the new one from --new-pin-file or --new-pin-env (asked for twice without\n"
         "them). A wrong current PIN costs a try, as verify-pin does; the tries left are told.\n",
         true, kNewPinOptions, RunChangePin},
        {"unblock-pin", "set a new user PIN with the administrator PIN (SKF keys)",
         "unblock-pin [--admin-pin-file FILE | --admin-pin-env VAR] [--new-pin-file FILE | --new-pin-env VAR]",
         "Unblocks the user PIN (SKF_UnblockPIN): the administrator PIN sets a new user PIN with all\n"
         "its tries, also when the user PIN is locked. A wrong administrator PIN costs one of its\n"
         "own tries.\n",
         false, {{"--admin-pin-file", true}, {"--admin-pin-env", true}, {"--new-pin-file", true}, {"--new-pin-env", true}},
         RunUnblockPin},
        {"get", "read one field of the key information", "get FIELD",
         "Reads one field: bio-flag, format-flag, init-flag, lock-flag, time-control (on/off),\n"
         "mode (0 to 3), error-counter (0 to 5), unit-id, user-id.\n"
         "With --json: {\"field\", \"value\"}, the value as the text form shows it.\n",
         false, {}, RunGet},
        {"set", "write one field of the key information", "set FIELD VALUE [PIN OPTION]",
         "Writes one field (see 'sealkey get --help' for the fields): flags and time-control take\n"
         "on or off, mode 0 to 3, error-counter 0 to 5, unit-id and user-id a text.\n",
         true, {}, RunSet},
        {"platforms", "the issuing platforms this library accepts", "platforms",
         "Lists the accepted platforms with their row numbers (for 'sealkey init --platform N').\n"
         "With --json: {\"count\", \"platforms\": [{\"row\", \"name\", \"longer_than_unit_id\"}]}.\n", false, {},
         RunPlatforms},
        {"demo", "make soft keys of both families and show the client flow on each",
         "demo [--dir DIR] [--key-type sm2|rsa] [--family skf|file] [--print-env]",
         "Makes a software SKF key in a folder of its own, initialises it for the test platform,\n"
         "adds three seals from pictures it draws, and runs the client commands on it through\n"
         "the library's exports; then does the same with a software file-API key in a store of\n"
         "its own. Nothing outside that folder is touched; a real key is never written, and the\n"
         "flow stops if its session is on any key but its own.\n"
         "  --dir DIR             the folder to use (new or empty; default: a new temporary one)\n"
         "  --key-type sm2|rsa    the signing key of the soft key (default sm2)\n"
         "  --family skf|file     make and show the key of that family only\n"
         "  --print-env           (with --family) the flow's report goes to standard error and\n"
         "                        standard output is the settings that reach the key, as shell\n"
         "                        lines: eval \"$(sealkey --family file demo --print-env)\"\n",
         false, {{"--dir", true}, {"--key-type", true}, {"--print-env", false}}, RunDemo},
    };
    return commands;
}

// The commands whose result --json gives as one object; the others print none (a write, a file
// written) and refuse it.
constexpr const char* kJsonCommands[] = {"info", "seals", "verify-pin", "cert", "list", "status", "get", "platforms", "verify-seal"};

// Compares the characters and not the pointers, since equal literals in two tables need not share
// an address. A command left out of the list counts as printing no JSON, so forgetting to add one
// leads to a refusal and not to mixed output.
bool PrintsJson(const Command& command) {
    for (const char* name : kJsonCommands) {
        if (std::strcmp(name, command.name) == 0) return true;
    }
    return false;
}

std::string JsonCommandNames() {
    std::string names;
    // The separator goes in front of each name but the first, so the text grows from "info" to
    // "info, seals" with no trailing comma. Wrapping name in std::string is needed, because two
    // plain char pointers cannot be added.
    for (const char* name : kJsonCommands) names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
}

// Takes whole names only: "seal" finds the seal command and never "seals", and "sea" finds
// nothing. The pointer leads into the static table, so the caller must not free it and may keep
// it. Null means unknown, and both callers turn that into a usage error.
const Command* FindCommand(const std::string& name) {
    for (const Command& command : Commands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

void PrintOverview() {
    // fputs adds no line end, and the text brings its own; the line end at the start of the next
    // printf makes the blank line.
    std::fputs(kOverview, stdout);
    std::printf("\nCommands:\n");
    // The width 11 fits the longest names, export-seal, verify-seal and unblock-pin. A longer name
    // would not be cut, but it would push its summary out of the column, so the width has to grow
    // with it.
    for (const Command& command : Commands()) std::printf("  %-11s %s\n", command.name, command.summary);
    // The long texts are passed as arguments and not as the format, so a percent sign in one of
    // them would be printed as it is. The four placeholders take the global options, the PIN
    // options, the environment and the exit codes in that order.
    std::printf("\n%s\nPIN options (a PIN is never taken from the command line itself, and never shown):\n%s\n%s\n%s",
                kGlobalHelp, kPinOptionsHelp, kEnvironmentHelp, kExitHelp);
}

// Reached in two ways, by "sealkey help seal" and by "sealkey seal --help", with the same text for
// both. It goes to standard output, since it was asked for and is not an error.
void PrintCommandHelp(const Command& command) {
    std::printf("Usage: sealkey %s\n\n%s", command.usage, command.details);
    if (command.pinOptions) std::printf("\nPIN OPTION (never the PIN itself on the command line):\n%s", kPinOptionsHelp);
    // These two commands set a new PIN, so they get the new-PIN text on top. For change-pin it
    // follows the general PIN options printed above, which give the current PIN; for unblock-pin,
    // whose pinOptions is false, the administrator's options come first instead.
    if (std::strcmp(command.name, "change-pin") == 0 || std::strcmp(command.name, "unblock-pin") == 0) {
        if (std::strcmp(command.name, "unblock-pin") == 0) std::printf("\n%s", kAdminPinOptionsHelp);
        std::printf("%s", kNewPinOptionsHelp);
    }
    std::printf("\nSee 'sealkey --help' for the options of every command and the exit codes.\n");
}

// Takes the command line without the program name and returns the exit code. The steps build on
// each other: global options are taken first, then version and general help are answered, the
// command is looked up, --json is checked against it, its own help is answered, and only then are
// its options parsed and the command run. The vector is a copy, so it can be changed here without
// touching main's.
int Run(std::vector<std::string> args) {
    Globals globals;
    // Has to come first, because global options may stand before the command: in "sealkey --yes
    // add-seal --name X" the command is at args[0] only once --yes has been taken out. A bad
    // global option ends the run here with the code TakeGlobals gives.
    if (int rc = TakeGlobals(args, globals); rc != kExitOk) return rc;
    // Also guards the lines below, which read args[0] and build a range from args.begin() + 1.
    // Global options without a command end here too, as "sealkey --yes" does.
    if (args.empty()) return Fail(kExitUsage, "no command; see 'sealkey --help'");
    // Looked for in the first place only, because export-seal has an option --version of its own:
    // "sealkey export-seal 2 --version 1" must reach that command and not print the program's
    // version.
    if (args[0] == "--version" || args[0] == "-V") {
        // One macro fills both places, so sealkey and the library it belongs to are reported with
        // the same version.
        std::printf("sealkey %s (PJ_DidoRedoDave %s)\n", PJ_VERSION, PJ_VERSION);
        return kExitOk;
    }
    // Replaced before the lookup, so everything after it, the JSON check and the command's help
    // included, sees the name "list" and the table needs no second row. It counts as the alias
    // only in the place of the command.
    if (args[0] == "-L") args[0] = "list";
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        // A word after help names the command to explain, as in "sealkey help sign"; words after
        // that one are ignored. An unknown name is a usage error and does not fall back to the
        // general help, so a mistyped command is noticed.
        if (args.size() > 1) {
            const Command* command = FindCommand(args[1]);
            if (command == nullptr) return Fail(kExitUsage, "unknown command '" + args[1] + "'; see 'sealkey --help'");
            PrintCommandHelp(*command);
            return kExitOk;
        }
        PrintOverview();
        // Help that was asked for is a success, unlike the empty command line above, which ends
        // with kExitUsage.
        return kExitOk;
    }
    const Command* command = FindCommand(args[0]);
    if (command == nullptr) return Fail(kExitUsage, "unknown command '" + args[0] + "'; see 'sealkey --help'");
    if (globals.json) {
        // Refused before anything is run, so "sealkey --json del-seal 3" deletes nothing. The
        // check stands ahead of ReportErrorsAsJson because that switch is meant for commands that
        // have a JSON form; the message names them, so the user sees where the option works.
        if (!PrintsJson(*command)) {
            return Fail(kExitUsage, std::string(command->name) +
                                        " prints no result to give as JSON; leave --json out (it serves " +
                                        JsonCommandNames() + ")");
        }
        // From here a failure is an error object on standard output as well.
        ReportErrorsAsJson(true);
    }
    // Leaves out the command itself. Since args is not empty, the range is valid, and it is simply
    // empty for a command without arguments.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Looks for help before the options are parsed, so "sealkey init --help" works although init
    // would otherwise ask for its required options. The scan does not know which options take a
    // value, so a --help standing where a value belongs, as in "add-seal --name --help", prints
    // the help too.
    for (const std::string& arg : rest) {
        // Words after a lone -- are no longer options, so a --help there is left to the command as
        // an ordinary argument.
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            PrintCommandHelp(*command);
            return kExitOk;
        }
    }
    // A copy, because the PIN options are added to it and the table is const. ParseArgs thus sees
    // one list with everything this command accepts, and commands without PIN options do not get
    // them by accident.
    std::vector<OptionSpec> spec = command->options;
    if (command->pinOptions) spec.insert(spec.end(), kPinOptions.begin(), kPinOptions.end());
    ParsedArgs parsed;
    std::string error;
    // On a failure the command is not run, so a mistyped option cannot lead to a write with half
    // of the wishes understood. The reason from ParseArgs is completed with the command's name and
    // where to find its help.
    if (!ParseArgs(rest, spec, parsed, error)) {
        return Fail(kExitUsage, error + " for " + command->name + "; see 'sealkey " + command->name + " --help'");
    }
    return command->run(globals, parsed);
}

}  // namespace

}  // namespace sealkey

// The range starts after the program's name, so a bare "sealkey" gives an empty vector and ends in
// Run with the hint to --help.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // An exception that left main would end the process through std::terminate, with none of the
    // documented exit codes. Catching it here also makes sure that the stack is unwound, so the
    // destructor of a WriteStep still in scope runs and ends its hold on the signals.
    try {
        const int code = sealkey::Run(args);
        // Sends out what printf has buffered while still inside main, before returning starts the
        // destruction of static objects such as the command table.
        std::fflush(stdout);
        return code;
    } catch (const std::exception& e) {
        // Fail hands back the code it is given, so an unexpected exception ends as exit code 1 of
        // the help text. The reason from what() is added, since it is often the only clue to what
        // went wrong.
        return sealkey::Fail(sealkey::kExitInternal, std::string("internal error: ") + e.what());
    } catch (...) {
        // Catches what is not derived from std::exception, where there is no text to show. The
        // language requires this handler to be the last one.
        return sealkey::Fail(sealkey::kExitInternal, "internal error");
    }
}
