#include "control/Control.h"

#include <cstdio>

#include "control/HandleTable.h"
#include "control/Platform.h"
#include "store/Conf.h"

namespace softkey::control {

namespace {

// Enough for any test; beyond it the log says it was cut rather than growing without bound.
constexpr std::size_t kMaxLog = 4u << 20;

// Keeps empty parts: "a::b" gives three, and empty text gives one empty part, which the parsers
// drop because its field count is wrong.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find(sep, pos);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

// Takes the text after the last slash of either kind, then cuts the extension. "libGEA.so.1" loses
// ".so.1" and "lib" to give "GEA", while "gea-2.dll" gives "GEA_2". A file named just "lib.so"
// keeps its "lib", so the stem is not empty.
std::string StemOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t so = file.find(".so");
    bool posix_library = so != std::string::npos && (so + 3 == file.size() || file[so + 3] == '.');
    if (posix_library) {
        file.resize(so);
        if (file.rfind("lib", 0) == 0 && file.size() > 3) file.erase(0, 3);
    } else {
        std::size_t dot = file.find_last_of('.');
        if (dot != std::string::npos && dot > 0) file.resize(dot);
    }
    for (char& c : file) {
        // Plain ASCII ranges keep the result independent of the locale; each byte of a multi-byte
        // character becomes its own underscore.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
    }
    return file;
}

namespace {
Control* g_control = nullptr;
}  // namespace

Control& Control::Get() {
    // Not destroyed with the statics: a host may still call the driver from its own static
    // destructors. Released only when the copy itself is unloaded.
    static Control* const control = (g_control = new Control());
    return *control;
}

void Control::Release() {
    delete g_control;
    g_control = nullptr;
}

void ReleaseAtUnload() {
    HandleTable::Release();
    Control::Release();
}

namespace {
// The environment is read when the copy is loaded, not at its first call.
const bool kReadAtLoad = (Control::Get(), true);
}  // namespace

Control::Control() {
    stem_ = StemOf(OwnModulePath());
    ParseFailures(ReadEnv("SOFTKEY_FAIL"));
    ParseLatency(ReadEnv("SOFTKEY_LATENCY"));
    ParseHostile(ReadEnv("SOFTKEY_HOSTILE"));
}

// An item that does not parse is skipped silently and the others still apply.
void Control::ParseFailures(const std::string& text) {
    for (const std::string& item : Split(text, ',')) {
        std::vector<std::string> f = Split(Trim(item), ':');
        if (f.size() != 3) continue;
        auto nth = store::ParseNumber(f[1]);
        auto code = store::ParseNumber(f[2]);
        // The range is checked before the cast, since 4294967296 would otherwise shrink to 0,
        // which means every call.
        if (!f[0].empty() && nth && code && *nth <= 0xFFFFFFFFu && *code <= 0xFFFFFFFFu) {
            failures_.push_back({f[0], static_cast<unsigned>(*nth), static_cast<std::uint32_t>(*code), 0});
        }
    }
}

void Control::ParseLatency(const std::string& text) {
    for (const std::string& item : Split(text, ',')) {
        std::vector<std::string> f = Split(Trim(item), ':');
        if (f.size() != 2 || f[0].empty()) continue;
        auto ms = store::ParseNumber(f[1]);
        // Accepts 1 to 600000 ms, which is ten minutes; when a name is repeated, its last accepted
        // value stays.
        if (ms && *ms > 0 && *ms <= 600000) latency_[f[0]] = static_cast<unsigned>(*ms);
    }
}

void Control::ParseHostile(const std::string& text) {
    for (const std::string& item : Split(text, ',')) {
        std::vector<std::string> f = Split(Trim(item), ':');
        if (f.size() != 3 || f[0].empty()) continue;
        auto nth = store::ParseNumber(f[1]);
        if (!nth || *nth > 0xFFFFFFFFu) continue;
        Hostile mode;
        if (f[2] == "nothing") mode = Hostile::Nothing;
        else if (f[2] == "zero") mode = Hostile::Zero;
        else if (f[2] == "short" || f[2] == "half") mode = Hostile::Short;
        else if (f[2] == "garble") mode = Hostile::Garble;
        else continue;
        hostile_.push_back({f[0], static_cast<unsigned>(*nth), mode, 0});
    }
}

bool Control::AddHostile(const std::string& fn, unsigned nth, Hostile mode) {
    if (fn.empty() || (mode != Hostile::Nothing && mode != Hostile::Zero && mode != Hostile::Short &&
                       mode != Hostile::Garble)) {
        return false;
    }
    Locked lock(LockName::Control);
    hostile_.push_back({fn, nth, mode, 0});
    return true;
}

std::optional<Control::Hostile> Control::TakeHostile(const char* fn) {
    Locked lock(LockName::Control);
    std::optional<Hostile> result;
    for (auto it = hostile_.begin(); it != hostile_.end();) {
        if (it->fn != fn) {
            ++it;
            continue;
        }
        ++it->seen;
        if (it->nth == 0 || it->seen == it->nth) {
            if (!result) result = it->mode;
            if (it->nth != 0) {
                it = hostile_.erase(it);
                continue;
            }
        }
        ++it;
    }
    return result;
}

std::string Control::StorePath() {
    {
        Locked lock(LockName::Control);
        if (storeOverride_) return *storeOverride_;
    }
    std::string own = ReadEnv(("SOFTKEY_STORE_" + stem_).c_str());
    if (!own.empty()) return own;
    return ReadEnv("SOFTKEY_STORE");
}

void Control::SetStore(const char* path) {
    Locked lock(LockName::Control);
    if (path && *path) storeOverride_ = path;
    else storeOverride_.reset();
}

unsigned long long Control::StoreEpoch() {
    Locked lock(LockName::Control);
    return storeEpoch_;
}

void Control::Log(const std::string& line) {
    {
        Locked lock(LockName::Control);
        if (log_.size() + line.size() + 1 <= kMaxLog) {
            log_ += line;
            log_ += '\n';
        } else if (!logTruncated_) {
            logTruncated_ = true;
            log_ += "[log full]\n";
        }
    }
    std::string file = ReadEnv("SOFTKEY_CALL_LOG");
    if (!file.empty()) {
        // One write per line in append mode, so lines of several copies and processes stay whole.
        if (FILE* f = std::fopen(file.c_str(), "ab")) {
            std::string whole = line + "\n";
            std::fwrite(whole.data(), 1, whole.size(), f);
            std::fclose(f);
        }
    }
}

std::size_t Control::ReadLog(char* buf, std::size_t cap) {
    Locked lock(LockName::Control);
    if (buf && cap) {
        std::size_t n = log_.size() < cap - 1 ? log_.size() : cap - 1;
        log_.copy(buf, n);
        buf[n] = '\0';
    }
    return log_.size();
}

void Control::ClearLog() {
    Locked lock(LockName::Control);
    log_.clear();
    logTruncated_ = false;
}

bool Control::AddFailure(const std::string& fn, unsigned nth, std::uint32_t code) {
    if (fn.empty()) return false;
    Locked lock(LockName::Control);
    failures_.push_back({fn, nth, code, 0});
    return true;
}

std::optional<std::uint32_t> Control::TakeFailure(const char* fn) {
    Locked lock(LockName::Control);
    std::optional<std::uint32_t> result;
    for (auto it = failures_.begin(); it != failures_.end();) {
        if (it->fn != fn) {
            ++it;
            continue;
        }
        ++it->seen;
        if (it->nth == 0 || it->seen == it->nth) {
            if (!result) result = it->code;
            if (it->nth != 0) {
                it = failures_.erase(it);
                continue;
            }
        }
        ++it;
    }
    return result;
}

bool Control::SetLatency(const std::string& fn, unsigned ms) {
    if (fn.empty()) return false;
    Locked lock(LockName::Control);
    if (ms == 0) latency_.erase(fn);
    else latency_[fn] = ms;
    return true;
}

unsigned Control::LatencyFor(const char* fn) {
    Locked lock(LockName::Control);
    auto it = latency_.find(fn);
    if (it != latency_.end()) return it->second;
    it = latency_.find("*");
    return it != latency_.end() ? it->second : 0;
}

bool Control::SchedulePlug(const char* device, bool in, unsigned nth) {
    PlugEvent event{in ? PlugEvent::Plug : PlugEvent::Unplug, device == nullptr, device ? device : "", 0};
    if (nth == 0) {
        Apply(event);
        return true;
    }
    Locked lock(LockName::Control);
    event.at = calls_ + nth;
    plugEvents_.push_back(event);
    return true;
}

bool Control::ScheduleStore(const char* path, unsigned nth) {
    PlugEvent event{PlugEvent::Store, false, path ? path : "", 0};
    if (nth == 0) {
        Apply(event);
        return true;
    }
    Locked lock(LockName::Control);
    event.at = calls_ + nth;
    plugEvents_.push_back(event);
    return true;
}

void Control::CountCall() {
    std::vector<PlugEvent> due;
    {
        Locked lock(LockName::Control);
        ++calls_;
        for (auto it = plugEvents_.begin(); it != plugEvents_.end();) {
            if (it->at == calls_) {
                due.push_back(*it);
                it = plugEvents_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const PlugEvent& event : due) Apply(event);
}

void Control::Apply(const PlugEvent& event) {
    if (event.kind == PlugEvent::Store) {
        SetStore(event.text.c_str());
        Locked lock(LockName::Control);
        ++storeEpoch_;
        return;
    }
    std::string root = StorePath();
    if (plugHandler_ && !root.empty()) {
        plugHandler_(root, event.allKeys ? nullptr : event.text.c_str(), event.kind == PlugEvent::Plug);
    }
}

void Control::Reset() {
    Locked lock(LockName::Control);
    plugEvents_.clear();
    storeOverride_.reset();
    log_.clear();
    logTruncated_ = false;
    failures_.clear();
    latency_.clear();
    ParseFailures(ReadEnv("SOFTKEY_FAIL"));
    ParseLatency(ReadEnv("SOFTKEY_LATENCY"));
    hostile_.clear();
    ParseHostile(ReadEnv("SOFTKEY_HOSTILE"));
}

}  // namespace softkey::control
