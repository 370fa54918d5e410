// A small LD_PRELOAD library that makes the process's libcurl refuse some options, as an older
// libcurl, or one built without a feature, refuses them.
//
//   QOR_CURL_REFUSE  a comma-separated list of option numbers (the values of CURLOPT_*), each
//                    optionally followed by "=" and the CURLcode to answer with; without one the
//                    answer is CURLE_UNKNOWN_OPTION, as from a libcurl that predates the option.
//                    Every other option goes to the real curl_easy_setopt.
#define _GNU_SOURCE
// The real declaration is a plain function; libcurl's type-checking macro of the same name
// would stand in the way of defining it.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <stdlib.h>

#if !defined(__x86_64__)
#error "curl_easy_setopt's third argument is forwarded as the x86-64 calling convention passes it"
#endif

#define EXPORT __attribute__((visibility("default")))

typedef CURLcode (*setopt_fn)(CURL*, CURLoption, ...);

// The answer for `option`: CURLE_OK when it is not to be refused.
static CURLcode refusal_for(CURLoption option) {
  const char* list = getenv("QOR_CURL_REFUSE");
  if (list == NULL) return CURLE_OK;
  while (*list != '\0') {
    char* end;
    long number = strtol(list, &end, 10);
    if (end == list) return CURLE_OK;  // not a number: the list ends here
    CURLcode answer = CURLE_UNKNOWN_OPTION;
    if (*end == '=') answer = (CURLcode)strtol(end + 1, &end, 10);
    if (number == (long)option) return answer;
    list = *end == ',' ? end + 1 : end;
  }
  return CURLE_OK;
}

EXPORT CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  CURLcode refused = refusal_for(option);
  if (refused != CURLE_OK) return refused;
  static setopt_fn real;
  if (real == NULL) real = (setopt_fn)dlsym(RTLD_NEXT, "curl_easy_setopt");
  if (real == NULL) return CURLE_FAILED_INIT;
  // The third argument is a long, a pointer or a curl_off_t. On x86-64 (System V) all three are
  // passed in the same integer registers or stack slots, 8 bytes each, so reading one of them
  // as a void* and passing that on hands the real function the very bits it was given. (Not so
  // on every architecture: this shim is for the tests on this machine only.)
  va_list args;
  va_start(args, option);
  void* value = va_arg(args, void*);
  va_end(args);
  return real(curl, option, value);
}
