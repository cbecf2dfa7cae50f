/*
 * Turns a command's argument words into named values and flags, checking each word against the
 * command's option rules and stopping at the first error.
 */
#include "options.hpp"

#include <algorithm>

namespace velkarin::node {

std::optional<std::string> ParsedOptions::value(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

common::Result<ParsedOptions> parseOptions(const std::vector<std::string>& args,
                                           const std::vector<OptionRule>& rules) {
    ParsedOptions out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Every word must start with "--"; a bare "--" or a positional word ends parsing with an
        // error.
        if (!arg.starts_with("--") || arg == "--") return common::fail("fazla argüman: " + arg);
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto rule =
            std::find_if(rules.begin(), rules.end(), [&](const OptionRule& s) { return s.name == name; });
        if (rule == rules.end()) return common::fail("bilinmeyen seçenek: --" + name);
        if (rule->flag) {
            if (inlineValue) return common::fail("--" + name + " değer almaz");
            out.flags.insert(name);
            continue;
        }
        if (inlineValue) {
            // A later repeat of the same option replaces the earlier value.
            out.values[name] = *inlineValue;
        } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
            // A value taken from the next word must not itself look like an option, so "--name
            // --other" is an error rather than a value.
            out.values[name] = args[++i];
        } else {
            return common::fail("--" + name + " bir değer ister");
        }
    }
    return out;
}

}  // namespace velkarin::node
