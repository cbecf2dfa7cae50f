#include "cli.hpp"

#include <unistd.h>

#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "allocator.hpp"
#include "commands.hpp"
#include "hooks/hook_program.hpp"
#include "texts.hpp"

namespace velkarin::node {

int runCli(int argc, char** argv) {
    tuneAllocator();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // A coding CLI runs the node as its hook program: `velkarin-node <hook file> [arguments]`.
    if (!args.empty()) {
        if (auto hook = node_core::readHookFile(args[0])) {
            return node_core::runHookProgram(*hook, std::span(args).subspan(1), STDIN_FILENO, std::cout,
                                             std::cerr);
        }
    }
    if (args.empty() || args[0] == "help" || args[0] == "--help") {
        std::cerr << texts::kUsage;
        return 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "pair") return pairCommand(args, std::cout, std::cerr);
    if (command == "status") return statusCommand(args, std::cout, std::cerr);
    if (command == "run") return runCommand(args, std::cout, std::cerr);
    std::cerr << texts::kUsage;
    return 2;
}

}  // namespace velkarin::node
