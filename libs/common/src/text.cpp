#include "velkarin/common/text.hpp"

namespace velkarin::common {

std::string_view trimSpace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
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
