// Calls an entry with 32-bit arguments pushed right to left and reports what the machine saw:
// the whole EAX after the call and how many argument bytes are still on the stack. A stdcall
// callee removes its own arguments, leaving 0; a cdecl callee leaves 4 bytes per argument.
#pragma once

#include <cstdint>
#include <vector>

namespace pj::wine {

struct ProbeResult {
    std::uint32_t eax;
    std::int32_t bytesLeft;  // ESP before the arguments were pushed minus ESP after the call
};

ProbeResult ProbeCall(const void* entry, const std::vector<std::uint32_t>& arguments);

template <typename T>
std::uint32_t Arg(T* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace pj::wine
