// The hall picture's textures, made once on the first frame.
#pragma once
#include "core/frame.hpp"

#include <array>

namespace qor {

struct Hearth {
  std::array<TextureId, 4> frames{};  // "hall0" to "hall3"
  double start_time = 0.0;            // the input time when they were made
};

}  // namespace qor
