// What the window holds beside the launcher's state: which view is open, whether the removal
// question is asked, and the hall picture's textures. Only the screens read or change it.
#pragma once
#include "look/hearth.hpp"

#include <optional>

namespace qor {

struct ScreenState {
  std::optional<Hearth> hearth;  // made on the first frame, when textures can be uploaded
  bool showing_help = false;
  bool confirm_remove = false;
};

}  // namespace qor
