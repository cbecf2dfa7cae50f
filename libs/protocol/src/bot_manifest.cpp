/*
 * Builds the validation schemas for a bot manifest, a bot run request and the events a bot run
 * streams back, out of the schema combinators. Refinements run on a value that has passed its type
 * check, and each returns an error message or nothing; some rewrite the value in place, such as
 * normalising a site or dropping repeated sites. The manifest, run and event schemas are built
 * once in function-local statics and returned as copies. validateBotRun and validateBotEvent apply
 * them to a moved-in value.
 */
#include "velkarin/protocol/bot_manifest.hpp"

#include <set>

#include "message_variants.hpp"
#include "velkarin/common/regex.hpp"
#include "velkarin/protocol/cron.hpp"
#include "velkarin/protocol/forms.hpp"
#include "velkarin/protocol/sites.hpp"
#include "wire_texts.hpp"

namespace velkarin::protocol {

namespace {

// Values of `member` (or the items themselves when empty) must not repeat.
Refinement distinct(std::string_view member, std::string_view message) {
    // The member and message are copied into owned strings because the returned refinement
    // outlives the string_view arguments. The set holds views into the array's own strings, which
    // stay valid because the loop never modifies the array. For example, fields ["a","b","a"] fail
    // on the third insert and return the message. With a member name, item.at throws when an item
    // lacks that member.
    return [member = std::string(member),
            message = std::string(message)](json::value& v) -> std::optional<std::string> {
        std::set<std::string_view> seen;
        for (const auto& item : v.get_array()) {
            const json::value& key = member.empty() ? item : item.at(member);
            if (!seen.insert(key.get_string()).second) return message;
        }
        return std::nullopt;
    };
}

// On success, the string is replaced by normalizeBotSite's result in the value's own storage. On
// failure, the Result's message becomes the problem and v is left as it was.
std::optional<std::string> normaliseSite(json::value& v) {
    auto site = normalizeBotSite(v.get_string());
    if (!site) return site.message();
    v = json::string(*site, v.storage());
    return std::nullopt;
}

// Keeps the first occurrence of each site in its original order, so ["a","b","a"] becomes
// ["a","b"]. The seen set holds copies rather than views because each kept string is moved out of
// the old array. This refinement never reports a problem.
std::optional<std::string> dropRepeatedSites(json::value& v) {
    json::array& sites = v.get_array();
    json::array unique(sites.storage());
    std::set<std::string> seen;
    for (auto& s : sites) {
        if (seen.insert(std::string(s.get_string())).second) unique.push_back(std::move(s));
    }
    sites = std::move(unique);
    return std::nullopt;
}

// The member must be an object whose "type" is "object". passthrough keeps its other members, and
// an absent member becomes {"type":"object"}.
Schema schemaObjectForm() {
    json::object objectType;
    objectType["type"] = "object";
    return object({{"type", oneOf({"object"})}}).passthrough().withDefault(objectType);
}

// A credential name is a lowercase letter followed by up to 31 of [a-z0-9_-]. It has 1 to 10 field
// names, and no field name may repeat.
Schema credentialSchema() {
    return object({
        {"name", text().pattern("[a-z][a-z0-9_-]{0,31}")},
        {"fields", arrayOf(text().pattern("[a-z][a-z0-9_]{0,31}"))
                       .min(1)
                       .max(10)
                       .refine(distinct("", texts::kCredentialFieldRepeated))},
    });
}

// Whether the JSON text of `v` is longer than `limit` bytes; stops serialising once it is.
bool jsonLongerThan(const json::value& v, size_t limit) {
    // Serialises in 4096-byte chunks and stops as soon as the running total passes the limit. A
    // huge value therefore costs at most about limit plus one chunk of work. For example, with a
    // limit of 10, a 25-byte JSON text returns true after the first read.
    json::serializer sr;
    sr.reset(&v);
    char buf[4096];
    size_t total = 0;
    while (!sr.done()) {
        total += sr.read(buf, sizeof buf).size();
        if (total > limit) return true;
    }
    return false;
}

}  // namespace

// \A and \z anchor the whole text. Numeric parts may not have leading zeros: "1.2.3-beta.1+build"
// passes, but "01.2.3" fails because "0" must be followed by a dot.
bool isSemver(std::string_view version) {
    static const auto re = common::Regex::trusted(
        R"(\A(?:0|[1-9]\d*)\.(?:0|[1-9]\d*)\.(?:0|[1-9]\d*))"
        R"((?:-(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*)?)"
        R"((?:\+[0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*)?\z)");
    return re.test(version);
}

// The name is lowercase words joined by single hyphens, at most 64 characters. The version must be
// semver. An absent schedule defaults to null, and a present one must pass checkCronExpression.
Schema botManifestSchema() {
    static const Schema schema = object({
        {"name", text().min(1).max(64).pattern("[a-z0-9]+(?:-[a-z0-9]+)*", std::string(texts::kBotName))},
        {"description", text().max(500).withDefault("")},
        {"version", text().max(64).refine([](json::value& v) -> std::optional<std::string> {
             if (!isSemver(v.get_string())) return std::string(texts::kSemver);
             return std::nullopt;
         })},
        {"inputs", schemaObjectForm()},
        {"outputs", schemaObjectForm()},
        {"sites", arrayOf(text().max(300).refine(normaliseSite))
                      .max(static_cast<double>(BOT_MAX_SITES))
                      .refine(dropRepeatedSites)
                      .withDefault(json::array())},
        {"credentials", arrayOf(credentialSchema())
                            .max(20)
                            .refine(distinct("name", texts::kCredentialNameRepeated))
                            .withDefault(json::array())},
        {"sideEffects", boolean().withDefault(false)},
        {"timeoutSec", integer().min(5).max(900).withDefault(120)},
        {"headless", boolean().withDefault(true)},
        {"schedule", text()
                         .max(100)
                         .refine([](json::value& v) -> std::optional<std::string> {
                             if (!checkCronExpression(v.get_string()))
                                 return std::string(texts::kInvalidCron);
                             return std::nullopt;
                         })
                         .nullable()
                         .withDefault(nullptr)},
    });
    return schema;
}

// Unlike the manifest's own timeoutSec, which defaults to 120, timeoutSec here has no default and
// must be given (5 to 900). secrets maps a credential name to field values of at most 4096
// characters each.
Schema botRunSchema() {
    static const Schema schema = object({
        {"t", oneOf({"bot_run"}).optional()},
        {"runId", runIdForm()},
        {"botId", text().min(1).max(64)},
        {"manifest", botManifestSchema()},
        {"files", mapOf(text(), text())},
        {"input", mapOf(text(), anyJson()).withDefault(json::object())},
        {"secrets", mapOf(text(), mapOf(text(), text().max(4096))).withDefault(json::object())},
        {"timeoutSec", integer().min(5).max(900)},
    });
    return schema;
}

std::vector<Variant> botEventVariants() {
    return {
        {"log", object({{"level", oneOf({"info", "warn", "error"}).withDefault("info")},
                        {"text", text().max(static_cast<double>(BOT_LOG_LINE_MAX))}})},
        {"artifact", object({{"name", text().pattern("[A-Za-z0-9][A-Za-z0-9._-]{0,127}")},
                             {"mime", text().max(100).withDefault("application/octet-stream")},
                             {"size", integer().min(0).max(static_cast<double>(BOT_ARTIFACT_MAX_BYTES))},
                             {"data", base64Form(static_cast<double>(BOT_ARTIFACT_MAX_BASE64))}})},
        {"result",
         object({{"output",
                  anyJson().withDefault(nullptr).refine([](json::value& v) -> std::optional<std::string> {
                      if (jsonLongerThan(v, BOT_OUTPUT_MAX_BYTES)) {
                          // The limit in the message is in whole KiB, by integer division.
                          return texts::botOutputTooLarge(BOT_OUTPUT_MAX_BYTES / 1024);
                      }
                      return std::nullopt;
                  })}})},
        {"error", object({{"message", text().max(4000)}})},
        {"exit", object({{"status", oneOf({"ok", "failed", "timeout", "cancelled"})},
                         {"durationMs", integer().min(0)}})},
    };
}

Schema botEventSchema() {
    // Events are told apart by their "type" member, one variant per type listed above.
    static const Schema schema = unionOn("type", botEventVariants());
    return schema;
}

Checked validateBotRun(json::value message) {
    return botRunSchema().validate(std::move(message));
}

Checked validateBotEvent(json::value event) {
    return botEventSchema().validate(std::move(event));
}

}  // namespace velkarin::protocol
