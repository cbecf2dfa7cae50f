/*
 * Entry point of the node program: passes the command line to runCli and returns its exit status.
 */
#include "cli.hpp"

int main(int argc, char** argv) {
    return velkarin::node::runCli(argc, argv);
}
