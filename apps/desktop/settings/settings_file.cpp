/*
 * Reads and writes the desktop settings file and the node's settings file, and moves the device
 * token between the settings file and a token vault. Parsing accepts only a JSON object with no
 * repeated top-level key, and its members must have the expected type or be null; anything else
 * yields no settings. The desktop file is written with a fixed key order and never includes the
 * token, while the node file carries the token and uses camelCase keys. Loading moves a token
 * still found in an old file into the vault and then rewrites the file without it; saving stores
 * the token in the vault before writing the file.
 */
#include "settings/settings_file.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <limits>
#include <set>

#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::desktop {

namespace fs = std::filesystem;
namespace json = common::json;

namespace {

// Finds a key repeated at the top level of a JSON object, which the DOM parser would silently
// collapse into one member. Only the top level matters: a known key never holds an object.
struct DuplicateKeyFinder {
    // `basic_parser` reads these limits from the handler; the largest size_t leaves each size
    // unlimited.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    // Counts arrays as well as objects, so depth 1 means the outermost object's own keys.
    int depth = 0;
    std::string key;
    std::set<std::string> seen;
    bool duplicate = false;

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_array_begin(json::error_code&) { return ++depth, true; }
    bool on_array_end(std::size_t, json::error_code&) { return --depth, true; }
    bool on_object_begin(json::error_code&) { return ++depth, true; }
    bool on_object_end(std::size_t, json::error_code&) { return --depth, true; }
    bool on_string_part(json::string_view, std::size_t, json::error_code&) { return true; }
    bool on_string(json::string_view, std::size_t, json::error_code&) { return true; }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        if (depth == 1) key.append(s.data(), s.size());
        return true;
    }
    // Unlike a stopping parse, the repeat is only flagged and the parse runs on to the end.
    bool on_key(json::string_view s, std::size_t, json::error_code&) {
        if (depth != 1) return true;
        key.append(s.data(), s.size());
        if (!seen.insert(std::move(key)).second) duplicate = true;
        key.clear();
        return true;
    }
    bool on_number_part(json::string_view, json::error_code&) { return true; }
    bool on_int64(int64_t, json::string_view, json::error_code&) { return true; }
    bool on_uint64(uint64_t, json::string_view, json::error_code&) { return true; }
    bool on_double(double, json::string_view, json::error_code&) { return true; }
    bool on_bool(bool, json::error_code&) { return true; }
    bool on_null(json::error_code&) { return true; }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }
};

// A parse error gives false, so only well-formed text can be reported as repeating a key.
bool repeats_a_key(std::string_view text) {
    json::basic_parser<DuplicateKeyFinder> parser{json::parse_options{}};
    json::error_code ec;
    parser.write_some(false, text.data(), text.size(), ec);
    return !ec && parser.handler().duplicate;
}

// Each reader takes the member when it is absent, null or of its type; false means a wrong type.
bool read_text(const json::object& obj, std::string_view key, std::optional<std::string>& out) {
    const auto* v = obj.if_contains(key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = std::string(v->get_string());
    return true;
}

bool read_flag(const json::object& obj, std::string_view key, std::optional<bool>& out) {
    const auto* v = obj.if_contains(key);
    if (!v || v->is_null()) return true;
    if (!v->is_bool()) return false;
    out = v->get_bool();
    return true;
}

// Boost.JSON keeps a non-negative integer as int64 when it fits, so the int64 branch covers
// ordinary values such as 5. A value of 4294967296 or -1 fails, as does any double.
bool read_u32(const json::object& obj, std::string_view key, std::optional<uint32_t>& out) {
    const auto* v = obj.if_contains(key);
    if (!v || v->is_null()) return true;
    constexpr auto kMax = std::numeric_limits<uint32_t>::max();
    if (v->is_uint64() && v->get_uint64() <= kMax) {
        out = static_cast<uint32_t>(v->get_uint64());
        return true;
    }
    if (v->is_int64() && v->get_int64() >= 0 && static_cast<uint64_t>(v->get_int64()) <= kMax) {
        out = static_cast<uint32_t>(v->get_int64());
        return true;
    }
    return false;
}

json::value text_or_null(const std::optional<std::string>& v) {
    return v ? json::value(*v) : json::value(nullptr);
}

json::value flag_or_null(const std::optional<bool>& v) {
    return v ? json::value(*v) : json::value(nullptr);
}

}  // namespace

// Absent, empty, or only spaces, tabs and line breaks all count as blank.
bool has_non_blank(const std::optional<std::string>& text) {
    return text && text->find_first_not_of(" \t\n\r\f\v") != std::string::npos;
}

// Directories created for the file get 0700; the file mode comes from the caller, 0644 for the
// desktop file and 0600 for the node file.
common::AtomicWriteOptions settings_file_options(mode_t mode) {
    common::AtomicWriteOptions options;
    options.mode = mode;
    options.dirMode = 0700;
    return options;
}

