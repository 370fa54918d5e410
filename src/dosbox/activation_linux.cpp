// Linux window managers give a new window the focus themselves: nothing to hand over.
#include "dosbox/activation.hpp"

namespace qor {

void let_emulator_come_forward(const std::filesystem::path&) {}

}  // namespace qor
