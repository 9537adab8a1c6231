// Texts on the key are GBK bytes; on the terminal they are in the terminal's character set
// (--charset, $SEALKEY_CHARSET, else the locale or console code page). Texts from the key are
// converted for display and anything that is not a character (bytes that are not valid GBK,
// control bytes) is shown escaped, never raw; texts from the command line are converted to GBK
// and refused when they have no GBK form.
#pragma once

#include <string>

#include "Cli.h"

namespace sealkey {

// A text from the key as it is to be shown: each GBK character in the terminal's set; a byte
// that is not part of a valid GBK character, a control byte, or a character the terminal
// cannot show, as \xNN; a backslash as \\ so the escapes cannot be forged.
std::string Shown(const Globals& globals, const std::string& gbk);

// A text from the command line as it is to be stored on the key; false when it does not
// convert to GBK (it is not valid in the terminal's set, or a character of it has no GBK form).
bool Given(const Globals& globals, const std::string& text, std::string& gbk);

// Whether the GBK text holds a control byte (0x00 to 0x1F, 0x7F): never part of a GBK
// character, and never wanted in a name on a key.
bool HasControlByte(const std::string& gbk);

// The GBK text as a user would type it on the command line in the terminal's set; false when
// the set cannot write it.
bool Typed(const Globals& globals, const std::string& gbk, std::string& typed);

// Whether every byte of the text belongs to a valid GBK character (ASCII included).
bool IsValidGbk(const std::string& gbk);

// The set texts are typed in, for messages: "GBK (--charset gbk)", "UTF-8", "ANSI_X3.4-1968".
std::string CharsetText(const Globals& globals);

// A NUL-padded field of width bytes as a text (up to its first NUL).
std::string FieldText(const char* field, std::size_t width);

}  // namespace sealkey
