#include "StdcallProbe.h"

// Written by hand so that no compiler-chosen stack adjustment can hide what the callee did.
#if defined(__i386__)
// The callee may clobber EAX, ECX and EDX only; EDI keeps the stack pointer to compare with,
// and the bytes still pushed after the call are EDI - ESP.
extern "C" __attribute__((naked)) std::uint32_t pj_probe_call(const void* /*entry*/, const std::uintptr_t* /*args*/,
                                                             std::uintptr_t /*count*/, std::int32_t* /*bytesLeft*/) {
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
#elif defined(__x86_64__)
// The argument area (at least the 32-byte home area, 16-byte aligned) is laid out below the saved
// registers, the first four values are loaded into RCX, RDX, R8 and R9 as well, and RDI (kept by
// every callee) holds the stack pointer the callee must return with; the bytes left are RDI - RSP.
extern "C" __attribute__((naked)) std::uint32_t pj_probe_call(const void* /*entry*/, const std::uintptr_t* /*args*/,
                                                             std::uintptr_t /*count*/, std::int32_t* /*bytesLeft*/) {
    asm(R"(
        pushq %rbp
        movq %rsp, %rbp
        pushq %rbx
        pushq %rsi
        pushq %rdi
        pushq %r12
        movq %rcx, %rbx
        movq %rdx, %rsi
        movq %r9, %r12
        movq %r8, %rcx
        movq %rcx, %rax
        cmpq $4, %rax
        jae 1f
        movq $4, %rax
    1:  leaq 15(,%rax,8), %rax
        andq $-16, %rax
        subq %rax, %rsp
        movq %rsp, %rdi
    2:  testq %rcx, %rcx
        jz 3f
        decq %rcx
        movq (%rsi,%rcx,8), %rax
        movq %rax, (%rsp,%rcx,8)
        jmp 2b
    3:  movq (%rsp), %rcx
        movq 8(%rsp), %rdx
        movq 16(%rsp), %r8
        movq 24(%rsp), %r9
        call *%rbx
        movq %rdi, %rcx
        subq %rsp, %rcx
        movl %ecx, (%r12)
        leaq -32(%rbp), %rsp
        popq %r12
        popq %rdi
        popq %rsi
        popq %rbx
        popq %rbp
        ret
    )");
}
#else
#error "the probe is written for x86 and x64"
#endif

namespace pj::wine {

ProbeResult ProbeCall(const void* entry, const std::vector<std::uintptr_t>& args) {
    ProbeResult result{0, 0};
    result.eax = pj_probe_call(entry, args.data(), args.size(), &result.bytesLeft);
    return result;
}

}  // namespace pj::wine
