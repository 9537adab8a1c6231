// What the function families share beside the module state.
#pragma once

#include <p11-kit/pkcs11.h>

namespace pj::pkcs11 {

// CKR_OK once C_Initialize has run (and C_Finalize not since), else CKR_CRYPTOKI_NOT_INITIALIZED.
CK_RV RequireInitialized();

}  // namespace pj::pkcs11
