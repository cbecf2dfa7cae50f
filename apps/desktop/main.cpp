/*
 * Hands the command line to the desktop app's `run` and returns its result as the exit status.
 */
#include "app/run.hpp"

int main(int argc, char** argv) {
    return velkarin::desktop::run(argc, argv);
}
