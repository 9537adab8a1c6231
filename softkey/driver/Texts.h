// Texts crossing the driver boundary: a caller's texts taken in with a bound, and fixed text
// fields filled the way a key fills them.
#pragma once

#include <cstddef>
#include <string>

namespace softkey::driver {

// Copies text into a fixed field, NUL-padded; a text that fills the field has no NUL, as a key
// would deliver it.
void PutText(char* field, std::size_t size, const std::string& text);

// A caller's text bounded to max bytes; false when it is null or longer.
bool TakeName(const char* text, std::size_t max, std::string& out);

}  // namespace softkey::driver
