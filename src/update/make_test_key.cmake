# Script mode: makes an RSA-2048 key pair with public exponent 3 for the tests.
#   PRIVATE  the private key (PEM), kept inside the build folder only
#   PUBLIC   the public key text in the release key format
find_program(OPENSSL openssl REQUIRED)
execute_process(
  COMMAND "${OPENSSL}" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_pubexp:3
          -out "${PRIVATE}"
  RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "openssl could not make the test release key")
endif()
execute_process(COMMAND "${OPENSSL}" rsa -in "${PRIVATE}" -noout -modulus
                OUTPUT_VARIABLE modulus RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0 OR NOT modulus MATCHES "Modulus=([0-9A-Fa-f]+)")
  message(FATAL_ERROR "openssl could not print the test key's modulus")
endif()
string(TOLOWER "${CMAKE_MATCH_1}" modulus)
file(WRITE "${PUBLIC}" "# QOR Varnholt test key (made in the build folder, never published)\nn=${modulus}\ne=3\n")
