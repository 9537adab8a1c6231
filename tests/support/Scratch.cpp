#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace pj::testing {

namespace {

class ScratchOfATest : public ::testing::EmptyTestEventListener {
public:
    void Remember(const std::string& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (inTest_) folders_.push_back(folder);
    }

    void Keep(const std::string& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        folders_.erase(std::remove(folders_.begin(), folders_.end(), folder), folders_.end());
    }

private:
    void OnTestStart(const ::testing::TestInfo&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        inTest_ = true;
        folders_.clear();
    }
    // Called after the test's fixture is gone, so what it loaded from the folder is unloaded.
    void OnTestEnd(const ::testing::TestInfo& test) override {
        std::lock_guard<std::mutex> lock(mutex_);
        inTest_ = false;
        if (test.result() != nullptr && test.result()->Passed()) {
            for (const std::string& folder : folders_) {
                // A file still in use (a module some cache keeps loaded) stays; the rest goes.
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        }
        folders_.clear();
    }

    std::mutex mutex_;
    bool inTest_ = false;
    std::vector<std::string> folders_;
};

// Registered with the test program at its first use, or before its main runs at the latest;
// gtest owns it from then on.
ScratchOfATest& Listener() {
    static ScratchOfATest* const listener = [] {
        auto* made = new ScratchOfATest;
        ::testing::UnitTest::GetInstance()->listeners().Append(made);
        return made;
    }();
    return *listener;
}
const bool kRegistered = (Listener(), true);

}  // namespace

std::string ScratchRoot(const std::string& root) {
    const char* run = std::getenv("PJ_TEST_RUN");
    if (run == nullptr || *run == '\0') return root;
    return (std::filesystem::path(root) / run).string();
}

std::string FreshScratchFolder(const std::string& root, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::absolute(ScratchRoot(root)) / name;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    RememberScratch(folder.string());
    return folder.string();
}

std::string ScratchFolder(const std::string& name) { return FreshScratchFolder(PJ_TEST_WORK_ROOT, name); }

void RememberScratch(const std::string& folder) { Listener().Remember(folder); }

void KeepScratch(const std::string& folder) { Listener().Keep(folder); }

}  // namespace pj::testing
