/*
 * Turns a stored key record into the forms used elsewhere: its string fields, a short hint, the
 * masked view sent to the panel, and whether the key may be used. The view carries id, provider, a
 * cut label, the hint, the creation time and the last check. No secret field goes into it whole;
 * at most its last four characters appear in the hint.
 */
#include "key_record.hpp"

#include "velkarin/ai_keys/providers.hpp"
#include "velkarin/common/url.hpp"
#include "velkarin/protocol/builders.hpp"

namespace velkarin::node_core::keys {

namespace {
std::string textMember(const json::object& o, std::string_view key) {
    return std::string(common::stringMember(o, key).value_or(""));
}
}  // namespace

ai_keys::KeyFields keyFields(const json::object& key) {
    ai_keys::KeyFields fields;
    // Non-string values inside `fields` are dropped, and a missing or non-object `fields` gives an
    // empty map.
    if (const auto* f = key.if_contains("fields"); f && f->is_object())
        for (const auto& [name, value] : f->get_object())
            if (value.is_string()) fields[std::string(name)] = std::string(value.get_string());
    return fields;
}

std::string keyHint(const json::object& key) {
    const auto fields = keyFields(key);
    // The first secret field, in the provider's order, that holds a non-empty value supplies the
    // hint.
    for (const auto& name : ai_keys::secretKeys(textMember(key, "provider"))) {
        auto it = fields.find(name);
        if (it == fields.end() || it->second.empty()) continue;
        const std::string& secret = it->second;
        // The last 4 characters, not bytes: a secret may hold any text.
        size_t start = secret.size();
        // Walks back from the end and counts a character at each byte that is not a UTF-8
        // continuation byte (10xxxxxx). For example, "ab€" has 5 bytes: the loop passes two
        // continuation bytes, counts €, b and a, and stops at index 0 with n = 3. The whole text
        // is kept, as it is for any secret shorter than four characters.
        for (int n = 0; n < 4 && start > 0;) {
            --start;
            if ((static_cast<unsigned char>(secret[start]) & 0xC0) != 0x80) ++n;
        }
        return "…" + secret.substr(start);
    }
    if (auto it = fields.find("baseUrl"); it != fields.end()) {
        // A `baseUrl` that does not parse gives an empty hint.
        if (auto url = common::parseUrl(it->second)) return protocol::cutText(url->bareHost(), 12);
    }
    return "";
}

json::object viewOf(const json::object& key) {
    // `check` is null unless the stored value is an object, and a non-numeric `createdAt` is shown
    // as 0.
    json::value check = nullptr;
    if (const auto* c = key.if_contains("check"); c && c->is_object()) check = *c;
    const auto* created = key.if_contains("createdAt");
    return json::object{{"id", textMember(key, "id")},
                        {"provider", textMember(key, "provider")},
                        {"label", protocol::cutText(textMember(key, "label"), 80)},
                        {"hint", keyHint(key)},
                        {"createdAt", created && created->is_number() ? *created : json::value(0)},
                        {"check", std::move(check)}};
}

json::array viewsOf(const json::array& keys) {
    json::array views;
    for (const auto& k : keys)
        if (k.is_object()) views.push_back(viewOf(k.get_object()));
    return views;
}

bool keyUsable(const json::object& key) {
    // A key never checked, or whose check has any status other than the two below (or none),
    // counts as usable.
    const auto* check = key.if_contains("check");
    if (!check || !check->is_object()) return true;
    const auto status = common::stringMember(check->get_object(), "status").value_or("");
    return status != "invalid" && status != "blocked";
}

}  // namespace velkarin::node_core::keys
