// The functions a read-only signing token does not offer: encryption, decryption, digests,
// verification, key generation and wrapping, object changes, parallel
// functions. Each still checks that the module is initialised, as a client expects.
#include <climits>

#include "Functions.h"
#include "Module.h"

using pj::pkcs11::RequireInitialized;

namespace {

// Answers for entry points this token has no use for, so that a client gets a defined return
// value. The bulk of them go through NotSupported, which ignores its caller's arguments, so even a
// bad session handle gets CKR_FUNCTION_NOT_SUPPORTED. Calls that would change objects go through
// WriteProtected, which does look the session up, because its answer depends on how that session
// was opened. C_GenerateRandom is the exception that does real work. Wherever a session is looked
// up, the initialisation check comes first and the module mutex is held.
CK_RV NotSupported() {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

// Creating, copying, changing or destroying objects: the token is write-protected.
CK_RV WriteProtected(CK_SESSION_HANDLE handle) {
    // Checked before the module's lock and session lookup, so an uninitialised module is reported
    // as such and not as a bad handle.
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    pj::pkcs11::Module& module = pj::pkcs11::TheModule();
    // Held to the end of the function, because the session pointer is read again for its flags
    // after the lookup.
    pj::pkcs11::ModuleGuard guard(module.mutex);
    const pj::pkcs11::Session* session = pj::pkcs11::SessionByHandle(handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    // The session's own limit is reported first: one opened without CKF_RW_SESSION gets
    // CKR_SESSION_READ_ONLY, and a read/write one learns that the token itself refuses.
    return (session->flags & CKF_RW_SESSION) != 0 ? CKR_TOKEN_WRITE_PROTECTED : CKR_SESSION_READ_ONLY;
}

}  // namespace

extern "C" {

// The length pointer is never written, so a client asking only for the size of the state gets the
// error as well.
CK_RV C_GetOperationState(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
CK_RV C_SetOperationState(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE) {
    return NotSupported();
}
// Only the session handle is named, since the template and the result pointer are not read. The
// new object's handle stays as the caller left it.
CK_RV C_CreateObject(CK_SESSION_HANDLE s, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) { return WriteProtected(s); }
CK_RV C_CopyObject(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    return WriteProtected(s);
}
// The object handle is not looked up, so an unknown object gets the same answer as an existing
// one.
CK_RV C_DestroyObject(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE) { return WriteProtected(s); }
CK_RV C_SetAttributeValue(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG) { return WriteProtected(s); }
// No operation can start here, so the Encrypt calls below need no state and give this same answer
// whether or not an Init came before.
CK_RV C_EncryptInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) { return NotSupported(); }
CK_RV C_Encrypt(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
CK_RV C_EncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
CK_RV C_EncryptFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
CK_RV C_DecryptInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) { return NotSupported(); }
CK_RV C_Decrypt(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
CK_RV C_DecryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
CK_RV C_DecryptFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
CK_RV C_DigestInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR) { return NotSupported(); }
CK_RV C_Digest(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
CK_RV C_DigestUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) { return NotSupported(); }
CK_RV C_DigestKey(CK_SESSION_HANDLE, CK_OBJECT_HANDLE) { return NotSupported(); }
CK_RV C_DigestFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
// Signing with recovery is refused here along with verification; the plain C_Sign functions are
// not defined among these.
CK_RV C_SignRecoverInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) { return NotSupported(); }
CK_RV C_SignRecover(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
CK_RV C_VerifyInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) { return NotSupported(); }
CK_RV C_Verify(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG) { return NotSupported(); }
CK_RV C_VerifyUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) { return NotSupported(); }
CK_RV C_VerifyFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) { return NotSupported(); }
CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) { return NotSupported(); }
CK_RV C_VerifyRecover(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) { return NotSupported(); }
// The mechanism is not examined, so the answer is CKR_FUNCTION_NOT_SUPPORTED whatever mechanism is
// named, and no key handle is written.
CK_RV C_GenerateKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    return NotSupported();
}
CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG,
                        CK_OBJECT_HANDLE_PTR, CK_OBJECT_HANDLE_PTR) {
    return NotSupported();
}
CK_RV C_WrapKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) {
    return NotSupported();
}
CK_RV C_UnwrapKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG,
                  CK_OBJECT_HANDLE_PTR) {
    return NotSupported();
}
CK_RV C_DeriveKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    return NotSupported();
}
// Random bytes come from OpenSSL's generator, which seeds itself from the system.
CK_RV C_SeedRandom(CK_SESSION_HANDLE handle, CK_BYTE_PTR, CK_ULONG) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    pj::pkcs11::Module& module = pj::pkcs11::TheModule();
    pj::pkcs11::ModuleGuard guard(module.mutex);
    // The handle is checked before the refusal, so a bad session is told apart from a generator
    // that takes no seed.
    if (pj::pkcs11::SessionByHandle(handle) == nullptr) return CKR_SESSION_HANDLE_INVALID;
    return CKR_RANDOM_SEED_NOT_SUPPORTED;
}
CK_RV C_GenerateRandom(CK_SESSION_HANDLE handle, CK_BYTE_PTR out, CK_ULONG length) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    {
        // This block limits the lock to the session check. The guard is released at its end, so
        // other threads are not kept waiting while the bytes are generated.
        pj::pkcs11::Module& module = pj::pkcs11::TheModule();
        pj::pkcs11::ModuleGuard guard(module.mutex);
        if (pj::pkcs11::SessionByHandle(handle) == nullptr) return CKR_SESSION_HANDLE_INVALID;
    }
    // A null buffer is accepted only with a length of 0, which the next line answers with CKR_OK
    // without calling the generator.
    if (out == nullptr && length != 0) return CKR_ARGUMENTS_BAD;
    if (length == 0) return CKR_OK;
    // OpenSSL's RAND_bytes takes its count as an int, so a longer request is refused here as a bad
    // argument instead of failing later as CKR_FUNCTION_FAILED.
    if (length > static_cast<CK_ULONG>(INT_MAX)) return CKR_ARGUMENTS_BAD;
    return pj::pkcs11::RandomBytes(out, static_cast<std::size_t>(length)) ? CKR_OK : CKR_FUNCTION_FAILED;
}
// PKCS #11 keeps this call and C_CancelFunction only for old clients and gives them their own
// answer, CKR_FUNCTION_NOT_PARALLEL, so they do not use NotSupported. The session handle is not
// checked.
CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_PARALLEL;
}
CK_RV C_CancelFunction(CK_SESSION_HANDLE) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_PARALLEL;
}

}  // extern "C"
