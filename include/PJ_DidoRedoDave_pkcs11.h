/* PJ_DidoRedoDave's PKCS#11 module (libPJ_DidoRedoDave_pkcs11.so.1, PJ_DidoRedoDave_pkcs11.dll):
 * the vendor-defined values it uses beside the standard ones. Include it after a PKCS#11 header
 * (p11-kit's pkcs11.h, or the standard's); the values are plain numbers, so it needs nothing else.
 *
 * SM2 keys are shown to standard clients as EC keys (CKK_EC) on the SM2 curve,
 * CKA_EC_PARAMS the DER object identifier 1.2.156.10197.1.301 and CKA_EC_POINT the uncompressed
 * point in a DER OCTET STRING. A search with CKA_KEY_TYPE CKK_PJ_SM2 finds them as well.
 */
#ifndef PJ_DIDOREDODAVE_PKCS11_H
#define PJ_DIDOREDODAVE_PKCS11_H

/* The SM2 key type (GB/T 32918), a vendor-defined CK_KEY_TYPE. */
#define CKK_PJ_SM2 (0x80000000UL | 0x504A0001UL)

/* SM2 signing with SM3 over the message: e = SM3(Z || M), Z from the standard user ID
 * "1234567812345678" and the key's public key, as RawSignData signs. No parameter. The
 * signature is r then s, 32 bytes each, big-endian (64 bytes), as PKCS#11 gives EC signatures;
 * OpenSSL verifies it as SM2 with that user ID after DER-encoding r and s. Single- and
 * multiple-part (C_SignUpdate). */
#define CKM_PJ_SM2_SM3 (0x80000000UL | 0x504A0001UL)

/* SM2 signing over a digest the caller computed, as CKM_ECDSA signs a hash: the data is the
 * 32-byte e = SM3(Z || M) (Z as above, from the user ID the caller chose and the key's public
 * key) and the key signs it as given. No parameter; data of any other length gets
 * CKR_DATA_LEN_RANGE. The signature as for CKM_PJ_SM2_SM3; OpenSSL verifies it over e with
 * `openssl pkeyutl -verify` (no -rawin) after DER-encoding r and s. Single-part, or gathered from
 * C_SignUpdate parts and checked at C_SignFinal. */
#define CKM_PJ_SM2 (0x80000000UL | 0x504A0002UL)

#endif
