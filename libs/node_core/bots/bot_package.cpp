/*
 * Checks bot packages and masks credential values in run output. validateBotPackage runs the shape
 * checks over every file and stops there if any fail. Otherwise it goes on to check size, the
 * entry module and the manifest, and clears the manifest and entry whenever any problem was found.
 * botSecretValues collects and orders the values to hide. maskBotSecrets replaces them in plain
 * text, and maskBotValue does the same to a JSON value through its serialized text.
 */
#include "bot_package.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "bot_texts.hpp"
#include "velkarin/common/text.hpp"
#include "velkarin/common/utf8.hpp"
#include "velkarin/protocol/bot_manifest.hpp"

namespace velkarin::node_core {

namespace {

constexpr size_t kMaxPathChars = 200;
constexpr size_t kMaxSegments = 8;
constexpr size_t kMaxSegmentChars = 100;
constexpr size_t kPathShownChars = 80;

bool isSafeSegment(std::string_view segment) {
    if (segment.empty() || segment.size() > kMaxSegmentChars) return false;
    // "." and ".." would step outside the package folder, and node_modules is refused along with
    // them.
    if (segment == "." || segment == ".." || segment == "node_modules") return false;
    return std::all_of(segment.begin(), segment.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

// The manifest's problems, in the package's wording.
void checkManifest(const json::object& files, BotPackageCheck& check) {
    const auto* text = files.if_contains("bot.json");
    // The shape checks have already run, so the value of bot.json is known to be a string here.
    if (!text) return (void)check.messages.emplace_back(texts::kNoManifest);
    auto parsed = common::parseJson(text->get_string());
    if (!parsed) return (void)check.messages.emplace_back(texts::kManifestNotJson);
    auto manifest = protocol::botManifestSchema().validate(std::move(parsed).value());
    if (!manifest) {
        const auto& problem = manifest.problem();
        check.messages.push_back(problem.path.empty()
                                     ? "bot.json: " + problem.message
                                     : "bot.json · " + problem.path + ": " + problem.message);
        return;
    }
    check.manifest = std::move(manifest).value();
}

}  // namespace

bool isSafeBotPath(std::string_view path) {
    if (path.empty() || path.size() > kMaxPathChars)
        return false;  // safe paths are ASCII: bytes = characters
    if (common::lowerAscii(path) == "package.json") return false;
    size_t segments = 0;
    size_t from = 0;
    for (;;) {
        // Splits at each slash: "a/b.ts" gives "a" and "b.ts", while "a//b", "/a" and "a/" each
        // yield an empty segment and are refused. The last segment is the rest of the path, taken
        // once no slash is left.
        const size_t slash = path.find('/', from);
        const std::string_view segment =
            path.substr(from, slash == std::string_view::npos ? slash : slash - from);
        if (++segments > kMaxSegments || !isSafeSegment(segment)) return false;
        if (slash == std::string_view::npos) return true;
        from = slash + 1;
    }
}

BotPackageCheck validateBotPackage(const json::value& files) {
    BotPackageCheck check;
    if (!files.is_object()) {
        check.messages.emplace_back(texts::kPackageNotMap);
        return check;
    }
    const auto& map = files.get_object();
    if (map.size() > BOT_PACKAGE_MAX_FILES)
        check.messages.push_back(texts::tooManyFiles(BOT_PACKAGE_MAX_FILES));
    std::set<std::string> seen;
    for (const auto& [key, value] : map) {
        const std::string_view path = key;
        if (!isSafeBotPath(path))
            check.messages.push_back(std::string(texts::kUnsafePath) +
                                     std::string(common::cutToCodePoints(path, kPathShownChars)));
        if (!value.is_string()) check.messages.push_back(std::string(texts::kNotText) + std::string(path));
        // Lowercased keys catch "Bot.ts" beside "bot.ts", which would overwrite each other on a
        // case-insensitive file system.
        if (!seen.insert(common::lowerAscii(path)).second)
            check.messages.push_back(std::string(texts::kCaseTwin) + std::string(path));
    }
    // Stopping here keeps the later steps, which read every value as a string, from running on a
    // malformed map.
    if (!check.messages.empty()) return check;

    size_t bytes = 0;
    for (const auto& [key, value] : map) bytes += key.size() + value.get_string().size();
    if (bytes > BOT_PACKAGE_MAX_BYTES)
        check.messages.push_back(texts::packageTooLarge((bytes + 1023) / 1024, BOT_PACKAGE_MAX_BYTES / 1024));

    const bool ts = map.contains("bot.ts");
    const bool js = map.contains("bot.js");
    if (!ts && !js) check.messages.emplace_back(texts::kNoEntry);
    if (ts && js) check.messages.emplace_back(texts::kTwoEntries);
    // An entry is set only when exactly one of the two modules is present.
    if (ts != js) check.entry = ts ? "bot.ts" : "bot.js";

    checkManifest(map, check);
    if (!check.ok()) {
        // When there is any problem, the caller gets only the messages, never a half-checked
        // manifest or entry.
        check.manifest = nullptr;
        check.entry.clear();
    }
    return check;
}

std::vector<std::string> botSecretValues(const json::value& secrets) {
    std::vector<std::string> values;
    std::set<std::string_view> seen;
    if (!secrets.is_object()) return values;
    for (const auto& [name, fields] : secrets.get_object()) {
        if (!fields.is_object()) continue;
        for (const auto& [field, value] : fields.get_object()) {
            if (!value.is_string()) continue;
            const std::string_view text = value.get_string();
            // Length is counted in code points, so a 4-character non-ASCII value qualifies even
            // though it takes more bytes. Repeats are dropped by exact text, including one that
            // appears under a second credential.
            if (common::codePointCount(text) < BOT_SECRET_MASK_MIN || !seen.insert(text).second) continue;
            values.emplace_back(text);
        }
    }
    // Longest first, so a value is masked before any shorter value inside it. With "abcd1234" and
    // "abcd", masking "abcd" first would turn the text into "••••1234", the longer value would no
    // longer match, and "1234" would stay visible.
    std::stable_sort(values.begin(), values.end(), [](const std::string& a, const std::string& b) {
        return common::codePointCount(a) > common::codePointCount(b);
    });
    return values;
}

std::string maskBotSecrets(std::string_view text, const std::vector<std::string>& values) {
    std::string out(text);
    for (const auto& value : values) {
        // An empty value would be found at every position and the search would never advance, so
        // it is skipped.
        if (value.empty() || out.find(value) == std::string::npos) continue;
        std::string next;
        next.reserve(out.size());
        size_t from = 0;
        // The search resumes after each match, so occurrences never overlap: "aaaa" with the value
        // "aa" gives two masks.
        for (size_t at; (at = out.find(value, from)) != std::string::npos; from = at + value.size()) {
            next.append(out, from, at - from);
            next.append(BOT_SECRET_MASK);
        }
        next.append(out, from);
        out = std::move(next);
    }
    return out;
}

json::value maskBotValue(const json::value& value, const std::vector<std::string>& values) {
    if (values.empty()) return value;
    std::vector<std::string> escaped;
    escaped.reserve(values.size());
    for (const auto& v : values) {
        // Each value is searched for in its serialized form: a secret holding a quote, ab"cd,
        // appears in the JSON text as ab\"cd.
        const std::string quoted = json::serialize(json::string_view(v));
        escaped.push_back(quoted.substr(1, quoted.size() - 2));
    }
    const std::string text = json::serialize(value);
    std::string masked = maskBotSecrets(text, escaped);
    // If nothing was replaced, the original value is returned and no re-parse is needed.
    if (masked == text) return value;
    auto parsed = common::parseJson(masked);
    if (parsed) return std::move(parsed).value();
    return json::value(json::string(masked));
}

}  // namespace velkarin::node_core