// A bare file name has an empty parent, which becomes "." so the vault still gets a directory.
fs::path settings_dir_of(const fs::path& path) {
    fs::path dir = path.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

std::optional<AppConfig> parse_desktop_settings(std::string_view text) {
    auto parsed = common::parseJson(text);
    // Bad JSON, a non-object, or a repeated top-level key all give no settings; unknown keys are
    // ignored.
    if (!parsed || !parsed->is_object() || repeats_a_key(text)) return std::nullopt;
    const auto& obj = parsed->get_object();
    AppConfig c;
    // The chain stops at the first wrongly typed member, and any failure discards the whole
    // record.
    const bool ok = read_text(obj, "panel_url", c.panel_url) && read_text(obj, "device_id", c.device_id) &&
                    read_text(obj, "token", c.token) &&
                    read_flag(obj, "token_in_keyring", c.token_in_keyring) &&
                    read_flag(obj, "open_at_login", c.open_at_login) &&
                    read_flag(obj, "allow_terminal", c.allow_terminal) &&
                    read_text(obj, "work_root", c.work_root) && read_u32(obj, "max_turns", c.max_turns);
    if (!ok) return std::nullopt;
    return c;
}

std::string desktop_settings_text(const AppConfig& c) {
    // The token is not listed, so it is never written here. Each absent field is written as null,
    // in this fixed order.
    const std::pair<const char*, json::value> members[] = {
        {"panel_url", text_or_null(c.panel_url)},
        {"device_id", text_or_null(c.device_id)},
        {"token_in_keyring", flag_or_null(c.token_in_keyring)},
        {"open_at_login", flag_or_null(c.open_at_login)},
        {"allow_terminal", flag_or_null(c.allow_terminal)},
        {"work_root", text_or_null(c.work_root)},
        {"max_turns", c.max_turns ? json::value(*c.max_turns) : json::value(nullptr)},
    };
    // Example: every field empty gives "{", then lines such as "  \"panel_url\": null," with
    // two-space indent, and a closing "}" on its own line.
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : members) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        common::appendJsonString(out, key);
        out += ": ";
        out += common::stringifyJson(value);
    }
    out += "\n}";
    return out;
}

std::string node_settings_text(const AppConfig& c) {
    // Inserted in sorted order: the object keeps insertion order when written.
    json::object obj;
    // Missing texts become "" and a missing flag false, except workRoot and maxTurns, which stay
    // null.
    obj["allowTerminal"] = c.allow_terminal.value_or(false);
    obj["deviceId"] = c.device_id.value_or("");
    obj["maxTurns"] = c.max_turns ? json::value(*c.max_turns) : json::value(nullptr);
    obj["panelUrl"] = c.panel_url.value_or("");
    obj["token"] = c.token.value_or("");
    obj["workRoot"] = text_or_null(c.work_root);
    return common::stringifyJson(obj);
}

AppConfig load_config(const fs::path& path, const TokenVault& vault) {
    // A missing or unreadable file, or contents that fail to parse, leave every field empty
    // without an error.
    auto text = common::readWholeFile(path);
    AppConfig config;
    if (text) {
        if (auto parsed = parse_desktop_settings(*text)) config = std::move(*parsed);
    }
    if (has_non_blank(config.token)) {
        // A file from before the token store: move the token out of it once. If the store
        // refuses, the file keeps it and the move is tried again at the next start.
        if (vault.store_token(settings_dir_of(path), *config.token)) {
            config.token_in_keyring = true;
            (void)write_config_json(path, config);
        }
        // The token read from the file stays in memory for this run.
        return config;
    }
    // When the flag is set and the file holds no token, the vault is asked for it.
    if (config.token_in_keyring.value_or(false)) config.token = vault.read_token(settings_dir_of(path));
    return config;
}

common::Status save_config(const fs::path& path, const AppConfig& config, const TokenVault& vault) {
    AppConfig copy = config;
    // With no token, the file is written as is; the token field would be left out anyway.
    if (!has_non_blank(copy.token)) return write_config_json(path, copy);
    // When the vault refuses, nothing is written and its error is returned, so the file never
    // claims a stored token that is missing.
    if (auto stored = vault.store_token(settings_dir_of(path), *copy.token); !stored) return stored;
    copy.token_in_keyring = true;
    return write_config_json(path, copy);
}

common::Status write_config_json(const fs::path& path, const AppConfig& config) {
    // Atomic replacement means a crash leaves either the old file or the new one.
    return common::atomicWriteFile(path, desktop_settings_text(config), settings_file_options(0644));
}

common::Status write_node_config(const fs::path& path, const AppConfig& config) {
    // Mode 0600, since this file carries the token.
    return common::atomicWriteFile(path, node_settings_text(config), settings_file_options(0600));
}

}  // namespace velkarin::desktop
