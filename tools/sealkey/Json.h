// One JSON object on standard output for the listing and status commands (--json). Texts from
// a key are GBK bytes: they are written as UTF-8, and a byte that is not part of a GBK text is
// written as the escape "\\xNN" inside the string, so the output is always valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sealkey::json {

// A JSON string literal of UTF-8 text (control characters and quotes escaped; a byte that is
// not part of a well-formed UTF-8 character as the text "\\xNN").
std::string Quote(const std::string& utf8);

// A JSON string literal of GBK bytes from a key.
std::string QuoteGbk(const std::string& gbk);

// A time as ISO 8601: "YYYY-MM-DD HH:MM:SS" (as keys keep seal times) gives
// "YYYY-MM-DDTHH:MM:SS", a date alone stays "YYYY-MM-DD", and a trailing " UTC" becomes "Z".
// False (iso untouched) for any other text.
bool IsoTime(const std::string& text, std::string& iso);

// Builds one object or array, field by field; nesting by adding a finished writer as a value.
class Writer {
public:
    static Writer Object() { return Writer('{', '}'); }
    static Writer Array() { return Writer('[', ']'); }

    Writer& Text(const std::string& name, const std::string& utf8) { return Raw(name, Quote(utf8)); }
    Writer& Gbk(const std::string& name, const std::string& gbk) { return Raw(name, QuoteGbk(gbk)); }
    Writer& Number(const std::string& name, std::int64_t value) { return Raw(name, std::to_string(value)); }
    Writer& Bool(const std::string& name, bool value) { return Raw(name, value ? "true" : "false"); }
    Writer& Null(const std::string& name) { return Raw(name, "null"); }
    // A time from a key or a certificate (IsoTime): null when absent (empty), the text as it is
    // (GBK) when it is no time.
    Writer& Time(const std::string& name, const std::string& text);
    Writer& Value(const std::string& name, const Writer& inner) { return Raw(name, inner.Finish()); }
    // For arrays: an element without a name.
    Writer& Element(const Writer& inner) { return Raw("", inner.Finish()); }
    Writer& ElementText(const std::string& utf8) { return Raw("", Quote(utf8)); }
    Writer& ElementGbk(const std::string& gbk) { return Raw("", QuoteGbk(gbk)); }
    Writer& ElementNumber(std::int64_t value) { return Raw("", std::to_string(value)); }

    Writer& Raw(const std::string& name, const std::string& value);

    std::string Finish() const { return std::string(1, open_) + body_ + close_; }

private:
    Writer(char open, char close) : open_(open), close_(close) {}

    char open_;
    char close_;
    std::string body_;
};

// Writes the object and a newline to standard output.
void Print(const Writer& object);

// The error object a command given --json prints on standard output when it fails:
// {"error": message, "exit_code": code}.
std::string ErrorObject(const std::string& message, int code);

}  // namespace sealkey::json
