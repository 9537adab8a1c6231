// Calls an entry with integer or pointer arguments as the platform's convention passes them and
// reports what the machine saw: the low 32 bits of the result register after the call (EAX,
// or EAX of RAX) and how many argument bytes are still on the stack.
// On x86 the arguments are pushed right to left: a stdcall callee removes its own arguments,
// leaving 0; a cdecl callee leaves 4 bytes per argument. On x64 there is one convention (the
// first four in RCX, RDX, R8 and R9, the rest on the stack above a 32-byte home area the caller
// owns): every callee returns with the stack pointer where it found it, leaving 0.
#pragma once

#include <cstdint>
#include <vector>

namespace pj::wine {

struct ProbeResult {
    std::uint32_t eax;
    std::int32_t bytesLeft;  // the stack pointer before the arguments were placed minus after the call
};

ProbeResult ProbeCall(const void* entry, const std::vector<std::uintptr_t>& arguments);

// The bytes a caller-cleans-up (cdecl, variadic) callee leaves on the stack per argument.
constexpr std::int32_t kCallerRemovedBytesPerArgument = sizeof(void*) == 4 ? 4 : 0;

template <typename T>
std::uintptr_t Arg(T* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

}  // namespace pj::wine
