// What sealkey needs from the operating system beyond the core's platform layer. One backend is
// compiled per build: posix/System.cpp or win32/System.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace sealkey::sys {

// Full path of the running sealkey program.
std::string ExecutablePath();

// True when standard input is an interactive terminal (or console).
bool StdinIsTerminal();

// Shows prompt on standard error and reads one line from the terminal on standard input with
// echo turned off, into buffer (NUL-terminated, without the line end). False when there is no
// terminal, on end of input, or when the line does not fit. The caller wipes the buffer.
bool ReadSecretLine(const char* prompt, char* buffer, std::size_t capacity);

// Shows prompt on standard error and reads one line with echo; false without a terminal.
bool ReadAnswerLine(const char* prompt, std::string& answer);

// The character set of the terminal, for texts shown (output) and texts typed (input): natively
// the locale's (LC_CTYPE from the environment, nl_langinfo(CODESET)); on Windows the console's
// output code page for what is shown, and the ANSI code page the command line arrives in for
// what is typed. Other: neither GBK nor UTF-8; converted by GbkToTerminal / TerminalToGbk.
enum class TerminalCharset { Gbk, Utf8, Other };
TerminalCharset OutputCharset();
TerminalCharset InputCharset();
// Its name, for messages ("UTF-8", "ANSI_X3.4-1968", "code page 1252").
std::string OutputCharsetName();
std::string InputCharsetName();

// GBK <-> UTF-8; false when the text does not convert (invalid input, or a character the other
// set lacks).
bool GbkToUtf8(const std::string& in, std::string& out);
bool Utf8ToGbk(const std::string& in, std::string& out);
// GBK to the output set and the input set to GBK, when that set is Other; false likewise.
bool GbkToTerminal(const std::string& in, std::string& out);
bool TerminalToGbk(const std::string& in, std::string& out);
// GBK to the input set (what a user would type for it), when that set is Other.
bool GbkToInput(const std::string& in, std::string& out);

// While a key is being written, the signals that would end sealkey (SIGINT, SIGTERM, SIGHUP
// natively; the console's control events on Windows) are held: noted, not acted on. Release
// ends the hold and answers the first signal that came meanwhile (0: none); the caller finishes
// the step and then ends with exit code 130. Holds nest; only the outermost release answers.
void HoldTerminationSignals();
int ReleaseTerminationSignals();
// A name for a held signal, for the message ("SIGINT", "CTRL_C_EVENT").
std::string SignalName(int signal);

// Whether run-time libraries are found through LD_LIBRARY_PATH and the Program Files folder is
// $PJ_PROGRAM_FILES (natively), rather than beside the program (Windows).
bool LibrariesFoundThroughEnvironment();

// Sets a variable of this process's environment, seen by libraries loaded later and by
// programs started from here.
bool SetEnvironment(const char* name, const char* value);

// on: what is written to standard output from now on (by this program and the programs it
// starts) goes to standard error; off: standard output is itself again. False when the streams
// cannot be switched.
bool ReportOnStandardError(bool on);

// A line of the platform's shell that sets an environment variable (natively "export
// NAME='value'", quoted for sh; on Windows "set NAME=value" for cmd.exe), and a comment line.
std::string ShellSetting(const std::string& name, const std::string& value);
std::string ShellComment(const std::string& text);

// Runs program with args (standard streams inherited) and waits; its exit code, or -1 when it
// could not be started.
int RunProgram(const std::string& program, const std::vector<std::string>& args);

// A local date and time (std::tm's fields, tm_isdst -1) as seconds since 1970 in UTC, with
// the fields normalised as mktime does; false when the runtime cannot place it. 64 bits on every
// build: the 32-bit Windows runtime's time_t ends in 2038, a seal's validity need not.
bool LocalToUtcSeconds(std::tm& parts, std::int64_t& out);
// Seconds since 1970 now, in 64 bits likewise.
std::int64_t NowSeconds();

// Makes a new private folder under the temporary folder; its path, or empty.
std::string MakeTemporaryFolder(const char* prefix);

// The shell command that removes a folder and everything in it, the folder quoted for the
// platform's shell (rm -rf natively, rmdir /s /q in cmd.exe).
std::string RemoveFolderCommand(const std::string& folder);

// Standard input switched to binary mode (no line-end translation).
std::FILE* BinaryStdin();

// Standard output for data ('-' as an output file): a binary stream on it, while what the
// program reports from then on (its printf lines) goes to standard error, so the data stays
// clean. Null when it cannot be arranged.
std::FILE* TakeStdoutForData();

// Makes the named CryptoAPI provider, whose module is modulePath, reachable for the programs
// started from here. Natively a registration file in folder (its "Image Path" and "Type" 1, as
// the product's CryptoAPI layer reads them) and the setting PJ_CRYPTO_PROVIDERS naming the
// folder, set here and added to settings. On Windows providers are registered in the system's
// registry, which a program of this kind does not change: true when the name is registered
// there (where holds its "Image Path"); false with the reason, where then holds how to register
// it.
bool ReachCryptoProvider(const std::string& name, const std::string& modulePath, const std::string& folder,
                         std::vector<std::pair<std::string, std::string>>& settings, std::string& where);

// Marks a copied program as executable where that matters.
bool MakeExecutable(const std::string& path);

}  // namespace sealkey::sys
