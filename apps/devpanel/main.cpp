#include <csignal>
#include <iostream>

#include "devpanel.hpp"

int main(int argc, char** argv) {
    // A reader of the log that goes away must not end the devpanel.
    std::signal(SIGPIPE, SIG_IGN);
    return velkarin::devpanel::runDevpanel(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                           std::cerr);
}
