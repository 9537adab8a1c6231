// Object names and the folder names that hold them.
//
// A name is kept as the bytes the caller gave (GBK texts included). On disk each name becomes
// one folder name: letters, digits, '_', '-' and '.' stay as they are (so ordinary names are
// readable in a listing), every other byte and a leading '.' become %XX.
#pragma once

#include <cstddef>
#include <string>

namespace softkey::store {

constexpr std::size_t kMaxDeviceName = 64;
constexpr std::size_t kMaxAppName = 32;
constexpr std::size_t kMaxFileName = 32;
constexpr std::size_t kMaxContainerName = 64;

std::string EncodeName(const std::string& name);
// False for a folder name EncodeName cannot have produced.
bool DecodeName(const std::string& folder, std::string& name);

// Non-empty, at most max_size bytes, no NUL and no control character.
bool ValidName(const std::string& name, std::size_t max_size);

}  // namespace softkey::store
