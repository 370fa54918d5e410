// Since macOS 14 activation is cooperative: an app that asks to come to the front (as DOSBox
// Staging does when its window opens) is only let through when the active app has yielded to it.
// The emulator is the launcher's child, not something the player clicked, so without this its
// window can open behind the launcher's and the player's first keys go to the launcher.
#include "dosbox/activation.hpp"

#import <AppKit/AppKit.h>

#include <optional>

namespace qor {

namespace {

// The app bundle that holds the executable: the nearest enclosing folder named "*.app".
std::optional<std::filesystem::path> enclosing_app(const std::filesystem::path& exe) {
  for (auto dir = exe.parent_path(); dir != dir.parent_path(); dir = dir.parent_path()) {
    if (dir.extension() == ".app") return dir;
  }
  return std::nullopt;
}

}  // namespace

void let_emulator_come_forward(const std::filesystem::path& emulator_exe) {
  if (@available(macOS 14.0, *)) {
    auto app = enclosing_app(emulator_exe);
    if (!app) return;
    @autoreleasepool {
      // The identifier the emulator's own bundle states, whichever build of it the player has.
      NSString* path = [NSFileManager.defaultManager stringWithFileSystemRepresentation:app->c_str()
                                                                                 length:app->native().size()];
      NSString* identifier = [NSBundle bundleWithPath:path].bundleIdentifier;
      if (identifier == nil) return;
      // For an app not running yet; it still has to ask for activation itself once it starts.
      [NSApp yieldActivationToApplicationWithBundleIdentifier:identifier];
    }
  }
}

}  // namespace qor
