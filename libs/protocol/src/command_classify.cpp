#include "velkarin/protocol/command_classify.hpp"
#include "velkarin/common/text.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "blank.hpp"
#include "shell_words.hpp"
#include "velkarin/protocol/trust_paths.hpp"
#include "velkarin/protocol/trust_tables.hpp"

namespace velkarin::protocol {

namespace {

bool isSeparator(char c) {
    if (isBlank(c)) return true;
    switch (c) {
        case ';':
        case '&':
        case '|':
        case '<':
        case '>':
        case '(':
        case ')':
        case '=':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<std::string_view> commandProtectedReason(std::string_view command) {
    size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && isSeparator(command[i])) ++i;
        const size_t start = i;
        while (i < command.size() && !isSeparator(command[i])) ++i;
        if (i > start) {
            if (auto reason = protectedConfigReason(command.substr(start, i - start))) return reason;
        }
    }
    return std::nullopt;
}

namespace {

//! Scripts run by `sh -c` inside `sh -c` … are followed this deep.
constexpr int kMaxScriptDepth = 8;

// A command word as the shell finds the program: a leading path names the same program as its
// file name ("/bin/rm" is rm). A path into the current folder ("./rm") names a file of the project,
// not a system tool, and stays as written.
std::string commandName(const std::string& word) {
    const size_t slash = word.rfind('/');
    if (slash == std::string::npos || word.starts_with("./")) return word;
    return word.substr(slash + 1);
}

bool isAssignment(std::string_view word) {
    const size_t eq = word.find('=');
    if (eq == 0 || eq == std::string_view::npos) return false;
    for (size_t i = 0; i < eq; ++i) {
        const char c = word[i];
        const bool ok =
            c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (i > 0 && c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

bool isKeyword(std::string_view word) {
    for (const char* k : {"!", "{", "}", "if", "then", "else", "elif", "do", "while", "until", "time"})
        if (word == k) return true;
    return false;
}

// What the floor patterns are tried on besides the command as written: each simple command's
// command word replaced by the program it names (quotes, backslashes and a leading path removed;
// past assignments and the wrappers env, command and exec), and the scripts that sh, bash and zsh
// are given with -c.
struct ShellReading {
    std::string command;
    std::vector<std::string> scripts;
};

// The index of the first word after a wrapper's options; `argumentOptions` take the next word.
size_t pastOptions(const SimpleCommand& words, size_t k,
                   std::initializer_list<std::string_view> argumentOptions) {
    while (k < words.size() && words[k].text.starts_with("-")) {
        const std::string& option = words[k].text;
        ++k;
        if (option == "--") break;
        if (std::find(argumentOptions.begin(), argumentOptions.end(), option) != argumentOptions.end()) ++k;
    }
    return k;
}

// The script of `sh -c script` (options may come before and around -c), if the words give one.
std::optional<std::string> shellScript(const SimpleCommand& words, size_t k) {
    bool dashC = false;
    for (; k < words.size(); ++k) {
        const std::string& w = words[k].text;
        if (w == "--") {
            ++k;
            break;
        }
        if (w == "-o" || w == "+o" || w == "-O" || w == "+O") {
            ++k;  // takes an option name
            continue;
        }
        if (w.size() < 2 || (w[0] != '-' && w[0] != '+')) break;
        if (w[0] == '-' && w[1] != '-' && w.find('c') != std::string::npos) dashC = true;
    }
    if (!dashC || k >= words.size()) return std::nullopt;
    return words[k].text;
}

ShellReading readAsShell(std::string_view command) {
    ShellReading reading;
    struct Edit {
        size_t begin, end;
        std::string text;
    };
    std::vector<Edit> edits;
    for (const auto& words : splitShellCommands(command)) {
        size_t k = 0;
        while (k < words.size() && (isAssignment(words[k].text) || isKeyword(words[k].text))) ++k;
        while (k < words.size()) {
            const std::string name = commandName(words[k].text);
            const std::string lower = common::lowerAscii(name);
            if (lower == "env") {
                k = pastOptions(words, k + 1, {"-u", "--unset", "-C", "--chdir"});
                while (k < words.size() && isAssignment(words[k].text)) ++k;
            } else if (lower == "command") {
                k = pastOptions(words, k + 1, {});
            } else if (lower == "exec") {
                k = pastOptions(words, k + 1, {"-a"});
            } else {
                if (name != std::string_view(command).substr(words[k].begin, words[k].end - words[k].begin))
                    edits.push_back({words[k].begin, words[k].end, name});
                if (lower == "sh" || lower == "bash" || lower == "zsh") {
                    if (auto script = shellScript(words, k + 1))
                        reading.scripts.push_back(std::move(*script));
                }
                break;
            }
        }
    }
    size_t at = 0;
    for (const auto& e : edits) {
        reading.command.append(command.substr(at, e.begin - at));
        reading.command += e.text;
        at = e.end;
    }
    reading.command.append(command.substr(at));
    return reading;
}

ActionClass classifyAtDepth(std::string_view command, int depth) {
    // The command as written first: what it says plainly keeps its reason.
    if (auto reason = firstReason(FLOOR_PATTERNS, command))
        return {ActionKind::Floor, std::string(*reason), false};
    const ShellReading reading = readAsShell(command);
    if (reading.command != command) {
        if (auto reason = firstReason(FLOOR_PATTERNS, reading.command))
            return {ActionKind::Floor, std::string(*reason), false};
    }
    if (depth < kMaxScriptDepth) {
        for (const auto& script : reading.scripts) {
            ActionClass inner = classifyAtDepth(script, depth + 1);
            if (inner.kind == ActionKind::Floor) return inner;
        }
    }
    return {ActionKind::Write, std::nullopt, false};
}

}  // namespace

ActionClass classifyCommand(std::string_view command) {
    return classifyAtDepth(command, 0);
}

}  // namespace velkarin::protocol
