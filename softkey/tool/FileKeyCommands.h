// The softkey commands for file-API keys (the keys of the soft file-API driver, by number).
#pragma once

#include <string>
#include <vector>

#include "store/FileKeyStore.h"

namespace softkey::tool {

// Usage lines of the commands below, for the help text.
extern const char kFileKeyHelp[];

// create-file-key N --serial SERIAL (--user-pin-env VAR | --user-pin-file FILE) [--retries N]
//                   [--total-space BYTES] [--format]
int CreateFileKey(store::FileKeyStore& store, const std::vector<std::string>& rest);
// remove-file-key N
int RemoveFileKey(store::FileKeyStore& store, const std::vector<std::string>& rest);
// set-file-key-retries N TRIES
int SetFileKeyRetries(store::FileKeyStore& store, const std::vector<std::string>& rest);
// The file-key part of list: one line per key, one per file.
void ListFileKeys(const store::FileKeyStore& store);

}  // namespace softkey::tool
