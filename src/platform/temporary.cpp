/*
 * Builds temporary names and takes them apart again, purely as text: the file system is not
 * touched.
 */
#include "platform/temporary.hpp"

#include <string>
#include <unistd.h>

namespace qor {

// Target "a/b.bin" with purpose "ready" in process 42 gives "a/b.bin.qor-tmp-42-ready".
std::filesystem::path temporary_path(const std::filesystem::path& target, std::string_view purpose) {
  std::string name = target.filename().native();
  name += TEMPORARY_MARK;
  name += std::to_string(::getpid());
  if (!purpose.empty()) {
    name += '-';
    name += purpose;
  }
  return target.parent_path() / name;
}

bool is_temporary_name(std::string_view file_name) {
  // The last mark counts, so a target whose own name contains the mark still splits correctly.
  const auto mark = file_name.rfind(TEMPORARY_MARK);
  if (mark == std::string_view::npos) return false;
  std::string_view tag = file_name.substr(mark + TEMPORARY_MARK.size());
  // The tag starts with a process id; a purpose may follow it after a hyphen.
  if (tag.empty() || tag.front() < '0' || tag.front() > '9') return false;
  for (char c : tag) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-';
    if (!plain) return false;
  }
  return true;
}

bool is_temporary_for(std::string_view file_name, std::string_view purpose) {
  if (!is_temporary_name(file_name)) return false;
  // The hyphen test keeps a tag such as "42-already" from matching "ready", and the size test
  // keeps its index in range.
  return file_name.ends_with(purpose) && file_name.size() > purpose.size() &&
         file_name[file_name.size() - purpose.size() - 1] == '-';
}

std::string_view temporary_target(std::string_view file_name) {
  return file_name.substr(0, file_name.rfind(TEMPORARY_MARK));
}

}  // namespace qor
