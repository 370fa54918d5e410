// The public half of the key that signs the update manifests.
//
// These two functions are defined by a small key library that the executable chooses when it is
// linked: qor_release_key carries the project's key (QOR_RELEASE_KEY_FILE), qor_release_key_test
// a key made inside the build folder for the tests. qor_update itself never picks one.
#pragma once
#include <string_view>

namespace qor {

// The key text: a "#" comment line, "n=" and 512 hexadecimal digits, "e=" and one digit.
std::string_view release_key_text();

// The public exponent, compiled in from the key file's "e=" line rather than read at run time.
unsigned release_key_exponent();

}  // namespace qor
