/*
 * PJ_DidoRedoDave: electronic seals on USB crypto keys, for e-signing clients.
 *
 * The library's twenty exports. On Windows the library is PJ_DidoRedoDave.dll, for x86 and for
 * x64; every export is __stdcall (on x64 the keyword is ignored: there is one convention) and
 * exported under its plain name (link through the import library, or look the plain names up
 * with GetProcAddress). Natively it is libPJ_DidoRedoDave.so with the platform's own calling
 * convention.
 *
 * Argument sizes are the same on every build: lengths, counts, seal numbers and kinds are 32-bit
 * (int32_t, uint32_t); the session handle and the buffers are pointers, pointer-sized (4 bytes on
 * x86, 8 on x64).
 *
 * The calls come in three families with the same behaviour: plain names, PJ_ and ZR_. The
 * certificate and signing calls exist under their plain names only.
 *
 * Call order: InitialSession; GetSealCount before GetSealInfo; VerifyUserPin, GetSerial,
 * GetSignCert and RawSignData in any order; CloseSession. A handle stays usable after
 * CloseSession (each call opens the key as it needs). The library serialises its calls: one
 * call runs at a time, whatever the thread.
 *
 * Results: PJ_BOOL is one byte, 1 for success and 0 for failure; the whole 32-bit result register
 * is left 0 or 1 too, for a client that declares a 4-byte BOOL. No call reports why it failed.
 * A session handle the library did not hand out (NULL among them) is answered as "no handle":
 * CloseSession does nothing, GetSealCount returns -1, every other call returns 0, and no output
 * argument is touched.
 *
 * Texts (the serial, the names in a seal record, the PIN) are byte strings in the system code
 * page of the target systems (GBK), NUL-terminated.
 */
#ifndef PJ_DIDOREDODAVE_H
#define PJ_DIDOREDODAVE_H

#include <stdint.h>

#if defined(_WIN32)
#define PJ_DIDOREDODAVE_CALL __stdcall
#else
#define PJ_DIDOREDODAVE_CALL
#endif

#define PJ_DIDOREDODAVE_VERSION_MAJOR 1
#define PJ_DIDOREDODAVE_VERSION_MINOR 0
#define PJ_DIDOREDODAVE_VERSION_PATCH 0

#if defined(__cplusplus)
typedef bool PJ_BOOL;
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L
typedef _Bool PJ_BOOL;
#else
typedef unsigned char PJ_BOOL;
#endif

/* An opaque session handle; pass it back unchanged. */
typedef void* PJ_SESSION;

/* GetSealInfo's output kinds. */
#define PJ_SEAL_INFO_RECORD 0  /* the 220-byte seal information record */
#define PJ_SEAL_PICTURE 1      /* the seal picture (GIF bytes) */
#define PJ_SEAL_INFO_RECORD_SIZE 220

