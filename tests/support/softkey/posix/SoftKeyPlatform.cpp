// The system side of the soft key test support, natively.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "store/Files.h"
#include "support/softkey/SoftKeyInstall.h"
#include "support/softkey/SoftKeyPlatform.h"

extern char** environ;

namespace pj::testing {

std::string DriverFileName(const std::string& stem) { return "lib" + stem + ".so"; }

std::string ToolPath() { return (std::filesystem::absolute(PJ_BIN_DIR) / "softkey").string(); }

std::string ArgumentAsUtf8(const std::string& bytes) { return bytes; }

int RunTool(const std::vector<std::string>& args, std::string* output) {
    // One folder per process and run: several test programs may share one scratch folder.
    static unsigned runs = 0;
    // The pre-increment gives the first run number 1, so repeated calls in one process never share
    // a folder.
    std::string out_file =
        FreshDir("tool_output_" + std::to_string(getpid()) + "_" + std::to_string(++runs)) + "/out.txt";
    std::vector<std::string> all{ToolPath()};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers refer into the strings of `all`, so that vector must not change until the
    // spawn has returned.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: descriptor 1 is opened on the file first, then copied to 2, so errors and
    // normal output share one file position and don't overwrite each other.
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly, with 0 for success.
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // Read only after the wait, when the tool has finished writing.
    if (output) softkey::store::ReadWhole(out_file, *output);
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(out_file).parent_path(), ec);
    // An exit with 3 gives 3; a tool ended by a signal gives -1, the same as one that never
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace loader {

void* LoadByPath(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void Unload(void* module) { dlclose(module); }

void* FindSymbol(void* module, const char* name) { return dlsym(module, name); }

bool IsLoaded(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (module == nullptr) return false;
    dlclose(module);
    return true;
}

}  // namespace loader

}  // namespace pj::testing
