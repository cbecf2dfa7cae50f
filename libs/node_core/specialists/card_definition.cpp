/*
 * Checks a card's YAML front matter and fills a `CardDefinition` with every field that has the
 * right type, even when other rules are broken. `loadRoot` parses the text and rejects several
 * documents or repeated keys. `checkCardDefinition` then requires a root mapping with text keys
 * and reads each known field through `FieldReader`, which records issues into the shared list.
 * Plain scalars are classified by `kindOf` under the core-schema rules, and the keys that no read
 * asked for are reported last.
 */
#include "card_definition.hpp"
#include "velkarin/common/utf8.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <set>

#include "departments.hpp"
#include "uzman_texts.hpp"
#include "velkarin/common/regex.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node_core::detail {

namespace {

// Limits in code points, not bytes, because `text` counts them with `codePointCount`.
constexpr size_t kNameMaxChars = 120;
constexpr size_t kDescriptionMaxChars = 600;

// What a YAML value is under the YAML 1.2 core schema. yaml-cpp hands every scalar over as text,
// so plain scalars are resolved here: `name: 2024` is a number and `enabled: "true"` a string,
// as in any other YAML reader.
enum class YamlKind { Null, Boolean, Number, Text, Other };

// Only these six spellings count, so `yes` or `on` resolve as text, and `enabled: yes` is then
// reported as not a boolean.
bool isCoreBool(std::string_view s) {
    return s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE";
}

// For example, "0x1F", "-3.5e2" and ".inf" match, while "1.2.3" does not and stays text.
bool isCoreNumber(std::string_view s) {
    static const auto number = common::Regex::trusted(
        R"(^(?:[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+|[-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?)"
        R"(|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))$)");
    return number.test(s);
}

// yaml-cpp tags quoted scalars "!" and untagged plain scalars "?", so only "?" values go through
// the bool and number checks; `name: 2024` becomes Number and `name: "2024"` becomes Text.
YamlKind kindOf(const YAML::Node& node) {
    if (node.IsNull()) return YamlKind::Null;
    if (!node.IsScalar()) return YamlKind::Other;
    const std::string& tag = node.Tag();
    const std::string& value = node.Scalar();
    if (tag == "!" || tag == "tag:yaml.org,2002:str") return YamlKind::Text;
    if (tag == "tag:yaml.org,2002:bool") return isCoreBool(value) ? YamlKind::Boolean : YamlKind::Other;
    // Any other explicit tag, such as `!!int`, is not accepted as text or boolean.
    if (tag != "?") return YamlKind::Other;
    if (isCoreBool(value)) return YamlKind::Boolean;
    if (isCoreNumber(value)) return YamlKind::Number;
    return YamlKind::Text;
}

std::string issue(std::string_view path, std::string_view message) {
    return std::string(path) + ": " + std::string(message);
}

// Reads the root mapping's fields one by one, recording an issue for each rule broken, and at the
// end every key that no rule asked for.
class FieldReader {
  public:
    FieldReader(const YAML::Node& root, std::vector<std::string>& issues) : root_(root), issues_(issues) {}

    //! The field as text when it is text; nothing (with an issue when required or of another type)
    //! otherwise. Length rules add issues but keep the value.
    std::optional<std::string> text(std::string_view key, bool required, size_t minChars = 0,
                                    size_t maxChars = 0) {
        // `find` marks the key as asked even when it is absent, so an optional field that is left
        // out is never reported as unknown.
        const std::optional<YAML::Node> node = find(key);
        if (!node) {
            if (required) add(key, texts::kRequired);
            return std::nullopt;
        }
        if (kindOf(*node) != YamlKind::Text) {
            add(key, texts::kNotText);
            return std::nullopt;
        }
        // Invalid bytes are replaced before counting, so the length rules see the same text that
        // is returned.
        std::string value = common::toValidUtf8(node->Scalar());
        const size_t chars = common::codePointCount(value);
        // With the default `minChars` of 0 this check never fires; `name: ""` gives 0 < 1, adds an
        // issue, and still returns "".
        if (chars < minChars) add(key, common::fillText(texts::kTooShort, {{"n", std::to_string(minChars)}}));
        // A `maxChars` of 0 means there is no upper limit.
        if (maxChars > 0 && chars > maxChars)
            add(key, common::fillText(texts::kTooLong, {{"n", std::to_string(maxChars)}}));
        return value;
    }

    std::optional<bool> boolean(std::string_view key) {
        const std::optional<YAML::Node> node = find(key);
        if (!node) return std::nullopt;
        if (kindOf(*node) != YamlKind::Boolean) {
            add(key, texts::kNotBoolean);
            return std::nullopt;
        }
        // `front()` is safe here because a Boolean kind implies one of the six non-empty
        // spellings, and only the true ones start with t or T.
        const char first = node->Scalar().front();
        return first == 't' || first == 'T';
    }

    void add(std::string_view path, std::string_view message) { issues_.push_back(issue(path, message)); }

    // Must run after every field read, because `asked_` is filled only by `find`; the unknown keys
    // are joined in mapping order into a single root issue.
    void reportUnknownKeys() {
        std::string unknown;
        for (const auto& entry : root_) {
            const std::string key = entry.first.Scalar();
            if (asked_.count(key)) continue;
            if (!unknown.empty()) unknown += ", ";
            unknown += "\"" + common::toValidUtf8(key) + "\"";
        }
        if (!unknown.empty()) add(texts::kRootPath, std::string(texts::kUnknownKeys) + unknown);
    }