#if defined(__cplusplus)
extern "C" {
#endif

/*
 * Opens a session on the first supported key plugged in. On success *session receives a new
 * handle; on failure (no supported key, no driver) *session is left as it was. A NULL pointer
 * fails without asking any key.
 * InitialSession, ZR_InitialSession: 1 on success, 0 on failure.
 * PJ_InitialSession: the same outcome as a 32-bit int, 1 or 0.
 */
PJ_BOOL PJ_DIDOREDODAVE_CALL InitialSession(PJ_SESSION* session);
int32_t PJ_DIDOREDODAVE_CALL PJ_InitialSession(PJ_SESSION* session);
PJ_BOOL PJ_DIDOREDODAVE_CALL ZR_InitialSession(PJ_SESSION* session);

/*
 * Closes the key connection of the session. The handle itself stays valid. No result; a
 * handle the library did not issue is ignored.
 */
void PJ_DIDOREDODAVE_CALL CloseSession(PJ_SESSION session);
void PJ_DIDOREDODAVE_CALL PJ_CloseSession(PJ_SESSION session);
void PJ_DIDOREDODAVE_CALL ZR_CloseSession(PJ_SESSION session);

/*
 * The number of seals on the key, counted only for a key issued to an accepted platform; 0 on
 * any failure (no key, a platform not accepted, an unreadable key information file); -1 for a
 * missing handle. The count is kept library-wide and is what GetSealInfo works from: call this
 * first, and again after a key was changed.
 */
int32_t PJ_DIDOREDODAVE_CALL GetSealCount(PJ_SESSION session);
int32_t PJ_DIDOREDODAVE_CALL PJ_GetSealCount(PJ_SESSION session);
int32_t PJ_DIDOREDODAVE_CALL ZR_GetSealCount(PJ_SESSION session);

/*
 * One seal, number 1 to 10 (its slot on the key). kind PJ_SEAL_INFO_RECORD gives the 220-byte
 * record, PJ_SEAL_PICTURE the picture's GIF bytes. *length receives the output's length.
 * Size query: with output NULL the call answers 1 and writes only *length; call again with a
 * buffer of that size. There is no capacity argument: the buffer must hold *length bytes. A
 * picture that grew since the caller's size query fails (0); query again.
 * 0 when the last GetSealCount did not count a seal, the slot is empty, the kind is unknown,
 * length is NULL or the key cannot be read.
 */
PJ_BOOL PJ_DIDOREDODAVE_CALL GetSealInfo(PJ_SESSION session, int32_t sealNumber, int32_t kind,
                                         unsigned char* output, int32_t* length);
PJ_BOOL PJ_DIDOREDODAVE_CALL PJ_GetSealInfo(PJ_SESSION session, int32_t sealNumber, int32_t kind,
                                            unsigned char* output, int32_t* length);
PJ_BOOL PJ_DIDOREDODAVE_CALL ZR_GetSealInfo(PJ_SESSION session, int32_t sealNumber, int32_t kind,
                                            unsigned char* output, int32_t* length);

/*
 * The key's serial number as NUL-terminated text; *length receives its length without the NUL.
 * Size query: with serial NULL only *length is written. There is no capacity argument: the
 * buffer must hold *length + 1 bytes (never more than 1024). 0 when the key gives no serial or
 * length is NULL; then nothing is written.
 */
PJ_BOOL PJ_DIDOREDODAVE_CALL GetSerial(PJ_SESSION session, char* serial, int32_t* length);
PJ_BOOL PJ_DIDOREDODAVE_CALL PJ_GetSerial(PJ_SESSION session, char* serial, int32_t* length);
PJ_BOOL PJ_DIDOREDODAVE_CALL ZR_GetSerial(PJ_SESSION session, char* serial, int32_t* length);

/*
 * Checks the user PIN (NUL-terminated) on the key: 1 when the key accepted it. A wrong PIN
 * costs one of the key's tries; the session stays usable. On SKF keys a PIN accepted here is
 * what RawSignData signs with on this session.
 */
PJ_BOOL PJ_DIDOREDODAVE_CALL VerifyUserPin(PJ_SESSION session, const char* pin);
PJ_BOOL PJ_DIDOREDODAVE_CALL PJ_VerifyUserPin(PJ_SESSION session, const char* pin);
PJ_BOOL PJ_DIDOREDODAVE_CALL ZR_VerifyUserPin(PJ_SESSION session, const char* pin);

/*
 * The signing certificate (DER, at most 10240 bytes). *length: the buffer's capacity in, the
 * certificate's length out. A capacity smaller than the certificate (0, or cert NULL) fails
 * with 0 and writes the length needed to *length: the size query. 0 with *length untouched
 * when the key gives no certificate.
 */
PJ_BOOL PJ_DIDOREDODAVE_CALL GetSignCert(PJ_SESSION session, unsigned char* cert, uint32_t* length);

/*
 * Signs data with the key's signing key (SKF keys): the RSA signature as the key returns it,
 * or the 128-byte SM2 signature (r, then s, 64 bytes each). *signatureLength: capacity in,
 * signature length out. A capacity smaller than the signature (or signature NULL) fails with 0
 * and writes the length needed; the key has signed already, so call VerifyUserPin first and
 * give room for the largest signature (1024 bytes holds every one). 0 with the length untouched
 * when signing fails (wrong or missing PIN, a key that does not sign here, data NULL with a
 * non-zero length).
 */
PJ_BOOL PJ_DIDOREDODAVE_CALL RawSignData(PJ_SESSION session, const unsigned char* data, uint32_t dataLength,
                                         unsigned char* signature, uint32_t* signatureLength);

#if defined(__cplusplus)
}
#endif

#endif /* PJ_DIDOREDODAVE_H */
