#include "cli.hpp"

#include <iostream>

namespace velkarin::node {

int runCli(int, char**) {
    std::cerr << "Kullanım:\n";
    return 0;
}

}  // namespace velkarin::node
