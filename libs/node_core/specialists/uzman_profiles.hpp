#pragma once
// Handing specialist cards to the coding agents of a work turn with specialists: agy reads them as
// sub-agent profile files in its overlay home, claude takes them as the JSON of its --agents option.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cards.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

//! The agy tools a specialist may use, in profile order (`SPECIALIST_TOOLS`).
inline constexpr std::array<std::string_view, 9> SPECIALIST_TOOLS{"view_file",
                                                                  "list_dir",
                                                                  "find_by_name",
                                                                  "grep_search",
                                                                  "replace_file_content",
                                                                  "multi_replace_file_content",
                                                                  "write_to_file",
                                                                  "run_command",
                                                                  "finish"};

//! Longest specialist description handed to a CLI, in characters.
inline constexpr size_t SPECIALIST_DESCRIPTION_MAX_CHARS = 500;

//! Longest --agents JSON text, in bytes. Linux refuses to start a program with an argument longer
//! than 128 KiB, so cards that would push the text past this are left out rather than failing
//! the turn.
inline constexpr size_t MAX_AGENTS_JSON_BYTES = 122880;

//! The agy sub-agent profile of a card (`cardProfileText`): front matter naming the card, its
//! description and tools, then the card's body followed by the office's rules for specialists
//! working in `cwd`. Ends with a line feed.
[[nodiscard]] std::string cardProfileText(const Card& card, const std::filesystem::path& cwd);

//! Installs the specialist profiles of one turn into "<gemini>/config/agents": removes every ".md"
//! file there except the agent profiles "karar.md", "is.md" and "is_uzman.md", so that no
//! specialist of an earlier turn stays offered, then writes "<card id>.md" (mode 0644) for each
//! usable card of `paths`. Without a cards folder only the removal happens. The agents folder is
//! created (mode 0700) when missing and replaced when it is a symbolic link or a file, so that the
//! removal never reaches outside the overlay home. Returns the ids written, in order.
[[nodiscard]] common::Result<std::vector<std::string>> writeAgySpecialists(
    const std::filesystem::path& gemini, const std::optional<std::filesystem::path>& cardsDir,
    std::span<const std::string> paths, const std::filesystem::path& cwd);

//! The JSON text for claude's --agents option: one entry per usable card under its id, with its
//! `description` and `prompt`. Nothing without a cards folder, without paths or when no card loads.
//! A card whose entry would make the text longer than MAX_AGENTS_JSON_BYTES is left out.
[[nodiscard]] std::optional<std::string> claudeAgentsJson(
    const std::optional<std::filesystem::path>& cardsDir, std::span<const std::string> paths);

}  // namespace velkarin::node_core
