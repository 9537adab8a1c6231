// Whole-file reads and writes for the commands' inputs and outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sealkey {

// "-" is standard input. False when the file cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out);

// Creates or replaces the file; false when it cannot be written completely. "-" is standard
// output (see ClaimStdoutFor).
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size);

// To be called before anything is printed by a command whose outputs are these paths: when one
// is "-", standard output is kept for that data and the command's own lines go to standard
// error. False (after nothing is changed) when more than one output is "-".
bool ClaimStdoutFor(const std::vector<std::string>& paths);

// How an output path is named in messages: "standard output" for "-".
std::string OutputName(const std::string& path);

}  // namespace sealkey
