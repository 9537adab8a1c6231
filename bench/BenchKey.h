// A soft SKF key for the benchmarks: the soft driver installed where the product looks for the
// HaiTai driver, a store with one device, one application and one signing container (RSA or
// SM2), issued to an accepted platform with three seals through the core's management side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "integration/ProductLibrary.h"
#include "platform/Platform.h"
#include "support/softkey/SoftKeyInstall.h"

namespace pj::bench {

// The product library is loaded by path, as a client loads it: the build's own, or the one in
// the folder PJ_TEST_PRODUCT_DIR names (scripts/bench.sh points it at an earlier revision's
// build to compare).
using Product = testing::ProductLibrary;

enum class KeyKind { Rsa, Sm2 };

constexpr char kUserPin[] = "123456";
constexpr int kSealCount = 3;

class BenchKey {
public:
    // work: an empty folder of this run; everything the key needs goes below it.
    BenchKey(const std::string& work, KeyKind kind);

    KeyKind kind() const { return kind_; }
    testing::SoftSkf& driver() { return *driver_; }
    const Product& library() const { return *library_; }
    const std::string& driverPath() const { return driverPath_; }

    // A store of its own whose three seals carry pictures of about pictureBytes each; the driver
    // presents it from now on. Returns the picture's exact size, 0 on failure.
    std::size_t PresentStoreWithPictures(const std::string& name, std::size_t pictureBytes);

    // Driver calls logged since the last ClearCalls.
    void ClearCalls() { driver_->ClearCallLog(); }
    std::size_t Calls() const;

private:
    bool Provision(const std::string& store, const std::vector<unsigned char>& picture);

    std::string work_;
    KeyKind kind_;
    std::string driverPath_;
    std::unique_ptr<testing::SoftSkf> driver_;
    std::unique_ptr<Product> library_;
};

// A GIF of at least bytes bytes (a square picture in the literal coding, which grows with it).
std::vector<unsigned char> PictureOfAbout(std::size_t bytes);

}  // namespace pj::bench
