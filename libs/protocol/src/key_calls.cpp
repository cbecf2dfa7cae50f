/*
 * Defines schemas for key-management calls and for the key views sent back, all drawing on one
 * provider list. keyCallSchema is a union on "op" over keyCallVariants; the panel message schema
 * also reuses those variants with its own envelope. keyViewSchema describes one stored key
 * together with its last check, which may be null.
 */
#include "velkarin/protocol/key_calls.hpp"

#include "message_variants.hpp"
#include "wire_texts.hpp"

namespace velkarin::protocol {

// Built once and returned by reference; both the keys_add call and the key view check against it.
const std::vector<std::string>& keyProviders() {
    static const std::vector<std::string> providers = {
        "openai", "anthropic", "google",   "deepseek", "xai",      "ollama", "openrouter",
        "groq",   "mistral",   "moonshot", "zai",      "cerebras", "custom"};
    return providers;
}

std::vector<Variant> keyCallVariants() {
    // One id form shared by the calls; keys_check makes it optional.
    const auto keyId = text().min(1).max(64);
    return {
        {"keys_list", object({})},
        {"keys_add", object({{"provider", oneOf(keyProviders())},
                             {"label", text().max(80).withDefault("")},
                             {"fields", mapOf(text().pattern("[A-Za-z][A-Za-z0-9_]{0,39}"), text().max(4000))
                                            .max(10, std::string(texts::kKeyFieldsTooMany))}})},
        {"keys_remove", object({{"keyId", keyId}})},
        {"keys_check", object({{"keyId", keyId.optional()}})},
        {"keys_backup", object({{"passphrase", text().min(8).max(200)}})},
        {"keys_restore",
         object({{"blob", text().min(1).max(200000)}, {"passphrase", text().min(1).max(200)}})},
    };
}

Schema keyCallSchema() {
    static const Schema schema = unionOn("op", keyCallVariants());
    return schema;
}

Schema keyViewSchema() {
    static const Schema schema = [] {
        const auto money = object({{"amount", number()}, {"currency", text().max(8)}});
        const auto check = object({
            {"at", number()},
            {"status", oneOf({"ok", "invalid", "blocked", "quota_exceeded", "unreachable", "error"})},
            {"message", text().max(500).optional()},
            {"balance", money.optional()},
            {"spend", money.optional()},
            {"models", integer().min(0).optional()},
        });
        // The check member must be present but may be null.
        return object({
            {"id", text().max(64)},
            {"provider", oneOf(keyProviders())},
            {"label", text().max(80)},
            {"hint", text().max(12)},
            {"createdAt", number()},
            {"check", check.nullable()},
        });
    }();
    return schema;
}

Checked validateKeyCall(json::value call) {
    return keyCallSchema().validate(std::move(call));
}

}  // namespace velkarin::protocol
