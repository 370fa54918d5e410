// What the Mac's drive flush makes of a refusal: a file system without the call leaves fsync as
// the most there is; any other error means the bytes may not be on the disk, and is the flush's.
#include "platform/full_flush.hpp"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace qor {
namespace {

TEST(FullFlush, OnlyAFileSystemWithoutTheCallFallsBackToFsync) {
  const struct {
    int error;
    bool unsupported;
  } cases[] = {
      {ENOTSUP, true}, {EOPNOTSUPP, true}, {ENOTTY, true},  {EINVAL, true},  {ENOSYS, true},
      {EIO, false},    {ENOSPC, false},    {EDQUOT, false}, {EBADF, false},  {EROFS, false},
      {ENXIO, false},  {EINTR, false},     {EAGAIN, false}, {ENOMEM, false}, {0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(full_flush_unsupported(c.error), c.unsupported) << std::strerror(c.error);
}

}  // namespace
}  // namespace qor
