#include "StdcallProbe.h"

// Written by hand so that no compiler-chosen stack adjustment can hide what the callee did.
// The callee may clobber EAX, ECX and EDX only; EDI keeps the stack pointer to compare with,
// and the bytes still pushed after the call are EDI - ESP.
extern "C" __attribute__((naked)) std::uint32_t pj_probe_call(const void* /*entry*/, const std::uint32_t* /*args*/,
                                                             std::uint32_t /*count*/, std::int32_t* /*bytesLeft*/) {
    asm(R"(
        pushl %ebp
        movl %esp, %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        movl 12(%ebp), %esi
        movl 16(%ebp), %ecx
        movl %esp, %edi
    1:  testl %ecx, %ecx
        jz 2f
        decl %ecx
        pushl (%esi,%ecx,4)
        jmp 1b
    2:  movl 8(%ebp), %eax
        call *%eax
        movl %edi, %ecx
        subl %esp, %ecx
        movl %edi, %esp
        movl 20(%ebp), %edx
        movl %ecx, (%edx)
        popl %edi
        popl %esi
        popl %ebx
        popl %ebp
        ret
    )");
}

namespace pj::wine {

ProbeResult ProbeCall(const void* entry, const std::vector<std::uint32_t>& args) {
    ProbeResult result{0, 0};
    result.eax = pj_probe_call(entry, args.data(), static_cast<std::uint32_t>(args.size()), &result.bytesLeft);
    return result;
}

}  // namespace pj::wine
