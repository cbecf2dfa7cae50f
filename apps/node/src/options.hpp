#pragma once
// Long-form option parsing for the node's commands: "--name value", "--name=value" and bare flags.
// Unknown options, options without their value and extra positional words are errors (the
// command then ends with status 1).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velkarin/common/result.hpp"

namespace velkarin::node {

struct OptionRule {
    std::string name;   //!< without the leading "--"
    bool flag = false;  //!< takes no value
};

struct ParsedOptions {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    std::optional<std::string> value(const std::string& name) const;
    bool has(const std::string& flag) const { return flags.count(flag) > 0; }
};

common::Result<ParsedOptions> parseOptions(const std::vector<std::string>& args,
                                           const std::vector<OptionRule>& rules);

}  // namespace velkarin::node
