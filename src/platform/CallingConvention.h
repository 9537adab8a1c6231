// The one calling-convention switch of the code base: vendor and companion entry points and our
// own exports are stdcall on 32-bit Windows; elsewhere the macro is empty.
#pragma once

#if defined(_WIN32)
#define PJ_STDCALL __stdcall
#else
#define PJ_STDCALL
#endif

// The product's own exports: the Windows build exports through its .def file; elsewhere the
// symbols are hidden by default and these few are made visible.
#if defined(_WIN32)
#define PJ_EXPORT
#else
#define PJ_EXPORT __attribute__((visibility("default")))
#endif

// Libraries of our own that export by attribute rather than through a .def file (the companion
// stand-ins).
#if defined(_WIN32)
#define PJ_LIBRARY_EXPORT __declspec(dllexport)
#else
#define PJ_LIBRARY_EXPORT __attribute__((visibility("default")))
#endif

// The exports whose one-byte bool result is defined as a 32-bit 0 or 1 (api/ExportList.h): the
// same answer at the machine level on every target, but another function type to clang's
// function-type check of indirect calls, which would fault a client calling through the header's
// types. The check is left out for those entry points only.
#if defined(__clang__)
#define PJ_WIDE_RESULT_ENTRY __attribute__((no_sanitize("function")))
#else
#define PJ_WIDE_RESULT_ENTRY
#endif
