// Reading the process environment, where a set but empty variable and an unset one differ.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// The variable's value, or nothing when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace qor
