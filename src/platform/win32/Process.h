// Starting another program and waiting for it, for the programs that start others (sealkey's demo
// runs softkey, softkey demo-key runs sealkey); the library itself starts none.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/CommandLine.h"

namespace pj::platform {

// program with args, on this console, inheriting the handles; its exit code, or -1 when it did
// not start.
inline int RunProgram(const std::string& program, const std::vector<std::string>& args) {
    std::string commandLine = QuoteArgument(program);
    for (const std::string& arg : args) commandLine += " " + QuoteArgument(arg);
    std::vector<char> text(commandLine.begin(), commandLine.end());
    text.push_back('\0');
    std::fflush(stdout);
    std::fflush(stderr);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), text.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

}  // namespace pj::platform
