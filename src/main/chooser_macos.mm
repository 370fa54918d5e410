// NSOpenPanel, run modally: the frame waits until the player closes it.
#include "main/choosers.hpp"

#import <AppKit/AppKit.h>
#import <UniformTypeIdentifiers/UniformTypeIdentifiers.h>

namespace qor {

namespace {

std::optional<std::filesystem::path> run_panel(NSOpenPanel* panel) {
  if ([panel runModal] != NSModalResponseOK) return std::nullopt;
  NSURL* url = panel.URLs.firstObject;
  if (url == nil || !url.fileURL) return std::nullopt;
  return std::filesystem::path(url.fileSystemRepresentation);
}

}  // namespace

std::optional<std::filesystem::path> pick_game_folder() {
  @autoreleasepool {
    NSOpenPanel* panel = [NSOpenPanel openPanel];
    panel.title = @"The folder with GAME.EXE";
    panel.message = @"The folder with GAME.EXE";
    panel.canChooseDirectories = YES;
    panel.canChooseFiles = NO;
    panel.allowsMultipleSelection = NO;
    return run_panel(panel);
  }
}

std::optional<std::filesystem::path> pick_game_zip() {
  @autoreleasepool {
    NSOpenPanel* panel = [NSOpenPanel openPanel];
    panel.canChooseDirectories = NO;
    panel.canChooseFiles = YES;
    panel.allowsMultipleSelection = NO;
    // The "Zip file" filter: the zip type covers both .zip and .ZIP.
    panel.allowedContentTypes = @[ UTTypeZIP ];
    return run_panel(panel);
  }
}

}  // namespace qor
