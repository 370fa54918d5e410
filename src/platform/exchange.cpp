#include "platform/exchange.hpp"

#include "platform/files.hpp"
#include "platform/temporary.hpp"

#include <cerrno>
#include <cstdio>

namespace qor {

namespace {

int rename_or_errno(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Three renames for file systems without the one-step swap. A crash between them leaves the
// aside name, which is a temporary name and so swept at the next start.
std::expected<void, std::string> exchange_by_renames(const std::filesystem::path& a, const std::filesystem::path& b,
                                                     const std::filesystem::path& aside) {
  if (int err = rename_or_errno(b, aside)) return std::unexpected(errno_text(err));
  if (int err = rename_or_errno(a, b)) {
    // A missing `a` ends here too, with `b` put back: both must exist, as for the one-step swap.
    (void)rename_or_errno(aside, b);
    return std::unexpected(errno_text(err));
  }
  if (int err = rename_or_errno(aside, a)) {
    // Put both back where they were, so a failure means nothing changed.
    if (rename_or_errno(b, a) == 0) (void)rename_or_errno(aside, b);
    return std::unexpected(errno_text(err));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b,
                                                const std::filesystem::path& aside) {
  const int err = exchange_in_one_step(a, b);
  if (err == 0) return {};
  if (!one_step_exchange_unsupported(err)) return std::unexpected(errno_text(err));
  return exchange_by_renames(a, b, aside.empty() ? temporary_path(b, ASIDE_PURPOSE) : aside);
}

}  // namespace qor
