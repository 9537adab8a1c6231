// The public header against the list the exports are defined from: each declaration must have
// the list's parameters, the stdcall convention of the Windows build, and the one-byte bool (or
// the int, or nothing) the list gives. Only unevaluated conversions: nothing here is compiled
// into the library.
#include "PJ_DidoRedoDave.h"

#include <cstdint>

#include "api/ExportList.h"
#include "platform/CallingConvention.h"

namespace {

using HeaderVoid = void;
using HeaderInt32 = int32_t;
using HeaderBool = PJ_BOOL;

static_assert(sizeof(PJ_BOOL) == 1, "the header declares a one-byte bool");

// A function converts to a pointer of exactly its own type only: another convention, result or
// parameter list is a compile error.
#define PJ_CHECK_HEADER_DECLARATION(kind, name, parameters)                                       \
    static_assert(sizeof(static_cast<Header##kind(PJ_STDCALL*) parameters>(&::name)) == sizeof(void (*)()), \
                  #name " is declared by the header as the exports define it");

PJ_EXPORT_LIST(PJ_CHECK_HEADER_DECLARATION)

}  // namespace
