// The seal page's text: key texts converted and escaped so that none becomes markup, the
// printed sizes as CSS lengths, the record decoded beside its hex, and the page's policy.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "SealPage.h"
#include "SealRecord.h"

namespace pj::testing {
namespace {

using namespace sealkey;

Globals Page() {
    Globals globals;
    // The terminal's set does not matter: the page is always UTF-8.
    globals.charset = globals.input = Charset::Gbk;
    return globals;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Stores the value lowest byte first: 1587 is 0x0633 and becomes 33 06 00 00, as the page's hex
// column must show. The caller keeps at + 3 inside the record.
void Put32(std::vector<std::uint8_t>& record, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) record[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Builds a record that parses: 1, 220, 2 and 'Y' stand at 0, 4, 72 and 216. The text fields at 8,
// 88 and 152 have 64 bytes each, so name and holder must not be longer; the zero fill ends a
// shorter one.
std::vector<std::uint8_t> Record(std::int32_t width, std::int32_t height, const std::string& name,
                                 const std::string& holder = "HOLDER") {
    std::vector<std::uint8_t> record(kSealRecordSize, 0);
    Put32(record, 0, 1);
    Put32(record, 4, 220);
    std::memcpy(&record[8], holder.data(), holder.size());
    Put32(record, 72, 2);
    Put32(record, 76, 10);
    Put32(record, 80, width);
    Put32(record, 84, height);
    std::memcpy(&record[88], name.data(), name.size());
    std::memcpy(&record[152], holder.data(), holder.size());
    record[216] = 'Y';
    return record;
}

// Only the start of a GIF: the signature, then width and height as 16-bit numbers, where 0x60 is
// 96. The ten bytes agree with the picture length Record puts at 76.
const std::vector<std::uint8_t> kGif = {'G', 'I', 'F', '8', '9', 'a', 0x60, 0, 0x60, 0};

// The pixel size is set by hand to match kGif, not read from the picture passed in. Seals built
// here share slot 4, so a page with several repeats it.
SealPageSeal Seal(std::vector<std::uint8_t> record, std::vector<std::uint8_t> picture = kGif) {
    SealPageSeal seal;
    seal.number = 4;
    seal.record = std::move(record);
    seal.picture = std::move(picture);
    seal.pixelWidth = 96;
    seal.pixelHeight = 96;
    seal.sealTime = "2025-01-02 03:04:05";
    seal.lastTime = "2031-06-30";
    seal.haveTimes = true;
    return seal;
}

// The texts are GBK bytes. Serial, platform and user id each need their have flag as well, because
// the page shows "not known" for a key that leaves text and flag at their defaults.
SealPageKey Key() {
    SealPageKey key;
    key.serial = "SK0001";
    key.haveSerial = true;
    key.family = "SKF (SKF_APP)";
    key.driver = "libSKF_APP.so";
    key.platform = "\xB5\xE7\xD7\xD3TEST";  // 电子TEST in GBK
    key.havePlatform = true;
    key.platformAccepted = true;
    key.userId = "\xCA\xBE\xC0\xFD|0001";  // 示例|0001
    key.haveUserId = true;
    key.sealCount = 1;
    return key;
}

TEST(SealPage, HtmlEscapesEveryCharacterMarkupReads) {
    // HtmlEscaped converts nothing, so the bytes E7 A4 BA come back unchanged. In a map, a second
    // case with the same input would be dropped unnoticed.
    const std::map<std::string, std::string> cases = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a & b", "a &amp; b"},
        {"\"x\" 'y'", "&quot;x&quot; &#39;y&#39;"},
        {"&amp;", "&amp;amp;"},  // an entity from the key stays the text it is
        {"\xE7\xA4\xBA", "\xE7\xA4\xBA"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(HtmlEscaped(text), escaped) << text;
}

TEST(SealPage, KeyTextsAreConvertedFromGbkThenEscaped) {
    // In the case of 0x81 before '<', 0x3C is too low for a GBK second byte. So 81 is written as
    // an escape and the '<' is read by itself and escaped for HTML.
    const std::map<std::string, std::string> cases = {
        {"\xCA\xBE\xC0\xFD|1", "\xE7\xA4\xBA\xE4\xBE\x8B|1"},          // GBK to UTF-8, whatever the terminal
        {"<b>\xCA\xBE</b>", "&lt;b&gt;\xE7\xA4\xBA&lt;/b&gt;"},
        {"A\x1B[2J", "A\\x1B[2J"},                                    // a control byte as its escape
        {"\xFF<", "\\xFF&lt;"},                                       // a byte that is no character
        {"\x81<", "\\x81&lt;"},                                       // a lead byte cannot swallow the '<'
        {"a\\x41", "a\\\\x41"},                                       // no escape forged
    };
    for (const auto& [gbk, html] : cases) EXPECT_EQ(HtmlText(Page(), gbk), html) << html;
}

TEST(SealPage, NoByteFromTheKeyComesOutAsMarkup) {
    for (int first = 0; first < 256; ++first) {
        // Five markup characters, then 0x41, 0x80 and 0xA1, which can end a GBK pair. With 256
        // first bytes that makes 2048 pairs, lead bytes right before a quote included.
        for (int second : {0x22, 0x26, 0x27, 0x3C, 0x3E, 0x41, 0x80, 0xA1}) {
            // The braces give a string of exactly two bytes, so a first byte of 0 is kept and does
            // not end it. The casts are needed because braces refuse to narrow an int to char.
            const std::string gbk = {static_cast<char>(first), static_cast<char>(second)};
            const std::string html = HtmlText(Page(), gbk);
            EXPECT_EQ(html.find_first_of("<>\"'"), std::string::npos) << first << " " << second;
            // An ampersand cannot be forbidden outright, since the escapes begin with one. So each
            // one found must open one of the five entities; a bare 0x26 from the key would fail
            // here.
            for (std::size_t at = html.find('&'); at != std::string::npos; at = html.find('&', at + 1)) {
                const std::string rest = html.substr(at);
                EXPECT_TRUE(rest.rfind("&lt;", 0) == 0 || rest.rfind("&gt;", 0) == 0 || rest.rfind("&amp;", 0) == 0 ||
                            rest.rfind("&quot;", 0) == 0 || rest.rfind("&#39;", 0) == 0)
                    << first << " " << second;
            }
        }
    }
}

TEST(SealPage, PrintedSizesBecomeCssMillimetres) {
    // Zero and negative sizes give an empty text, while 1 still gives 0.01mm. INT32_MAX shows that
    // the largest size passes through without overflow.
    const std::map<std::int32_t, std::string> cases = {
        {2539, "25.39mm"}, {2540, "25.40mm"}, {1, "0.01mm"}, {100, "1.00mm"}, {INT32_MAX, "21474836.47mm"},
        {0, ""}, {-5, ""}, {INT32_MIN, ""}};
    for (const auto& [hundredths, css] : cases) EXPECT_EQ(CssMillimetres(hundredths), css) << hundredths;
}

TEST(SealPage, DrawsThePictureAtTheRecordsSizeAndDecodesTheRecord) {
    // The name is a script element, so one page tests layout and escaping together: it must be
    // plain text in the heading and in the record's table. Width and height differ, so swapping
    // them would show.
    const std::string page = SealPageHtml(Page(), Key(), {Seal(Record(2539, 1587, "<script>alert(1)</script>"))});
    EXPECT_TRUE(Has(page,
                    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
                    "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">"));
    EXPECT_TRUE(Has(page, "style=\"width: 25.39mm; height: 15.87mm;\" src=\"data:image/gif;base64,R0lGODlhYABgAA==\""));
    EXPECT_FALSE(Has(page, "<script"));
    EXPECT_TRUE(Has(page, "<h2>Seal 4: &lt;script&gt;alert(1)&lt;/script&gt;</h2>"));
    // The key, each field of the record beside its bytes, the facts of the seal.
    EXPECT_TRUE(Has(page, "<tr><th>platform</th><td>\xE7\x94\xB5\xE5\xAD\x90TEST (accepted)</td></tr>"));
    EXPECT_TRUE(Has(page, "<tr><th>user id</th><td>\xE7\xA4\xBA\xE4\xBE\x8B|0001</td></tr>"));
    EXPECT_TRUE(Has(page, "<tr><th>family</th><td>SKF (SKF_APP), driver libSKF_APP.so</td></tr>"));
    EXPECT_TRUE(Has(page, "<td>80</td><td>4</td><td>printed width (0.01 mm)</td><td>2539 (25.39 mm)</td><td class=\"hex\">EB 09 00 00</td>"));
    EXPECT_TRUE(Has(page, "<td>84</td><td>4</td><td>printed height (0.01 mm)</td><td>1587 (15.87 mm)</td><td class=\"hex\">33 06 00 00</td>"));
    EXPECT_TRUE(Has(page, "<td>216</td><td>1</td><td>mark ('Y')</td><td>Y</td><td class=\"hex\">59</td>"));
    EXPECT_TRUE(Has(page, "<td>88</td><td>64</td><td>seal name</td><td>&lt;script&gt;alert(1)&lt;/script&gt;</td><td class=\"hex\">3C 73 63 72"));
    EXPECT_TRUE(Has(page, "<td>8</td><td>64</td><td>user id prefix</td><td>HOLDER</td>"));
    EXPECT_TRUE(Has(page, "<tr><th>slot</th><td>4</td></tr>"));
    EXPECT_TRUE(Has(page, "<tr><th>seal time</th><td>2025-01-02 03:04:05</td></tr>"));
    EXPECT_TRUE(Has(page, "<tr><th>last time</th><td>2031-06-30</td></tr>"));
    EXPECT_TRUE(Has(page, "<tr><th>pixel size</th><td>96 &times; 96 px</td></tr>"));
    EXPECT_TRUE(Has(page, "<tr><th>picture length</th><td>10 bytes</td></tr>"));
    // Nothing but the picture's data: URI is an address.
    EXPECT_FALSE(Has(page, "://"));
    EXPECT_FALSE(Has(page, "href"));
}

TEST(SealPage, WhatTheKeyDidNotTellIsSaidSo) {
    SealPageKey key;  // nothing known
    // Width 0 and height -3 are both sizes that CssMillimetres turns into an empty text. The
    // picture starts with PK, not a GIF signature, so its type must fall back to
    // application/octet-stream.
    auto noSize = Seal(Record(0, -3, "N"), {'P', 'K', 3, 4});
    noSize.pixelWidth = noSize.pixelHeight = -1;
    noSize.haveTimes = false;
    auto spoiled = Record(2540, 2540, "S");
    spoiled[216] = 'N';
    auto noPicture = Seal(Record(2540, 2540, "E"), {});
    const auto whole = Record(2540, 2540, "C");
    // Ninety bytes end two bytes into the name field, which runs from 88 to 151. The fields before
    // it are whole, the name is not.
    auto cut = Seal(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 90));
    const std::string page = SealPageHtml(Page(), key, {noSize, Seal(spoiled), noPicture, cut});
    EXPECT_TRUE(Has(page, "<title>Seals of the key (serial not known)</title>"));
    EXPECT_TRUE(Has(page, "<tr><th>serial</th><td><span class=\"warn\">not known</span>"));
    EXPECT_TRUE(Has(page, "<tr><th>platform</th><td><span class=\"warn\">not known</span>"));
    // No size from the record: the picture at its own size, not a negative or zero one.
    EXPECT_TRUE(Has(page, "<img alt=\"picture of seal 4\" src=\"data:application/octet-stream;base64,UEsDBA==\">"));
    EXPECT_TRUE(Has(page, "<tr><th>seal time</th><td><span class=\"warn\">not known</span>"));
    EXPECT_TRUE(Has(page, "<tr><th>pixel size</th><td><span class=\"warn\">not known</span>"));
    // A record that is not one is still shown byte by byte, with what is wrong.
    EXPECT_TRUE(Has(page, "the seal record&#39;s fixed fields are not 1, 220, 2 and &#39;Y&#39;"));
    EXPECT_TRUE(Has(page, "<td>216</td><td>1</td><td>mark ('Y')</td><td>N</td><td class=\"hex\">4E</td>"));
    EXPECT_TRUE(Has(page, "the picture could not be read"));
    // A short record: the fields it holds, none past its end.
    EXPECT_TRUE(Has(page, "the seal record has 90 bytes, not 220"));
    // The four seals share slot 4 and differ by name: N, S, E and C. Only the cut record is named
    // C, so this finds its name row and not one that another record rightly has.
    EXPECT_EQ(page.find("<td>88</td><td>64</td><td>seal name</td><td>C"), std::string::npos);
}

TEST(SealPage, ARefusedPlatformIsMarked) {
    SealPageKey key = Key();
    key.platformAccepted = false;
    key.sealCount = 0;
    const std::string page = SealPageHtml(Page(), key, {});
    EXPECT_TRUE(Has(page, "TEST <span class=\"warn\">(NOT accepted)</span>"));
    EXPECT_TRUE(Has(page, "<p>No seal could be read from the key.</p>"));
}

}  // namespace
}  // namespace pj::testing