  private:
    std::optional<YAML::Node> find(std::string_view key) {
        asked_.emplace(key);
        for (const auto& entry : root_) {
            // The first match is the only one, because `loadRoot` has already rejected repeated
            // keys.
            if (entry.first.Scalar() == key) return entry.second;
        }
        return std::nullopt;
    }

    const YAML::Node& root_;
    std::vector<std::string>& issues_;
    std::set<std::string, std::less<>> asked_;
};

// Converts yaml-cpp's zero-based mark to card-file lines: with `firstLine` 2 and `mark.line` 3 the
// line is 5, and the column is made one-based.
std::string yamlLocation(const YAML::Mark& mark, int firstLine) {
    if (mark.is_null()) return {};
    return common::fillText(texts::kYamlLocation, {{"line", std::to_string(firstLine + mark.line)},
                                                   {"column", std::to_string(mark.column + 1)}});
}

// Loads the YAML and checks that it is one document whose root mapping has text keys, each once.
// YAML itself forbids repeated keys; yaml-cpp does not check it, and which value won would be a guess.
std::optional<std::string> loadRoot(std::string_view yaml, int firstLine, YAML::Node& root) {
    std::vector<YAML::Node> documents;
    try {
        // Every document is loaded, so a second document is detected instead of being ignored.
        documents = YAML::LoadAll(std::string(yaml));
    } catch (const YAML::Exception& e) {
        return e.msg + yamlLocation(e.mark, firstLine);
    }
    if (documents.size() > 1) return std::string(texts::kYamlSeveralDocuments);
    // Empty text gives no documents and leaves `root` null; this returns no fault, and the caller
    // then reports the root as not a mapping.
    if (documents.empty()) return std::nullopt;
    root = documents.front();
    // A root that is not a mapping is left to the caller, which gives it its own issue instead of
    // a YAML fault.
    if (!root.IsMap()) return std::nullopt;
    std::set<std::string> seen;
    for (const auto& entry : root) {
        // Non-scalar keys are skipped here; `checkCardDefinition` refuses them afterwards.
        if (!entry.first.IsScalar()) continue;
        if (!seen.insert(entry.first.Scalar()).second) {
            return common::fillText(texts::kYamlDuplicateKey,
                                    {{"key", common::toValidUtf8(entry.first.Scalar())}}) +
                   yamlLocation(entry.first.Mark(), firstLine);
        }
    }
    return std::nullopt;
}

}  // namespace

CardDefinitionCheck checkCardDefinition(std::string_view yaml, int firstLine) {
    CardDefinitionCheck out;
    YAML::Node root;
    // A YAML fault returns at once with a single issue, and `yamlFault` tells `parseCardFile` not
    // to run its file-place checks.
    if (auto fault = loadRoot(yaml, firstLine, root)) {
        out.yamlFault = true;
        out.issues.push_back(std::string(texts::kYamlUnreadable) + *fault);
        return out;
    }
    if (!root.IsMap()) {
        out.issues.push_back(issue(texts::kRootPath, texts::kRootNotMapping));
        return out;
    }
    for (const auto& entry : root) {
        // A mapping or null key (for example `~: x`) stops the check before any field is read,
        // since `FieldReader` compares keys as text.
        if (!entry.first.IsScalar() || entry.first.IsNull()) {
            out.issues.push_back(issue(texts::kRootPath, texts::kKeyNotText));
            return out;
        }
    }

    CardDefinition& d = out.definition;
    FieldReader fields(root, out.issues);
    // The id is kept even when it fails the pattern, and `idIsText` lets `parseCardFile` still
    // compare it with the file name.
    if (auto id = fields.text("id", true)) {
        if (!isCardId(*id)) fields.add("id", texts::kBadCardId);
        d.id = std::move(*id);
        out.idIsText = true;
    }
    if (auto name = fields.text("name", true, 1, kNameMaxChars)) d.name = std::move(*name);
    d.original = fields.text("original", false, 1, kNameMaxChars);
    if (auto department = fields.text("department", true)) {
        if (!findDepartment(*department)) {
            fields.add("department", common::fillText(texts::kUnknownDepartment, {{"value", *department}}));
        }
        d.department = std::move(*department);
        out.departmentIsText = true;
    }
    if (auto description = fields.text("description", false, 0, kDescriptionMaxChars)) {
        d.description = std::move(*description);
    }
    if (auto source = fields.text("source", true)) {
        if (std::find(CARD_SOURCES.begin(), CARD_SOURCES.end(), *source) == CARD_SOURCES.end()) {
            fields.add("source", texts::kBadSource);
        }
        d.source = std::move(*source);
    }
    d.upstream = fields.text("upstream", false);
    d.previousName = fields.text("previous_name", false);
    if (auto enabled = fields.boolean("enabled")) d.enabled = *enabled;
    // When `source` is missing, `d.source` stays empty, so this rule fires only for the first
    // listed source; an empty `upstream` counts as missing.
    if (d.source == CARD_SOURCES[0] && (!d.upstream || d.upstream->empty())) {
        fields.add("upstream", texts::kUpstreamRequired);
    }
    fields.reportUnknownKeys();
    return out;
}

}  // namespace velkarin::node_core::detail
