// Texts cross sealkey as the key keeps them, GBK bytes, unless --charset utf8 asks for them to
// be converted on the way to and from the terminal.
#pragma once

#include <string>

#include "Cli.h"

namespace sealkey {

// A text from the key as it is to be shown: the bytes themselves, or their UTF-8 form (the
// bytes again when they are not GBK).
std::string Shown(const Globals& globals, const std::string& gbk);

// A text from the command line as it is to be stored on the key; false when it does not
// convert to GBK.
bool Given(const Globals& globals, const std::string& text, std::string& gbk);

// A NUL-padded field of width bytes as a text (up to its first NUL).
std::string FieldText(const char* field, std::size_t width);

}  // namespace sealkey
