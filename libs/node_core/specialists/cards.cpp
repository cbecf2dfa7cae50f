/*
 * Turns a card file's text into a `Card`. The text is normalized, the front matter is split off,
 * and its YAML is checked by `checkCardDefinition`; the id and department are then compared with
 * the file's name and folder, and the body length is checked. All issues are joined into one
 * error. `loadCard` validates the path shape before it builds any file name, and `loadCards` keeps
 * only the cards that succeed.
 */
#include "cards.hpp"
#include "velkarin/common/line_ends.hpp"
#include "velkarin/common/utf8.hpp"

#include <algorithm>

#include "card_definition.hpp"
#include "uzman_files.hpp"
#include "uzman_texts.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;
using common::fail;

namespace {

constexpr size_t kCardIdMaxChars = 80;
constexpr std::string_view kFrontMatterFence = "---";  //!< a whole line, opening and closing
// The YAML starts on the card file's second line, after the opening fence.
constexpr int kYamlFirstLine = 2;

// ASCII only, so a card id's length in bytes equals its length in characters.
bool isLowerAlpha(char c) {
    return c >= 'a' && c <= 'z';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Drops a byte-order mark and turns "\r\n" and lone "\r" into "\n".
std::string normalizeCardText(std::string_view text) {
    // The mark is removed before line ends are normalized, so a file that starts with a mark and
    // then "---" still has front matter.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return common::toValidUtf8(common::normalizeLineEnds(text));
}

struct FrontMatter {
    std::string_view yaml;
    std::string_view rest;
};

// The front matter is everything between a first line "---" and the next line that is exactly
// "---"; the closing fence may end the text without a line break.
std::optional<FrontMatter> splitFrontMatter(std::string_view text) {
    // Line ends are already "\n" here; a first line such as "--- " with trailing space does not
    // open front matter.
    const std::string_view opening = "---\n";
    if (!text.starts_with(opening)) return std::nullopt;
    // Walks the text line by line from just after the opening fence until a line that is exactly
    // "---" is found.
    for (size_t start = opening.size(); start < text.size();) {
        const size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (line == kFrontMatterFence) {
            // The YAML ends before the line feed that precedes the closing fence.
            const size_t yamlLength = start > opening.size() ? start - 1 - opening.size() : 0;
            const std::string_view rest =
                end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            return FrontMatter{text.substr(opening.size(), yamlLength), rest};
        }
        // A last line without a line feed that is not a fence means the front matter was never
        // closed.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

std::string joinIssues(std::string_view file, const std::vector<std::string>& issues) {
    std::string out(file);
    out += ": ";
    for (size_t i = 0; i < issues.size(); ++i) {
        if (i > 0) out += "; ";
        out += issues[i];
    }
    return out;
}

}  // namespace

bool isCardId(std::string_view text) {
    if (text.size() < 2 || text.size() > kCardIdMaxChars) return false;
    if (!isLowerAlpha(text[0]) && !isDigit(text[0])) return false;
    return std::all_of(text.begin() + 1, text.end(),
                       [](char c) { return isLowerAlpha(c) || isDigit(c) || c == '-'; });
}

bool isSpecialistPath(std::string_view path) {
    const size_t slash = path.find('/');
    // A leading slash or no slash means there is no department part.
    if (slash == std::string_view::npos || slash == 0) return false;
    const std::string_view department = path.substr(0, slash);
    // `isCardId` refuses "/", so a second slash fails here; the department is not checked against
    // the department list.
    return std::all_of(department.begin(), department.end(), isLowerAlpha) &&
           isCardId(path.substr(slash + 1));
}

common::Result<Card> parseCardFile(std::string_view relativePath, std::string_view text) {
    const std::string normalized = normalizeCardText(text);
    const auto frontMatter = splitFrontMatter(normalized);
    if (!frontMatter) return fail(joinIssues(relativePath, {std::string(texts::kNoFrontMatter)}));

    auto check = detail::checkCardDefinition(frontMatter->yaml, kYamlFirstLine);
    // Only the YAML fault is returned; no id, folder or body checks are added to it.
    if (check.yamlFault) return fail(joinIssues(relativePath, check.issues));
    std::vector<std::string>& issues = check.issues;

    // For "muhendislik/x-y.md" the folder is "muhendislik" and the stem "x-y"; only the last
    // folder component is compared.
    const size_t lastSlash = relativePath.rfind('/');
    const std::string_view fileName =
        lastSlash == std::string_view::npos ? relativePath : relativePath.substr(lastSlash + 1);
    const std::string_view stem =
        fileName.ends_with(".md") ? fileName.substr(0, fileName.size() - 3) : fileName;
    std::string_view folder;
    if (lastSlash != std::string_view::npos) {
        folder = relativePath.substr(0, lastSlash);
        if (const size_t before = folder.rfind('/'); before != std::string_view::npos) {
            folder = folder.substr(before + 1);
        }
    }

    const CardDefinition& d = check.definition;
    // Skipped when the id was missing or not text, since that issue has already been recorded.
    if (check.idIsText && d.id != stem)
        issues.push_back(common::fillText(texts::kIdMismatch, {{"id", d.id}}));
    if (check.departmentIsText && d.department != folder) {
        issues.push_back(
            common::fillText(texts::kDepartmentMismatch, {{"department", d.department}, {"folder", folder}}));
    }
    const std::string_view body = common::trimSpace(frontMatter->rest);
    // The body is trimmed first and measured in code points, so whitespace alone never satisfies
    // the minimum.
    if (common::codePointCount(body) < MIN_BODY_LENGTH) {
        issues.push_back(common::fillText(texts::kBodyTooShort, {{"n", std::to_string(MIN_BODY_LENGTH)}}));
    }
    if (!issues.empty()) return fail(joinIssues(relativePath, issues));
    return Card{std::move(check.definition), std::string(body)};
}

common::Result<Card> loadCard(const fs::path& cardsDir, std::string_view path) {
    if (!isSpecialistPath(path)) return fail(std::string(texts::kNotSpecialistPath) + std::string(path));
    // The file name is built only after the path check, and ".md" is appended to the validated
    // "<department>/<card id>".
    const std::string relativePath = std::string(path) + ".md";
    auto text = detail::readSmallRegularFile(cardsDir / relativePath, MAX_CARD_FILE_BYTES);
    if (!text) return text.error();
    return parseCardFile(relativePath, *text);
}

std::vector<Card> loadCards(const fs::path& cardsDir, std::span<const std::string> paths) {
    std::vector<Card> cards;
    for (const auto& path : paths) {
        // Failures are dropped without any report, so the result can be shorter than `paths`.
        if (auto card = loadCard(cardsDir, path)) cards.push_back(std::move(card).value());
    }
    return cards;
}

}  // namespace velkarin::node_core
