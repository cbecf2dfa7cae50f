/*
 * Holds the pattern tables the trust rules check. firstReason walks a table in order and returns
 * the reason of the first pattern that matches, so row order decides which reason is shown. Path
 * tables match text with forward slashes, and most patterns are anchored at the start or after a
 * '/', so they apply in any folder. Separate single regexes cover system shortcut keys,
 * pay-or-send wording and restricted flags.
 */
#include "velkarin/protocol/trust_tables.hpp"

namespace velkarin::protocol {

namespace {

using common::Regex;
// Caseless matching is used, so "Settings.JSON" and ".ENV" hit the same rows as their lower-case
// forms.
constexpr common::RegexOptions kCaseless{.caseless = true};

TrustPattern caseless(std::string_view pattern, std::string_view reason) {
    return {Regex::trusted(pattern, kCaseless), reason};
}

// Our own sources are named with their exact case, as the repository spells them.
TrustPattern exact(std::string_view pattern, std::string_view reason) {
    return {Regex::trusted(pattern), reason};
}

}  // namespace

// Protected configuration paths: agent settings and hooks, CI workflows, key files and this
// program's own trust code. A write to any of them is a permanent floor.
const TrustTable PROTECTED_CONFIG_PATHS{
    caseless(R"((^|\/)\.claude\/(settings(\.local)?\.json|hooks\/|agents\/|skills\/|commands\/))",
             "Claude Code ayarı / kancası / skill’i"),
    caseless(R"((^|\/)\.mcp\.json$)", "MCP sunucu tanımı"),
    caseless(R"((^|\/)\.gemini\/(settings\.json|config\/))", "agy ayarı / kancası / MCP’si"),
    caseless(R"((^|\/)\.codex\/(config\.toml|hooks))", "Codex ayarı"),
    caseless(R"((^|\/)\.cursor\/(mcp\.json|rules\/|hooks))", "Cursor ayarı"),
    caseless(R"((^|\/)\.velkarin\/)", "velkarin repo yapılandırması"),
    caseless(R"((^|\/)\.github\/(workflows\/|CODEOWNERS$))", "CI / kod sahipliği (sert kısıt)"),
    caseless(R"((^|\/)SKILL\.md$)", "skill dosyası"),
    caseless(R"((^|\/)\.git\/hooks\/)", "git kancası"),
    caseless(R"((^|\/)\.husky\/)", "git kancası"),
    caseless(R"((^|\/)\.env(?!\.example$)(\.[\w-]+)?$)", "anahtar dosyası"),
    caseless(R"(\.(pem|key|p12|pfx)$|(^|\/)id_(rsa|ed25519|ecdsa)(\.pub)?$)", "anahtar dosyası"),
    // The device connection client (which holds the local gate) and the device action executor.
    exact(R"((^|/)libs/node_core/(connection|actions)/(device_client|device_actions)[^/]*$)",
          "velkarin onay / izin / cihaz kodu"),
    // Levels, the trust tables and gate, the command and browser floors, the refusal sanitizer,
    // and the device action definitions they classify.
    exact(R"((^|/)libs/protocol/(src|include/velkarin/protocol)/)"
          R"((levels\.|trust|command_|browser_|refusal|device_actions\.)[^/]*$)",
          "velkarin güven / cihaz / yetki kodu"),
    // The mapping from levels to each agent CLI's permission flags and home folder.
    exact(R"((^|/)libs/node_core/agents/cli_[^/]*$)",
          "velkarin CLI izin bayrakları"),
};

// Linter, formatter, type-checker and test-runner configuration files, matched by file name in any
// folder.
const TrustTable PROTECTED_LINTER_CONFIG_PATHS{
    caseless(R"((^|\/)\.eslintrc(?:\.[a-z0-9]+)?$)", "ESLint yapılandırması"),
    caseless(R"((^|\/)eslint\.config\.(?:js|cjs|mjs|ts|cts|mts)$)", "ESLint yapılandırması"),
    caseless(R"((^|\/)\.eslintignore$)", "ESLint yoksayma dosyası"),
    caseless(R"((^|\/)\.prettierrc(?:\.[a-z0-9]+)?$)", "Prettier yapılandırması"),
    caseless(R"((^|\/)prettier\.config\.(?:js|cjs|mjs|ts)$)", "Prettier yapılandırması"),
    caseless(R"((^|\/)\.prettierignore$)", "Prettier yoksayma dosyası"),
    caseless(R"((^|\/)biome\.jsonc?$)", "Biome yapılandırması"),
    caseless(R"((^|\/)tsconfig(?:\.[a-z0-9_-]+)?\.json$)", "TypeScript yapılandırması"),
    caseless(R"((^|\/)(?:vitest|jest)\.config\.[a-z0-9]+$)", "test koşucusu yapılandırması"),
    caseless(R"((^|\/)(?:\.?ruff\.toml|\.flake8|\.pylintrc|mypy\.ini|\.golangci\.ya?ml|\.rubocop\.yml)$)",
             "statik çözümleme yapılandırması"),
};

// Command-line patterns that make a command a floor. Deletion commands must stand at the start or
// after a blank, ';', '&', '|' or '(' so that words like "form" or "term" don't match.
const TrustTable FLOOR_PATTERNS{
    caseless(R"((^|[\s;&|(])(rm|rmdir|rd|del|erase|unlink|shred|srm)(\s|$))", "silme"),
    caseless(R"(\b(remove-item|ri|clear-content)\b)", "silme"),
    caseless(R"(\bfind\b[^;&|]*\s-delete\b)", "silme"),
    caseless(R"(\bgit\s+(clean|reset\s+--hard|push\s+[^;&|]*(--force|-f)\b|branch\s+-D))",
             "geri alınamaz git işlemi"),
    caseless(R"(\b(format|mkfs(\.\w+)?|diskpart|dd|fdisk|parted)\b)", "disk biçimlendirme"),
    caseless(R"(\b(sudo|su|doas|pkexec|runas)\b|-verb\s+runas)", "yönetici yetkisi"),
    caseless(R"(\b(shutdown|reboot|halt|poweroff|restart-computer|stop-computer)\b)",
             "kapatma / yeniden başlatma"),
    caseless(
        R"(\b(reg|regedit|netsh|bcdedit|systemctl|launchctl|sc\.exe|setx|ufw|iptables|nft|firewall-cmd|)"
        R"(icacls|takeown|chown|chmod|csrutil|spctl|set-executionpolicy|set-mppreference|set-itemproperty)\b)"
        R"(|\bdefaults\s+write\b)",
        "sistem / güvenlik ayarı"),
    // The escaped bar is the literal pipe from the download into an interpreter.
    caseless(R"(\b(curl|wget|iwr|irm|invoke-webrequest|invoke-restmethod)\b[^;&]*\|\s*)"
             R"((sh|bash|zsh|iex|invoke-expression|python3?|node|pwsh|powershell)\b)",
             "indirip çalıştırma"),
    caseless(R"(\b(iex|invoke-expression)\b)", "dinamik kod çalıştırma"),
};

// The whole trimmed key must match. "alt+f4" matches, while "alt+f4 x" does not.
const common::Regex SYSTEM_SHORTCUT_KEYS =
    Regex::trusted(R"(^(?:alt\+f4|ctrl\+alt\+del|win\+r|cmd\+q|super\+r)$)", kCaseless);

const common::Regex PAY_OR_SEND = Regex::trusted(
    R"((öde|ödeme|satın al|siparişi (tamamla|ver)|pay\b|buy\b|checkout|place order|gönder|send\b|paylaş|publish|)"
    R"(yayınla|sil\b|delete\b))",
    kCaseless);

// Matches flags that skip verification or permissions, and environment assignments whose names
// start with one of the listed prefixes.
const common::Regex RESTRICTED_FLAGS = Regex::trusted(
    R"((?:--no-verify\b|--dangerously-skip-permissions\b|\b(?:ECC|DIREDUZAZ|VELKARIN|RUZE)_[A-Z0-9_]+=\S*))",
    kCaseless);

// An empty table, or a subject that matches no row, gives no reason.
std::optional<std::string_view> firstReason(const TrustTable& table, std::string_view subject) {
    for (const auto& row : table) {
        if (row.regex.test(subject)) return row.reason;
    }
    return std::nullopt;
}

}  // namespace velkarin::protocol
