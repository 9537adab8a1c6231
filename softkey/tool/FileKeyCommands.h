// The softkey commands for Huada keys (the keys of the soft Huada driver, by number).
#pragma once

#include <string>
#include <vector>

#include "store/FileKeyStore.h"

namespace softkey::tool {

// Usage lines of the commands below, for the help text.
extern const char kFileKeyHelp[];

// create-file-key N --serial SERIAL (--user-pin-env VAR | --user-pin-file FILE) [--retries N]
//                   [--total-space BYTES] [--format] [--container NAME]... [--empty-container NAME]...
//                   [--bits 1024|2048] [--subject "CN=..."] [--days N] [--no-sign-cert]
// Each --container is an RSA signing key pair (of --bits, 2048 by default) with its self-signed
// certificate; each --empty-container a container without keys; both in the order given.
int CreateFileKey(store::FileKeyStore& store, const std::vector<std::string>& rest);
// export-file-key-cert N CONTAINER --out FILE: the container's signing certificate, DER
int ExportFileKeyCert(store::FileKeyStore& store, const std::vector<std::string>& rest);
// remove-file-key N
int RemoveFileKey(store::FileKeyStore& store, const std::vector<std::string>& rest);
// set-file-key-retries N TRIES
int SetFileKeyRetries(store::FileKeyStore& store, const std::vector<std::string>& rest);
// The file-key part of list: one line per key, one per file.
void ListFileKeys(const store::FileKeyStore& store);

}  // namespace softkey::tool
