/*
 * Dispatches the node's command line. The words after the program name are tried first as a hook
 * file, then as help or version words, then as one of five commands, and each command gets the
 * remaining words and the standard streams. commandHelp serves both `help <command>` and
 * `<command> --help`. Help, version and a bare call exit 0, an unknown command exits 2, and any
 * other status is the command's own.
 */
#include "cli.hpp"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "allocator.hpp"
#include "commands.hpp"
#include "doctor_texts.hpp"
#include "hooks/hook_program.hpp"
#include "node_runtime.hpp"
#include "service_texts.hpp"
#include "texts.hpp"

namespace velkarin::node {

namespace {
// Only checked in first position; the flag forms after a command word are handled by wantsHelp.
bool isHelpWord(std::string_view word) {
    return word == "help" || word == "--help" || word == "-h";
}

//! A command's own help text; nothing for a word that is no command.
std::optional<std::string_view> commandHelp(std::string_view command) {
    if (command == "pair") return texts::kHelpPair;
    if (command == "run") return texts::kHelpRun;
    if (command == "status") return texts::kHelpStatus;
    if (command == "doctor") return texts::kHelpDoctor;
    if (command == "service") return texts::kHelpService;
    return std::nullopt;
}

//! `<command> --help` or `<command> -h`, anywhere among the command's words.
bool wantsHelp(const std::vector<std::string>& args) {
    // Only the flag forms count here, so a word such as `help` after a command goes to the command
    // itself.
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& a) { return a == "--help" || a == "-h"; });
}
}  // namespace

int runCli(int argc, char** argv) {
    tuneAllocator();
    // Skips argv[0] when there is one; with argc 0 the range is empty instead of starting past the
    // end.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // A coding CLI runs the node as its hook program: `velkarin-node <hook file> [arguments]`.
    if (!args.empty()) {
        // Tried before any word parsing, so a hook file wins even over a command name; the other
        // words become the hook's arguments and stdin its input.
        if (auto hook = node_core::readHookFile(args[0])) {
            return node_core::runHookProgram(*hook, std::span(args).subspan(1), STDIN_FILENO, std::cout,
                                             std::cerr);
        }
    }
    // A bare call prints usage to stderr but still exits 0.
    if (args.empty()) {
        std::cerr << texts::kUsage;
        return 0;
    }
    if (isHelpWord(args[0])) {
        if (args.size() > 1) {
            // `help <word>` with a word that is no command falls through to the general help.
            if (auto help = commandHelp(args[1])) {
                std::cout << *help;
                return 0;
            }
        }
        std::cout << texts::kHelpIntro << texts::kUsage << texts::kHelpOutro;
        return 0;
    }
    if (args[0] == "--version" || args[0] == "version") {
        std::cout << texts::kVersionLinePrefix << VERSION << '\n';
        return 0;
    }
    // Copied by value because the erase below would shift the element a reference would point at.
    const std::string command = args[0];
    args.erase(args.begin());
    // Only known commands have help, so `foo --help` reaches the usage text and status 2 below.
    if (auto help = commandHelp(command); help && wantsHelp(args)) {
        std::cout << *help;
        return 0;
    }
    if (command == "pair") return pairCommand(args, std::cout, std::cerr);
    if (command == "status") return statusCommand(args, std::cout, std::cerr);
    if (command == "run") return runCommand(args, std::cout, std::cerr);
    if (command == "doctor") return doctorCommand(args, std::cout, std::cerr);
    if (command == "service") return serviceCommand(args, std::cout, std::cerr);
    std::cerr << texts::kUsage;
    return 2;
}

}  // namespace velkarin::node
