// The exports over a scripted in-process file-API library ("HD_HardAPI.dll"): every HS call a
// client's calls make is answered from the input; no CryptoAPI provider is registered, so the
// certificate and signing calls take their failure paths. See ClientRun.cpp.
#include "fuzz/ClientRun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pj::fuzz::RunClient(data, size, pj::fuzz::KeyFamily::FileApi);
}
