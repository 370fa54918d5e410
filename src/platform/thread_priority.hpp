// Letting a thread's work wait for whatever the rest of the process leaves of the processor. Each
// platform has its own file.
#pragma once

namespace qor {

// Lowers the calling thread's priority for work nobody waits for (the update check), so that it
// takes no processor time the window needs. A hint: where the system refuses, nothing changes.
void lower_this_thread_priority();

}  // namespace qor
