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

}  // namespace softkey::tool
