#pragma once
// The desktop shell's process entry.

namespace velkarin::desktop {

//! Starts the window shell, runs the setup routine and the event loop until the shell is asked to
//! exit; returns the exit status.
int run(int argc, char** argv);

}  // namespace velkarin::desktop
