// Scratch folders of the test programs, below the build's test work folder. A folder made while
// a test runs is that test's: it is removed when the test passes, so that a whole run leaves
// behind only what failed tests wrote (a copy of a soft driver in every test's folder would
// otherwise fill the disk). Folders made outside a test (a suite's or the program's set-up) are
// shared by the tests that follow and stay.
#pragma once

#include <string>

namespace pj::testing {

// A fresh, empty scratch folder for one test (created below PJ_TEST_WORK_DIR).
std::string ScratchFolder(const std::string& name);

// The folder name made fresh and empty below this run's part of root (ScratchRoot), as an
// absolute path, and put in the running test's scratch: what ScratchFolder and the soft keys'
// FreshDir make, each below its own root.
std::string FreshScratchFolder(const std::string& root, const std::string& name);

// The folder below root where this run's scratch goes: root itself, or, when ctest names the
// run (PJ_TEST_RUN, set for every test program's run), a folder of the run's own, so that two
// runs of one program side by side never remove each other's folders.
std::string ScratchRoot(const std::string& root);

// Puts folder in the running test's scratch, removed when the test passes; outside a test it
// does nothing.
void RememberScratch(const std::string& folder);

// Takes folder out of the running test's scratch: made on a test's first use of it and kept for
// the tests that follow (a cache of provisioned stores, say).
void KeepScratch(const std::string& folder);

}  // namespace pj::testing
