// Whole-file reads and writes for the commands' inputs and outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sealkey {

// "-" is standard input. False when the file cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out);

// Creates or replaces the file; false when it cannot be written completely.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size);

}  // namespace sealkey
