#pragma once
// Specialist cards: Markdown files that describe one specialist each, kept by the user in the cards
// folder as "<cardsDir>/<department>/<card id>.md".
//
// A card file starts with a front-matter block (a line "---", YAML, a line "---") and continues
// with the body, the specialist's role description. The front matter is checked strictly: unknown
// keys, values of the wrong YAML type and ids or departments that disagree with the file's place
// all make the card invalid. Invalid or unreadable cards never fail a turn; loading leaves them out.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

//! Shortest card body in characters, after trimming.
inline constexpr size_t MIN_BODY_LENGTH = 50;

//! Largest card file read, in bytes. Real cards are a few KiB; the bound keeps a mistaken link to
//! a huge file or a device from filling the node's memory.
inline constexpr size_t MAX_CARD_FILE_BYTES = 256 * 1024;

//! Where a card comes from: an imported agency-agents card or one written locally.
inline constexpr std::array<std::string_view, 2> CARD_SOURCES{"agency-agents", "yerel"};

//! The front matter of a valid card (YAML keys in the comments where they differ).
struct CardDefinition {
    std::string id;                           //!< equals the file name without ".md"
    std::string name;                         //!< 1 to 120 characters
    std::optional<std::string> original;      //!< the name in the card's source, 1 to 120 characters
    std::string department;                   //!< a department id, equals the card's folder name
    std::string description;                  //!< at most 600 characters, empty when not given
    std::string source;                       //!< one of CARD_SOURCES
    std::optional<std::string> upstream;      //!< source path, required for "agency-agents"
    std::optional<std::string> previousName;  //!< `previous_name`
    bool enabled = true;
};

struct Card {
    CardDefinition definition;
    std::string body;  //!< the text after the front matter, trimmed, line ends as "\n"
};

//! A lower-case letter or digit followed by 1 to 79 lower-case letters, digits or "-".
[[nodiscard]] bool isCardId(std::string_view text);

//! Whether `path` is "<department>/<card id>" with a department of lower-case letters
//! (`SPECIALIST_PATH`). Only such paths are ever turned into file names, so no path can leave the
//! cards folder.
[[nodiscard]] bool isSpecialistPath(std::string_view path);

//! Parses a card file's text. `relativePath` is "<folder>/<file>" as found in the cards folder;
//! the card's id must equal the file name without ".md" and its department the folder name.
//! A byte-order mark is dropped, line ends become "\n" and invalid UTF-8 bytes become U+FFFD.
//! The error is "<relativePath>: <issues joined with '; '>", every issue found listed.
[[nodiscard]] common::Result<Card> parseCardFile(std::string_view relativePath, std::string_view text);

//! Reads and parses the card of one specialist path from `cardsDir` (symbolic links followed).
//! The error says why the card cannot be used.
[[nodiscard]] common::Result<Card> loadCard(const std::filesystem::path& cardsDir, std::string_view path);

//! The usable cards of `paths`, in their order. Paths of another form and cards that cannot be
//! read or parsed are left out silently.
[[nodiscard]] std::vector<Card> loadCards(const std::filesystem::path& cardsDir,
                                          std::span<const std::string> paths);

}  // namespace velkarin::node_core
