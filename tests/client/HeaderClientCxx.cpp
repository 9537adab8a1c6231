// The same client compiled as C++: the header's declarations are extern "C" and PJ_BOOL is
// bool, so a C++ caller links to the same exports.
#include <type_traits>

#include "HeaderClient.c"

static_assert(std::is_same<PJ_BOOL, bool>::value, "PJ_BOOL is bool in C++");
static_assert(std::is_same<decltype(&GetSealCount), int32_t(PJ_DIDOREDODAVE_CALL*)(PJ_SESSION)>::value,
              "GetSealCount's C++ type");
