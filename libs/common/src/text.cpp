#include "velkarin/common/text.hpp"

namespace velkarin::common {

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimSpace(std::string_view text) {
    // Byte by byte: the usual text has little or no space around it, and a set search would
    // cost a call per byte looked at (event-stream readers trim every line).
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::string fillText(std::string_view tmpl,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    std::string out;
    for (size_t i = 0; i < tmpl.size();) {
        bool replaced = false;
        if (tmpl[i] == '{') {
            for (const auto& [name, value] : values) {
                if (tmpl.substr(i + 1, name.size()) == name && tmpl.substr(i + 1 + name.size(), 1) == "}") {
                    out += value;
                    i += name.size() + 2;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += tmpl[i++];
    }
    return out;
}

namespace {

template <typename Text>
std::string joinAll(std::span<const Text> items, std::string_view sep) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += sep;
        out += item;
    }
    return out;
}

}  // namespace

std::string joinTexts(std::span<const std::string> items, std::string_view sep) {
    return joinAll(items, sep);
}

std::string joinTexts(std::span<const std::string_view> items, std::string_view sep) {
    return joinAll(items, sep);
}

}  // namespace velkarin::common
