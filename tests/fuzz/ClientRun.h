#pragma once

// One run of a client over the scripted libraries: the input's setup, its calls through the
// exports and the answers of the key's library (ClientRun.cpp says what every run must show).

#include <cstddef>
#include <cstdint>

namespace pj::fuzz {

enum class KeyFamily {
    Skf,      // the SKF drivers load, the Huada library does not
    FileApi,  // only the Huada library loads
};

// Aborts, as a fuzz target's check does, on any broken promise; 0 otherwise.
int RunClient(const std::uint8_t* data, std::size_t size, KeyFamily family);

}  // namespace pj::fuzz
