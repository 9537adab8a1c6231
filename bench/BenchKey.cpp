#include "BenchKey.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "token/AcceptedPlatforms.h"
#include "api/BuiltInDrivers.h"
#include "skf/GMKeyOperator.h"
#include "support/Environment.h"
#include "support/GifBuilder.h"

namespace pj::bench {

namespace fs = std::filesystem;

std::vector<unsigned char> PictureOfAbout(std::size_t bytes) {
    // The literal coding costs a little more than a byte per pixel: one probe tells how much,
    // then the side is grown to the size.
    const std::vector<unsigned char> probe = testing::MakeGif(64, 64);
    const double perPixel = static_cast<double>(probe.size()) / (64.0 * 64.0);
    int side = std::max(8, static_cast<int>(std::sqrt(static_cast<double>(bytes) / perPixel)) - 1);
    std::vector<unsigned char> gif = testing::MakeGif(side, side);
    while (gif.size() < bytes) {
        side += std::max(1, side / 100);
        gif = testing::MakeGif(side, side);
    }
    return gif;
}

BenchKey::BenchKey(const std::string& work, KeyKind kind) : work_(work), kind_(kind) {
    // The picture file goes to a temporary folder of this run's own: other programs on the
    // machine write theirs too.
    const std::string temporary = (fs::path(work) / "tmp").string();
    fs::create_directories(temporary);
    testing::SetEnvironment("TMPDIR", temporary.c_str());
    testing::SetEnvironment("PJ_PROGRAM_FILES", (fs::path(work) / "programs").string().c_str());
    const fs::path geaFolder = fs::path(api::ProgramFilesFolderOf32BitPrograms()) / "HTDriver" / "30686";
    fs::create_directories(geaFolder);
    driverPath_ = testing::InstallSoftDriver(geaFolder.string(), "GEA");
    const std::string store = (fs::path(work) / "store").string();
    fs::create_directories(store);
    testing::SetEnvironment(testing::StoreEnvName("GEA").c_str(), store.c_str());
    driver_ = std::make_unique<testing::SoftSkf>(driverPath_);
    if (!driver_->loaded() || !driver_->ReadCallLog) throw std::runtime_error("soft driver not loaded");
    if (!Provision(store, testing::MakeGif(96, 96))) throw std::runtime_error("key not provisioned");
    library_ = std::make_unique<Product>();
    if (!library_->Loaded()) throw std::runtime_error("product library not loaded");
}

bool BenchKey::Provision(const std::string& store, const std::vector<unsigned char>& picture) {
    testing::StoreBuilder builder(store);
    if (!builder.Device("KEY1", "BENCH0000001", 64u << 20)) return false;
    if (!builder.App("KEY1", "APP1", kUserPin)) return false;
    const auto type = kind_ == KeyKind::Rsa ? softkey::store::KeyType::Rsa : softkey::store::KeyType::Sm2;
    if (!builder.Container("KEY1", "APP1", "SIGN", type)) return false;

    // Issued and filled through the management side, as the issuing software does.
    skf::CGMKeyOperator manager(driverPath_.c_str());
    const token::AcceptedPlatformTable platforms = token::AcceptedPlatforms();
    if (platforms.count == 0) return false;
    char unitId[40] = {};
    std::memcpy(unitId, platforms.rows[0], std::min(sizeof(unitId), std::strlen(platforms.rows[0])));
    char userId[240] = "holder|id";
    if (manager.DeviceInit(1, unitId, userId) != 0) return false;
    for (int n = 1; n <= kSealCount; ++n) {
        char name[35] = {};
        std::snprintf(name, sizeof(name), "seal %d", n);
        char time[20] = "2026-12-22";
        if (manager.WriteSealData(name, time, picture.data(), static_cast<std::uint32_t>(picture.size())) != 0) {
            return false;
        }
    }
    return true;
}

std::size_t BenchKey::PresentStoreWithPictures(const std::string& name, std::size_t pictureBytes) {
    const std::string store = (fs::path(work_) / ("store-" + name)).string();
    fs::remove_all(store);
    fs::create_directories(store);
    const std::vector<unsigned char> picture = PictureOfAbout(pictureBytes);
    driver_->SetStore(store.c_str());
    if (!Provision(store, picture)) return 0;
    return picture.size();
}

std::size_t BenchKey::Calls() const {
    const std::string log = driver_->CallLog();
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
}

}  // namespace pj::bench
