/*
 * Defines the body of a turn request and the stream of events a turn sends back. The body is one
 * object schema, with required run, agent, prompt, model and timeout, and many optional switches.
 * Events form a union told apart by "type". Both schemas are built once on first use and returned
 * by value.
 */
#include "velkarin/protocol/turn_body.hpp"

#include "velkarin/protocol/forms.hpp"
#include "velkarin/protocol/hook_rules.hpp"

namespace velkarin::protocol {

Schema turnBodySchema() {
    static const Schema schema = object({
        {"runId", runIdForm()},
        {"agentId", agentIdForm()},
        {"cli", oneOf({"claude", "codex", "api", "pi"}).optional()},
        {"kind", oneOf({"decision", "work"}).optional()},
        {"prompt", text().min(1)},
        {"model", text().min(1)},
        {"conversationId", text().nullable().withDefault(nullptr)},
        {"effort", oneOf({"low", "medium", "high"}).optional()},
        {"timeoutSec", integer().min(1)},
        {"mcpToken", text().min(1).optional()},
        {"mcpUrl", urlForm().optional()},
        {"agentProfile", oneOf({"karar", "is", "is_uzman"}).optional()},
        {"specialists", arrayOf(text().max(200)).max(500).optional()},
        {"codeMemory", boolean().optional()},
        {"listModels", boolean().optional()},
        {"web", boolean().optional()},
        {"browser", boolean().optional()},
        {"builtins", arrayOf(oneOf({"web", "image", "browser"})).max(3).optional()},
        {"cliWeb", boolean().optional()},
        {"hooks", hookSettingsSchema().optional()},
    });
    return schema;
}

Schema turnEventSchema() {
    // Output chunks have no length limit. Error messages are capped at 4000 characters and
    // specialist lists at 200 items of any JSON.
    static const Schema schema =
        unionOn("type", {
                            {"stdout", object({{"text", text()}})},
                            {"stderr", object({{"text", text()}})},
                            {"heartbeat", object({})},
                            {"exit", object({{"exitCode", integer()}})},
                            {"error", object({{"message", text().max(4000)}})},
                            {"specialists", object({{"items", arrayOf(anyJson()).max(200)}})},
                        });
    return schema;
}

Checked validateTurnBody(json::value body) {
    return turnBodySchema().validate(std::move(body));
}

}  // namespace velkarin::protocol
