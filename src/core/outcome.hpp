// What a feature hands back when it is done, for the screens to show.
#pragma once
#include <expected>
#include <string>

namespace qor {

// The notice for the player, or the failure text. The screens own the status line; the features
// only hand their outcome back.
using Outcome = std::expected<std::string, std::string>;

}  // namespace qor
