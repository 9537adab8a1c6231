#include "SealPage.h"

#include <cstdio>
#include <cstring>

#include "Crypto.h"
#include "SealRecord.h"
#include "Text.h"

// Every literal here stays ASCII: this build writes narrow literals as GBK and the page is
// UTF-8, so anything beyond ASCII is written as a character reference.

namespace sealkey {

namespace {

// What no key text can loosen: no script, no fetch of any kind, no frame, no form, no base
// that would turn a relative address into a remote one. Pictures only as data: URIs; styles
// inline (the picture sizes are style attributes).
constexpr const char kContentSecurityPolicy[] =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

constexpr const char kStyle[] =
    "body { font-family: sans-serif; margin: 16px; color: #222; background: #fff; }\n"
    "h1 { font-size: 20px; margin: 0 0 12px 0; }\n"
    "h2 { font-size: 16px; margin: 0 0 8px 0; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { border: 1px solid #bbb; padding: 2px 6px; text-align: left; vertical-align: top; font-size: 13px; }\n"
    "th { background: #eee; }\n"
    ".key { margin-bottom: 16px; }\n"
    ".seal { border-top: 2px solid #888; padding: 12px 0; }\n"
    ".view { display: flex; gap: 16px; align-items: flex-start; margin-bottom: 8px; }\n"
    ".paper { padding: 8px; border: 1px dashed #999; background: #fff; }\n"
    ".paper img { display: block; }\n"
    ".hex { font-family: monospace; word-break: break-all; max-width: 420px; }\n"
    ".warn { color: #a00; }\n"
    "@media print { .seal { break-inside: avoid; } }\n";

std::int32_t Int32At(const std::vector<std::uint8_t>& data, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | data[offset + static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(value);
}

std::string Hex(const std::vector<std::uint8_t>& data, std::size_t offset, std::size_t width) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < width; ++i) {
        std::snprintf(pair, sizeof(pair), i + 1 < width ? "%02X " : "%02X", data[offset + i]);
        text += pair;
    }
    return text;
}

std::string Number(long long value) { return std::to_string(value); }

// The fields of the 220-byte record, in its order, as the library lays it out.
enum class FieldKind { Int32, Text, Letter, Zero };
struct RecordField {
    std::size_t offset;
    std::size_t width;
    const char* name;
    FieldKind kind;
};
constexpr RecordField kRecordFields[] = {
    {0, 4, "record kind (always 1)", FieldKind::Int32},
    {4, 4, "record size", FieldKind::Int32},
    {8, 64, "user id prefix", FieldKind::Text},
    {72, 4, "fixed value (always 2)", FieldKind::Int32},
    {76, 4, "picture length (bytes)", FieldKind::Int32},
    {80, 4, "printed width (0.01 mm)", FieldKind::Int32},
    {84, 4, "printed height (0.01 mm)", FieldKind::Int32},
    {88, 64, "seal name", FieldKind::Text},
    {152, 64, "user id prefix", FieldKind::Text},
    {216, 1, "mark ('Y')", FieldKind::Letter},
    {217, 3, "padding (zero)", FieldKind::Zero},
};

std::string FieldValue(const Globals& globals, const std::vector<std::uint8_t>& record, const RecordField& field) {
    switch (field.kind) {
        case FieldKind::Int32: {
            const std::int32_t value = Int32At(record, field.offset);
            if (field.offset == 80 || field.offset == 84) return Number(value) + " (" + Millimetres(value) + " mm)";
            return Number(value);
        }
        case FieldKind::Text:
            return HtmlText(globals, FieldText(reinterpret_cast<const char*>(record.data() + field.offset), field.width));
        case FieldKind::Letter:
            return HtmlText(globals, std::string(1, static_cast<char>(record[field.offset])));
        case FieldKind::Zero:
            for (std::size_t i = 0; i < field.width; ++i) {
                if (record[field.offset + i] != 0) return "<span class=\"warn\">not zero</span>";
            }
            return "zero";
    }
    return "";
}

std::string Row(const std::string& label, const std::string& value) {
    return "<tr><th>" + label + "</th><td>" + value + "</td></tr>\n";
}

std::string NotKnown(const char* why) { return std::string("<span class=\"warn\">not known</span> (") + why + ")"; }

std::string KeySection(const Globals& globals, const SealPageKey& key) {
    std::string html = "<section class=\"key\">\n<table>\n";
    html += Row("serial", key.haveSerial ? HtmlText(globals, key.serial) : NotKnown("GetSerial failed"));
    html += Row("family", key.family.empty() ? NotKnown("the exports do not tell; give --driver PATH to look it up")
                                             : HtmlEscaped(key.family) + ", driver " + HtmlEscaped(key.driver));
    std::string platform;
    if (key.havePlatform) {
        platform = HtmlText(globals, key.platform) +
                   (key.platformAccepted ? " (accepted)" : " <span class=\"warn\">(NOT accepted)</span>");
    } else {
        platform = NotKnown("the key information could not be read");
    }
    html += Row("platform", platform);
    html += Row("user id", key.haveUserId ? HtmlText(globals, key.userId) : NotKnown("the key information could not be read"));
    html += Row("seals", Number(key.sealCount) + " (GetSealCount)");
    html += "</table>\n</section>\n";
    return html;
}

std::string PictureBox(const SealPageSeal& seal, const SealRecord* record) {
    if (seal.picture.empty()) return "<div class=\"paper warn\">the picture could not be read</div>";
    const bool gif = seal.picture.size() >= 4 && std::memcmp(seal.picture.data(), "GIF8", 4) == 0;
    std::string style;
    if (record != nullptr) {
        const std::string width = CssMillimetres(record->widthHundredthsMm);
        const std::string height = CssMillimetres(record->heightHundredthsMm);
        if (!width.empty()) style += "width: " + width + ";";
        if (!height.empty()) style += (style.empty() ? "" : " ") + std::string("height: ") + height + ";";
    }
    std::string html = "<div class=\"paper\"><img alt=\"picture of seal " + Number(seal.number) + "\"";
    if (!style.empty()) html += " style=\"" + style + "\"";
    html += " src=\"data:" + std::string(gif ? "image/gif" : "application/octet-stream") + ";base64," +
            Base64(seal.picture) + "\"></div>";
    return html;
}

std::string SealSection(const Globals& globals, const SealPageSeal& seal) {
    SealRecord record;
    std::string error;
    const bool parsed = ParseSealRecord(seal.record.data(), seal.record.size(), record, error);
    std::string html = "<section class=\"seal\" id=\"seal-" + Number(seal.number) + "\">\n";
    html += "<h2>Seal " + Number(seal.number) + ": " + (parsed ? HtmlText(globals, record.name) : std::string("?")) + "</h2>\n";
    html += "<div class=\"view\">\n" + PictureBox(seal, parsed ? &record : nullptr) + "\n<table>\n";
    html += Row("slot", Number(seal.number));
    html += Row("name", parsed ? HtmlText(globals, record.name) : NotKnown("the record does not read"));
    if (seal.haveTimes) {
        html += Row("seal time", seal.sealTime.empty() ? std::string("none") : HtmlText(globals, seal.sealTime));
        html += Row("last time", seal.lastTime.empty() ? std::string("none") : HtmlText(globals, seal.lastTime));
    } else {
        html += Row("seal time", NotKnown("the key information could not be read"));
        html += Row("last time", NotKnown("the key information could not be read"));
    }
    if (parsed) {
        html += Row("printed size", Millimetres(record.widthHundredthsMm) + " &times; " +
                                        Millimetres(record.heightHundredthsMm) + " mm");
    } else {
        html += Row("printed size", "<span class=\"warn\">" + HtmlEscaped(error) + "</span>");
    }
    html += Row("pixel size", seal.pixelWidth < 0 ? NotKnown("the picture is not a GIF")
                                                  : Number(seal.pixelWidth) + " &times; " + Number(seal.pixelHeight) + " px");
    html += Row("picture length", Number(static_cast<long long>(seal.picture.size())) + " bytes");
    html += "</table>\n</div>\n";

    html += "<table class=\"record\">\n<tr><th>offset</th><th>bytes</th><th>field</th><th>value</th><th>hex</th></tr>\n";
    for (const RecordField& field : kRecordFields) {
        if (field.offset + field.width > seal.record.size()) break;
        html += "<tr><td>" + Number(static_cast<long long>(field.offset)) + "</td><td>" +
                Number(static_cast<long long>(field.width)) + "</td><td>" + field.name + "</td><td>" +
                FieldValue(globals, seal.record, field) + "</td><td class=\"hex\">" +
                Hex(seal.record, field.offset, field.width) + "</td></tr>\n";
    }
    html += "</table>\n</section>\n";
    return html;
}

}  // namespace

std::string HtmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string HtmlText(const Globals& globals, const std::string& gbk) {
    Globals page = globals;
    page.charset = Charset::Utf8;
    return HtmlEscaped(Shown(page, gbk));
}

std::string CssMillimetres(std::int32_t hundredths) {
    if (hundredths <= 0) return "";
    return Millimetres(hundredths) + "mm";
}

std::string SealPageHtml(const Globals& globals, const SealPageKey& key, const std::vector<SealPageSeal>& seals) {
    const std::string serial = key.haveSerial ? HtmlText(globals, key.serial) : std::string("(serial not known)");
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    html += kContentSecurityPolicy;
    html += "\">\n<title>Seals of the key " + serial + "</title>\n<style>\n";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<h1>Seals of the key " + serial + "</h1>\n";
    html += KeySection(globals, key);
    for (const SealPageSeal& seal : seals) html += SealSection(globals, seal);
    if (seals.empty()) html += "<p>No seal could be read from the key.</p>\n";
    html +=
        "<p>Each picture is drawn at the printed size its seal record gives (hundredths of a millimetre); "
        "a print preview shows it at real size.</p>\n</body>\n</html>\n";
    return html;
}

}  // namespace sealkey
