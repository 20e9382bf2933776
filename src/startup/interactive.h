#pragma once

namespace velora {

// Runs the wizard on the main thread. Returns the message loop's exit value, or 0 when
// the start is refused or the first page cannot be created.
int RunInteractive(int showCommand);

}  // namespace velora
