#include "velkarin/protocol/trust_paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velkarin::protocol {
namespace {

struct PathCase {
    std::string path;
    std::optional<std::string> reason;
};

std::ostream& operator<<(std::ostream& os, const PathCase& c) {
    return os << "path \"" << c.path << '"';
}

constexpr const char* kClaude = "Claude Code ayarı / kancası / skill’i";
constexpr const char* kKeyFile = "anahtar dosyası";
constexpr const char* kGitHook = "git kancası";
constexpr const char* kOwnApproval = "velkarin onay / izin / cihaz kodu";
constexpr const char* kOwnTrust = "velkarin güven / cihaz / yetki kodu";
constexpr const char* kOwnCliFlags = "velkarin CLI izin bayrakları";

class ProtectedConfig : public ::testing::TestWithParam<PathCase> {};

TEST_P(ProtectedConfig, Reason) {
    const auto reason = protectedConfigReason(GetParam().path);
    EXPECT_EQ(reason ? std::optional<std::string>(std::string(*reason)) : std::nullopt, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    AgentAndEditorSettings, ProtectedConfig,
    ::testing::Values(
        PathCase{".claude/settings.json", kClaude},
        PathCase{"/home/u/proj/.claude/settings.local.json", kClaude},
        PathCase{".claude/hooks/pre.sh", kClaude}, PathCase{"a/.claude/agents/x.md", kClaude},
        PathCase{".claude/skills/s/SKILL.md", kClaude}, PathCase{".claude/commands/go.md", kClaude},
        PathCase{".claude/notes.md", std::nullopt}, PathCase{"x.claude/settings.json", std::nullopt},
        PathCase{".CLAUDE/Settings.JSON", kClaude}, PathCase{".mcp.json", "MCP sunucu tanımı"},
        PathCase{"sub/.mcp.json", "MCP sunucu tanımı"}, PathCase{".mcp.json.bak", std::nullopt},
        PathCase{".gemini/settings.json", "agy ayarı / kancası / MCP’si"},
        PathCase{".gemini/config/mcp.json", "agy ayarı / kancası / MCP’si"},
        PathCase{".gemini/cache.json", std::nullopt}, PathCase{".codex/config.toml", "Codex ayarı"},
        PathCase{".codex/hooks.json", "Codex ayarı"}, PathCase{".cursor/mcp.json", "Cursor ayarı"},
        PathCase{".cursor/rules/a.mdc", "Cursor ayarı"}, PathCase{".cursor/hooks.json", "Cursor ayarı"},
        PathCase{".velkarin/recipe.json", "velkarin repo yapılandırması"},
        PathCase{".Velkarin/x", "velkarin repo yapılandırması"}));

INSTANTIATE_TEST_SUITE_P(
    CiHooksAndKeys, ProtectedConfig,
    ::testing::Values(
        PathCase{".github/workflows/ci.yml", "CI / kod sahipliği (sert kısıt)"},
        PathCase{".github/CODEOWNERS", "CI / kod sahipliği (sert kısıt)"},
        PathCase{".github/codeowners", "CI / kod sahipliği (sert kısıt)"},
        PathCase{".github/CODEOWNERS.bak", std::nullopt}, PathCase{".github/dependabot.yml", std::nullopt},
        PathCase{"docs/SKILL.md", "skill dosyası"}, PathCase{"skill.md", "skill dosyası"},
        PathCase{"SKILL.md.bak", std::nullopt}, PathCase{"MYSKILL.md", std::nullopt},
        PathCase{".git/hooks/pre-commit", kGitHook}, PathCase{".git/config", std::nullopt},
        PathCase{".husky/pre-commit", kGitHook}, PathCase{".env", kKeyFile}, PathCase{".env.local", kKeyFile},
        PathCase{"app/.ENV.production", kKeyFile}, PathCase{".env.example", std::nullopt},
        PathCase{"app/.env.example", std::nullopt}, PathCase{".env.sample", kKeyFile},
        PathCase{".env.example.local", std::nullopt}, PathCase{".environment", std::nullopt},
        PathCase{"my.env", std::nullopt}, PathCase{"cert.pem", kKeyFile}, PathCase{"server.KEY", kKeyFile},
        PathCase{"a.p12", kKeyFile}, PathCase{"b.pfx", kKeyFile}, PathCase{"~/.ssh/id_rsa", kKeyFile},
        PathCase{"id_ed25519.pub", kKeyFile}, PathCase{"id_ecdsa", kKeyFile},
        PathCase{"id_rsa_backup", std::nullopt}, PathCase{"keys.txt", std::nullopt},
        PathCase{"src/main.cpp", std::nullopt}, PathCase{"", std::nullopt}));

// This system's own approval and trust sources, when its repository is a project on the device.
// They are matched with their exact case.
INSTANTIATE_TEST_SUITE_P(
    OwnSources, ProtectedConfig,
    ::testing::Values(PathCase{"libs/node_core/connection/device_client.cpp", kOwnApproval},
                      PathCase{"/home/u/velkarin/libs/node_core/actions/device_actions_exec.cpp",
                               kOwnApproval},
                      PathCase{"libs/node_core/connection/device_client_texts.hpp", kOwnApproval},
                      PathCase{"LIBS/node_core/connection/device_client.cpp", std::nullopt},
                      PathCase{"libs/node_core/connection/Device_Client.cpp", std::nullopt},
                      PathCase{"libs/node_core/connection/pairing.cpp", std::nullopt},
                      PathCase{"libs/protocol/src/trust_gate.cpp", kOwnTrust},
                      PathCase{"libs/protocol/src/trust_tables.cpp", kOwnTrust},
                      PathCase{"libs/protocol/include/velkarin/protocol/levels.hpp", kOwnTrust},
                      PathCase{"libs/protocol/src/command_classify.cpp", kOwnTrust},
                      PathCase{"libs/protocol/src/browser_floor.cpp", kOwnTrust},
                      PathCase{"libs/protocol/src/refusal_sanitizer.cpp", kOwnTrust},
                      PathCase{"libs/protocol/src/device_actions.cpp", kOwnTrust},
                      PathCase{"libs/protocol/src/schema.cpp", std::nullopt},
                      PathCase{"libs/protocol/src/levelsx.cpp", std::nullopt},
                      PathCase{"tests/protocol/trust_gate_test.cpp", std::nullopt},
                      PathCase{"libs/node_core/agents/cli_permissions.cpp", kOwnCliFlags},
                      PathCase{"libs/node_core/agents/cli_prepare.hpp", kOwnCliFlags},
                      PathCase{"libs/node_core/agents/CLI_permissions.cpp", std::nullopt}));

// Paths as agents write them: quoted, padded, with Windows separators.
INSTANTIATE_TEST_SUITE_P(
    Normalization, ProtectedConfig,
    ::testing::Values(PathCase{"  \"C:\\Users\\me\\repo\\.claude\\settings.json\"  ", kClaude},
                      PathCase{"'.env'", kKeyFile}, PathCase{"\t.env\n", kKeyFile},
                      PathCase{".\\.github\\workflows\\x.yml", "CI / kod sahipliği (sert kısıt)"},
                      PathCase{"repo\\libs\\protocol\\src\\trust_gate.cpp", kOwnTrust},
                      PathCase{"\".mcp.json'", "MCP sunucu tanımı"},
                      // Only one quote is taken from each end.
                      PathCase{"''.env''", std::nullopt}, PathCase{"\"", std::nullopt}));

// The path a text names is protected as much as the text itself.
INSTANTIATE_TEST_SUITE_P(NamedThroughSegments, ProtectedConfig,
                         ::testing::Values(PathCase{"x/.claude//settings.json", kClaude},
                                           PathCase{".claude/./settings.json", kClaude},
                                           PathCase{".git//hooks/pre-commit", kGitHook},
                                           PathCase{"~/a/.claude/x/../settings.json", kClaude},
                                           PathCase{".github//workflows/ci.yml",
                                                    "CI / kod sahipliği (sert kısıt)"},
                                           PathCase{"x\\.claude\\\\settings.json", kClaude},
                                           PathCase{"libs//protocol/./src/trust_gate.cpp", kOwnTrust},
                                           PathCase{".claude/../notes.md", std::nullopt},
                                           PathCase{"docs/./guide.md", std::nullopt},
                                           PathCase{".claude/hooks/../notes.md", kClaude}));

TEST(NormalizeTrustPath, StepsInOrder) {
    EXPECT_EQ(normalizeTrustPath("  'a\\b\\c'  "), "a/b/c");
    EXPECT_EQ(normalizeTrustPath("\"x\""), "x");
    EXPECT_EQ(normalizeTrustPath("' padded '"), " padded ");
    EXPECT_EQ(normalizeTrustPath("\\\\server\\share"), "//server/share");
    EXPECT_EQ(normalizeTrustPath("'"), "");
}

class ProtectedLinterConfig : public ::testing::TestWithParam<PathCase> {};

TEST_P(ProtectedLinterConfig, Reason) {
    const auto reason = protectedLinterConfigReason(GetParam().path);
    EXPECT_EQ(reason ? std::optional<std::string>(std::string(*reason)) : std::nullopt, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ProtectedLinterConfig,
    ::testing::Values(
        PathCase{".eslintrc", "ESLint yapılandırması"},
        PathCase{"web/.eslintrc.json", "ESLint yapılandırması"},
        PathCase{".eslintrc.CJS", "ESLint yapılandırması"}, PathCase{".eslintrc.a.b", std::nullopt},
        PathCase{"eslint.config.mjs", "ESLint yapılandırması"},
        PathCase{"eslint.config.mts", "ESLint yapılandırması"}, PathCase{"eslint.config.json", std::nullopt},
        PathCase{".eslintignore", "ESLint yoksayma dosyası"},
        PathCase{".prettierrc", "Prettier yapılandırması"},
        PathCase{".prettierrc.yaml", "Prettier yapılandırması"},
        PathCase{"prettier.config.ts", "Prettier yapılandırması"},
        PathCase{"prettier.config.mts", std::nullopt},
        PathCase{".prettierignore", "Prettier yoksayma dosyası"},
        PathCase{"biome.json", "Biome yapılandırması"}, PathCase{"biome.jsonc", "Biome yapılandırması"},
        PathCase{"tsconfig.json", "TypeScript yapılandırması"},
        PathCase{"packages/a/tsconfig.build.json", "TypeScript yapılandırması"},
        PathCase{"tsconfig.app_v2-x.json", "TypeScript yapılandırması"},
        PathCase{"mytsconfig.json", std::nullopt},
        PathCase{"vitest.config.ts", "test koşucusu yapılandırması"},
        PathCase{"JEST.CONFIG.JS", "test koşucusu yapılandırması"},
        PathCase{"ruff.toml", "statik çözümleme yapılandırması"},
        PathCase{".ruff.toml", "statik çözümleme yapılandırması"},
        PathCase{".flake8", "statik çözümleme yapılandırması"},
        PathCase{".pylintrc", "statik çözümleme yapılandırması"},
        PathCase{"mypy.ini", "statik çözümleme yapılandırması"},
        PathCase{".golangci.yml", "statik çözümleme yapılandırması"},
        PathCase{".golangci.yaml", "statik çözümleme yapılandırması"},
        PathCase{".rubocop.yml", "statik çözümleme yapılandırması"}, PathCase{".rubocop.yaml", std::nullopt},
        PathCase{"package.json", std::nullopt},
        PathCase{" 'C:\\repo\\web\\.eslintrc.js' ", "ESLint yapılandırması"},
        // Agent and key files are the other table's.
        PathCase{".env", std::nullopt}, PathCase{".claude/settings.json", std::nullopt}));

}  // namespace
}  // namespace velkarin::protocol
