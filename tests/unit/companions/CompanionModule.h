// Loads a companion library by path from the folder the tests run in, and the few process
// services the companion tests need (a scratch folder, whole files).
#pragma once

#include <cstring>
#include <string>

namespace pj::testing {

class CompanionModule {
public:
    // stem: "REVuz" loads REVuz.dll on Windows and libREVuz.so elsewhere.
    explicit CompanionModule(const std::string& stem);
    ~CompanionModule();
    CompanionModule(const CompanionModule&) = delete;
    CompanionModule& operator=(const CompanionModule&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Path() const { return path_; }

    // The address of an export, or null.
    void* Symbol(const char* name) const;

    template <typename Fn>
    Fn Function(const char* name) const {
        void* address = Symbol(name);
        Fn fn = nullptr;
        static_assert(sizeof(fn) == sizeof(address), "function and data pointers differ");
        std::memcpy(&fn, &address, sizeof(fn));
        return fn;
    }

private:
    std::string path_;
    void* handle_ = nullptr;
};

// The folder of the built libraries: beside the test program.
std::string BinFolder();

// A folder of this test's own that exists, ending in a separator.
std::string ScratchFolder();

bool FileExists(const std::string& path);
void RemoveFile(const std::string& path);
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace pj::testing
