// The seal page: one self-contained HTML file that shows a key and its seals as a client reads
// them, each picture drawn at the printed size its seal record gives, so a browser's print
// preview shows it at real size. Everything is inline (pictures as data: URIs, one style
// sheet); the page needs no script and its Content-Security-Policy allows none, nor any fetch.
//
// Texts from the key go through the same conversion and escaping as on the terminal (Shown, in
// UTF-8, the page's set) and are then HTML-escaped, so no byte of a key becomes markup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Cli.h"

namespace sealkey {

// The key as far as it could be read; a text left empty with its flag false shows as not known.
struct SealPageKey {
    std::string serial;      // GBK, as GetSerial hands it
    bool haveSerial = false;
    std::string family;      // "SKF (SKF_APP)", "file-API (HD_HardAPI)"; empty: not known
    std::string driver;      // the file the driver was loaded from
    std::string platform;    // GBK, the issuing platform's name
    bool havePlatform = false;
    bool platformAccepted = false;
    std::string userId;      // GBK, the whole user id of the key information
    bool haveUserId = false;
    std::int32_t sealCount = 0;  // as GetSealCount answers
};

struct SealPageSeal {
    std::int32_t number = 0;            // the seal number a client asks for (its slot)
    std::vector<std::uint8_t> record;   // the 220-byte seal information record
    std::vector<std::uint8_t> picture;  // the picture bytes as GetSealInfo hands them
    int pixelWidth = -1;                // from the picture's header; -1: not a GIF
    int pixelHeight = -1;
    std::string sealTime;               // GBK, from the key information; empty: not known
    std::string lastTime;               // GBK; empty: none set or not known
    bool haveTimes = false;
};

// Text as it goes into the page: & < > " ' as character references.
std::string HtmlEscaped(const std::string& text);

// A text from the key as the page shows it: converted from GBK to UTF-8 with the terminal's
// escapes (\xNN, \\) for what is no character, then HTML-escaped.
std::string HtmlText(const Globals& globals, const std::string& gbk);

// The CSS length of hundredths of a millimetre: 2539 -> "25.39mm"; empty when the length is not
// a size a picture can have (zero or below).
std::string CssMillimetres(std::int32_t hundredths);

// The whole page.
std::string SealPageHtml(const Globals& globals, const SealPageKey& key, const std::vector<SealPageSeal>& seals);

// sealkey seals --html PATH: reads the key through the exports (records, pictures, serial) and,
// for what the exports do not tell (family, platform, user id, times), through the management
// side when it finds the same key; writes the page to path ('-': standard output). An exit code.
int WriteSealPage(const Globals& globals, const std::string& path);

}  // namespace sealkey
