// softkey import and import-file-key: a key pair and certificate made elsewhere (PEM or DER)
// into a new container.
#pragma once

#include <string>
#include <vector>

#include "store/FileKeyStore.h"
#include "store/Store.h"

namespace softkey::tool {

// import DEV APP CONTAINER --key FILE [--cert FILE]
int ImportKey(store::Store& store, const std::vector<std::string>& rest);
// import-file-key N CONTAINER --key FILE [--cert FILE]
int ImportFileKey(store::FileKeyStore& store, const std::vector<std::string>& rest);

}  // namespace softkey::tool
