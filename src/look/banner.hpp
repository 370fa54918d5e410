// The game's title in big monospace letters with two coloured shadows.
#pragma once

namespace qor {

inline constexpr const char* BANNER_TEXT = "DUSKHOLLOW";

// Allocates (text width + 4) x (text height + 4) in the current window's layout and paints the
// title four times: far shadow, near shadow, face, and the face's edge that thickens the letters.
void draw_title_banner(float size);

}  // namespace qor
