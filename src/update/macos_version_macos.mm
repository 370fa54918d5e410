#include "update/macos_version.hpp"

#import <Foundation/Foundation.h>
#include <fmt/format.h>

namespace qor {

std::string macos_version() {
  const NSOperatingSystemVersion version = [[NSProcessInfo processInfo] operatingSystemVersion];
  if (version.patchVersion != 0) {
    return fmt::format("{}.{}.{}", version.majorVersion, version.minorVersion, version.patchVersion);
  }
  return fmt::format("{}.{}", version.majorVersion, version.minorVersion);
}

}  // namespace qor
