// The system's own move to the Bin (Foundation's, since macOS 10.8): it finds the Bin that serves
// the item's volume, so an app on another volume than the home folder goes too, and a free name
// in it. Where it fails, the plain rename into ".Trash" in the home folder is tried all the same.
#include "mac/trash.hpp"

#import <Foundation/Foundation.h>

namespace qor {

bool move_to_bin(const std::filesystem::path& item, const std::filesystem::path& home) {
  @autoreleasepool {
    NSFileManager* files = NSFileManager.defaultManager;
    NSString* path = [files stringWithFileSystemRepresentation:item.c_str() length:item.native().size()];
    if (path != nil) {
      NSURL* url = [NSURL fileURLWithPath:path isDirectory:YES];
      if ([files trashItemAtURL:url resultingItemURL:nullptr error:nullptr]) return true;
    }
  }
  return rename_into_bin(item, home);
}

}  // namespace qor
