#pragma once
// Entry of velkarin-node: parses the command line and runs `pair`, `run`, `status` or `help`, or,
// when the first argument is a hook file, the hook program it describes.
// The return value is the process's exit status.

namespace velkarin::node {

int runCli(int argc, char** argv);

}  // namespace velkarin::node
