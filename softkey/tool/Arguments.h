// The command line as text. Natively the arguments are the bytes given; on Windows the narrow
// arguments are in the ANSI code page, so text that goes into a certificate is taken from the
// system's own Unicode command line instead and converted to UTF-8.
#pragma once

#include <string>
#include <vector>

namespace softkey::tool {

// The arguments after the program name, each as UTF-8 where the system can say what its
// characters are (natively: unchanged).
std::vector<std::string> TextArguments(int argc, char** argv);

// Standard output switched to binary (no line-end translation), for data written to "-".
void BinaryStandardOutput();

// The folder of the running program, with its separator at the end; empty when unknown.
std::string ProgramFolder();

// The file name of a program of this build in that folder: "sealkey", or "sealkey.exe".
std::string ProgramFile(const std::string& stem);

// Runs program with args (standard streams inherited) and waits: its exit code, or -1 when it
// could not be started.
int RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace softkey::tool
