/*
 * Reads the version resource of PJ_DidoRedoDave.dll as Windows shows it and compares it with
 * the project's version.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

/* Two records in the resource are checked in turn against the PJ_EXPECTED_VERSION_* numbers: the
   binary fixed record, then the FileVersion string. Each failing step prints one line to stderr
   and returns 1, so exit code 0 means that both agree. */
int main(void) {
    static const char file[] = "PJ_DidoRedoDave.dll";
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    static unsigned char info[16384];
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT fixedSize = 0;
    char* text = NULL;
    UINT textSize = 0;
    char expected[64];

    /* The order matters: a size of 0 (the query failed) or one above the 16384-byte buffer stops
       the condition before the call that fills it. */
    if (size == 0 || size > sizeof info || !GetFileVersionInfoA(file, 0, size, info)) {
        fprintf(stderr, "failed: no version resource in %s\n", file);
        return 1;
    }
    if (!VerQueryValueA(info, "\\", (void**)&fixed, &fixedSize) || fixedSize < sizeof *fixed ||
        fixed->dwSignature != 0xFEEF04BD) {
        fprintf(stderr, "failed: no fixed version record\n");
        return 1;
    }
    /* Each 32-bit half packs two numbers: version 1.2.3 has 0x00010002 in the MS half and 3 in the
       high word of LS. The low word of LS, a fourth number, is not compared. */
    if (HIWORD(fixed->dwFileVersionMS) != PJ_EXPECTED_VERSION_MAJOR ||
        LOWORD(fixed->dwFileVersionMS) != PJ_EXPECTED_VERSION_MINOR ||
        HIWORD(fixed->dwFileVersionLS) != PJ_EXPECTED_VERSION_PATCH ||
        fixed->dwProductVersionMS != fixed->dwFileVersionMS || (fixed->dwFileType != VFT_DLL)) {
        fprintf(stderr, "failed: file version %u.%u.%u, type %lu\n", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), (unsigned long)fixed->dwFileType);
        return 1;
    }
    snprintf(expected, sizeof expected, "%d.%d.%d", PJ_EXPECTED_VERSION_MAJOR, PJ_EXPECTED_VERSION_MINOR,
             PJ_EXPECTED_VERSION_PATCH);
    if (!VerQueryValueA(info, "\\StringFileInfo\\040904B0\\FileVersion", (void**)&text, &textSize) ||
        strcmp(text, expected) != 0) {
        fprintf(stderr, "failed: FileVersion text is not %s\n", expected);
        return 1;
    }
    printf("version resource %s\n", expected);
    return 0;
}
