// libcurl, loaded the first time a download needs it, on the update worker's thread.
//
// Debian's libcurl brings some twenty-five libraries of its own (GnuTLS through RTMP, Kerberos,
// LDAP, SSH, ...), each mapped, relocated and initialised before main() when the launcher is
// linked against it: about 10 ms on the main thread before the window can open, and their pages
// for the whole run. Linked against this file instead, the launcher defines the few libcurl
// functions it calls; each forwards to the real one, which is looked up when first needed. The
// macOS libcurl lives in the system's shared cache and costs nothing to link, so this file is
// built on Linux only. Without the library, a download fails like any other: curl_easy_init
// gives no handle, and the caller reports that the HTTP client could not start.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

#ifndef QOR_LIBCURL_SONAME
#define QOR_LIBCURL_SONAME "libcurl.so.4"
#endif

namespace {

using GlobalInit = CURLcode (*)(long);
using GlobalCleanup = void (*)();
using EasyInit = CURL* (*)();
using EasyCleanup = void (*)(CURL*);
using EasySetopt = CURLcode (*)(CURL*, CURLoption, ...);
using EasyGetinfo = CURLcode (*)(CURL*, CURLINFO, ...);
using EasyPerform = CURLcode (*)(CURL*);
using EasyPause = CURLcode (*)(CURL*, int);
using EasyStrerror = const char* (*)(CURLcode);

struct Libcurl {
  GlobalInit global_init = nullptr;
  GlobalCleanup global_cleanup = nullptr;
  EasyInit easy_init = nullptr;
  EasyCleanup easy_cleanup = nullptr;
  EasySetopt easy_setopt = nullptr;
  EasyGetinfo easy_getinfo = nullptr;
  EasyPerform easy_perform = nullptr;
  EasyPause easy_pause = nullptr;
  EasyStrerror easy_strerror = nullptr;
  bool complete() const {
    return global_init && global_cleanup && easy_init && easy_cleanup && easy_setopt && easy_getinfo &&
           easy_perform && easy_pause && easy_strerror;
  }
};

template <typename F>
void look_up(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(::dlsym(library, name));
}

// Loaded once, on whichever thread asks first; kept for the rest of the run. RTLD_LOCAL keeps
// libcurl's names out of the global scope, where the launcher's own stand in for them.
const Libcurl& libcurl() {
  static const Libcurl loaded = [] {
    Libcurl l;
    void* library = ::dlopen(QOR_LIBCURL_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return l;
    look_up(library, "curl_global_init", l.global_init);
    look_up(library, "curl_global_cleanup", l.global_cleanup);
    look_up(library, "curl_easy_init", l.easy_init);
    look_up(library, "curl_easy_cleanup", l.easy_cleanup);
    look_up(library, "curl_easy_setopt", l.easy_setopt);
    look_up(library, "curl_easy_getinfo", l.easy_getinfo);
    look_up(library, "curl_easy_perform", l.easy_perform);
    look_up(library, "curl_easy_pause", l.easy_pause);
    look_up(library, "curl_easy_strerror", l.easy_strerror);
    if (!l.complete()) l = Libcurl{};
    return l;
  }();
  return loaded;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Libcurl& l = libcurl();
  return l.complete() ? l.global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void) {
  const Libcurl& l = libcurl();
  if (l.complete()) l.global_cleanup();
}

CURL* curl_easy_init(void) {
  const Libcurl& l = libcurl();
  return l.complete() ? l.easy_init() : nullptr;
}

// The functions below only ever see a handle curl_easy_init made, so libcurl is there.
void curl_easy_cleanup(CURL* handle) { libcurl().easy_cleanup(handle); }

CURLcode curl_easy_perform(CURL* handle) { return libcurl().easy_perform(handle); }

CURLcode curl_easy_pause(CURL* handle, int bitmask) { return libcurl().easy_pause(handle, bitmask); }

// An option's number says the type of its one argument: a long below 10000, then in steps of
// 10000 an object pointer, a function pointer, a curl_off_t and a blob pointer.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  std::va_list args;
  va_start(args, option);
  CURLcode code = CURLE_OK;
  const EasySetopt setopt = libcurl().easy_setopt;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = setopt(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    code = setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  std::va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return libcurl().easy_getinfo(handle, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
  const Libcurl& l = libcurl();
  return l.complete() ? l.easy_strerror(code) : "the HTTP client could not be loaded";
}

}  // extern "C"
