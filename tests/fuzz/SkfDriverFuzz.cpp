// The exports over a scripted in-process SKF driver (HaiTai's and "SKF_APP.dll" alike): every SKF
// call a client's calls make is answered from the input. See ClientRun.cpp.
#include "fuzz/ClientRun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return pj::fuzz::RunClient(data, size, pj::fuzz::KeyFamily::Skf);
}
