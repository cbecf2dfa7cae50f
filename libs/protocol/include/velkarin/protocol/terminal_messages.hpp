#pragma once
// The office terminal messages from the panel: `term_open`, `term_in`, `term_resize`,
// `term_close`, `term_dirs` (discriminated by `t`).
#include <cstddef>

#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

//! Longest `term_in` data, in characters.
inline constexpr size_t TERMINAL_MAX_CHUNK = 262144;
//! Longest `term_out` data, in characters: four times the input chunk.
inline constexpr size_t TERMINAL_MAX_OUTPUT = 4 * TERMINAL_MAX_CHUNK;

Schema terminalMessageSchema();

//! Validates a terminal message by its `t`; invalid ones get no answer.
[[nodiscard]] Checked validateTerminalMessage(json::value message);

}  // namespace velkarin::protocol
