/*
 * Defines the shapes of the terminal messages: open, input, resize, close and directory listing.
 * Each is an object told apart by its "t" member, and every one carries a terminal id.
 * validateTerminalMessage checks a message against the union schema, which is built once on first
 * use and returned by value.
 */
#include "velkarin/protocol/terminal_messages.hpp"

#include "message_variants.hpp"
#include "velkarin/protocol/forms.hpp"

namespace velkarin::protocol {

std::vector<Variant> terminalMessageVariants() {
    return {
        {"term_open", object({{"id", terminalIdForm()},
                              {"cwd", text().min(1).max(1024).optional()},
                              {"cols", columnsForm()},
                              {"rows", rowsForm()}})},
        {"term_in",
         object({{"id", terminalIdForm()}, {"data", text().max(static_cast<double>(TERMINAL_MAX_CHUNK))}})},
        {"term_resize", object({{"id", terminalIdForm()}, {"cols", columnsForm()}, {"rows", rowsForm()}})},
        {"term_close", object({{"id", terminalIdForm()}})},
        {"term_dirs", object({{"id", terminalIdForm()},
                              {"repo", text().max(200).pattern(R"([\w.-]+\/[\w.-]+)").optional()}})},
    };
}

Schema terminalMessageSchema() {
    static const Schema schema = unionOn("t", terminalMessageVariants());
    return schema;
}

Checked validateTerminalMessage(json::value message) {
    return terminalMessageSchema().validate(std::move(message));
}

}  // namespace velkarin::protocol
