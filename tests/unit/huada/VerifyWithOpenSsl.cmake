# Checks with the machine's own OpenSSL the signatures a test program wrote (one folder each:
# data.txt, signature.bin big-endian, certificate.der): each must verify as an MD5 RSA signature
# over its data with the certificate's key, and must not verify over other data. The folder is
# removed afterwards, so a later run never checks what an earlier one left.
#   cmake -DOPENSSL=<openssl> -DDIR=<folder> -DEXPECT=<count> -P VerifyWithOpenSsl.cmake
file(GLOB_RECURSE signatures "${DIR}/*/signature.bin")
list(LENGTH signatures count)
if(NOT count EQUAL EXPECT)
  message(FATAL_ERROR "expected ${EXPECT} signatures under ${DIR}, found ${count}")
endif()
foreach(signature ${signatures})
  get_filename_component(folder "${signature}" DIRECTORY)
  execute_process(COMMAND "${OPENSSL}" x509 -inform DER -in "${folder}/certificate.der" -pubkey -noout
                  -out "${folder}/public.pem" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${folder}: the certificate does not read: ${err}")
  endif()
  execute_process(COMMAND "${OPENSSL}" dgst -md5 -verify "${folder}/public.pem" -signature "${signature}"
                  "${folder}/data.txt" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "Verified OK")
    message(FATAL_ERROR "${folder}: OpenSSL does not verify the signature: ${out}${err}")
  endif()
  file(READ "${folder}/data.txt" data)
  file(WRITE "${folder}/other.txt" "${data}.")
  execute_process(COMMAND "${OPENSSL}" dgst -md5 -verify "${folder}/public.pem" -signature "${signature}"
                  "${folder}/other.txt" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${folder}: the signature verifies over other data too")
  endif()
  message(STATUS "${folder}: verified by ${OPENSSL}")
endforeach()
file(REMOVE_RECURSE "${DIR}")
