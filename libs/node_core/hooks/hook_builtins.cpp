// The built-in rules and the domain rule packs. Names, messages and descriptions are shown to agents
// and panel users verbatim; this file is where they are reviewed.
#include "hook_builtins.hpp"

#include <algorithm>

namespace velkarin::node_core {

namespace {

using E = HookEvent;
using F = HookField;
using O = HookOperator;
using A = HookAction;
using P = HookProfile;

HookRule builtin(std::string_view id, std::string_view name, std::string_view description, HookEvent event,
                 HookAction action, HookProfile minProfile, std::vector<HookCondition> conditions,
                 std::string_view message) {
    HookRule rule;
    rule.id = id;
    rule.name = name;
    if (!description.empty()) rule.description = std::string(description);
    rule.event = event;
    rule.action = action;
    rule.minProfile = minProfile;
    rule.conditions = std::move(conditions);
    rule.message = message;
    rule.source = HookSource::Builtin;
    return rule;
}

// Keys with their provider prefix: Anthropic API keys, GitHub personal access tokens, AWS access
// key ids.
constexpr std::string_view kSecretPattern =
    R"((?:sk-ant-[A-Za-z0-9_-]{20,}|ghp_[A-Za-z0-9]{20,}|AKIA[A-Z0-9]{16}))";

// Adds `rule` to `rules`, replacing a rule of the same id in its place.
void upsert(std::vector<HookRule>& rules, HookRule rule) {
    auto it = std::find_if(rules.begin(), rules.end(), [&](const HookRule& r) { return r.id == rule.id; });
    if (it == rules.end()) {
        rules.push_back(std::move(rule));
    } else {
        *it = std::move(rule);
    }
}

}  // namespace

const std::vector<HookRule>& builtinHookRules() {
    static const std::vector<HookRule> rules{
        builtin("builtin-rm-rf", "Kök veya ev dizini toplu silme engeli",
                "Kök (/), ev (~) veya üst klasörlere yönelen yıkıcı rm -rf komutlarını engeller.", E::Bash,
                A::Block, P::Minimal, {{F::Command, O::RegexMatch, R"(rm\s+-[a-z]*r[a-z]*f\s+(?:/|~|\.\.))"}},
                "Kök, ev dizini veya üst klasörlere toplu `rm -rf` komutu güvenlik nedeniyle engellendi."),
        builtin("builtin-git-no-verify", "Git doğrulama atlama (--no-verify) engeli",
                "Git commit veya push sırasında --no-verify ile yerel kancaların atlanmasını engeller.",
                E::Bash, A::Block, P::Standard,
                {{F::Command, O::RegexMatch, R"(git\s+(?:commit|push)\b[^\n]*--no-verify\b)"}},
                "`--no-verify` ile git kancalarını atlamak yasaktır; mevcut doğrulama hatasını çöz."),
        builtin(
            "builtin-secret-write", "Dosya yazımında açık API anahtarı engeli",
            "Kod ya da not dosyasına açık Anthropic, GitHub veya AWS anahtarı yazılmasını durdurur.", E::File,
            A::Block, P::Minimal, {{F::Content, O::RegexMatch, std::string(kSecretPattern)}},
            "Dosya içeriğinde açık API/bulut anahtarı deseni tespit edildi; sırrı çıkarıp ortam değişkeni "
            "kullan."),
        builtin("builtin-console-log", "Strict profilde console.log uyarısı",
                "Sıkı profilde üretim koduna unutulan console.log çağrısı için uyarı verir.", E::File,
                A::Warn, P::Strict, {{F::NewText, O::RegexMatch, R"(\bconsole\.log\()"}},
                "Strict profil uyarısı: kodda `console.log(` kalmış; yapılandırılmış günlük veya temizlik "
                "önerilir."),
    };
    return rules;
}

const std::vector<HookRulePack>& domainHookRulePacks() {
    static const std::vector<HookRulePack> packs{
        {"postgres-rls",
         "PostgreSQL RLS ve Göç Güvenliği",
         "SQL göçlerinde satır düzeyi güvenliği kapatan, tablo silen veya RLS'siz tablo açan değişiklikleri "
         "yakalar.",
         {"atlas", "argus"},
         {
             builtin("domain-pg-disable-rls", "SQL göçünde RLS kapatma engeli", "", E::File, A::Block,
                     P::Minimal,
                     {{F::FilePath, O::EndsWith, ".sql"},
                      {F::Content, O::RegexMatch, R"(DISABLE\s+ROW\s+LEVEL\s+SECURITY)"}},
                     "Çok kiracılı RLS izolasyonunu kaldıran `DISABLE ROW LEVEL SECURITY` komutu yasaktır."),
             builtin("domain-pg-drop-cascade", "SQL göçünde kontrolsüz DROP TABLE/SCHEMA engeli", "", E::File,
                     A::Block, P::Standard,
                     {{F::FilePath, O::EndsWith, ".sql"},
                      {F::Content, O::RegexMatch, R"(DROP\s+(?:TABLE|SCHEMA)\b)"}},
                     "`DROP TABLE`/`DROP SCHEMA` içeren göç insan onayı olmadan uygulanamaz; geri alınabilir "
                     "geçiş yaz."),
             builtin(
                 "domain-pg-create-table-rls-hint", "Yeni SQL tablosunda ENABLE ROW LEVEL SECURITY uyarısı",
                 "", E::File, A::Warn, P::Standard,
                 {{F::FilePath, O::EndsWith, ".sql"},
                  {F::Content, O::RegexMatch, R"(CREATE\s+TABLE\b)"},
                  {F::Content, O::NotContains, "ENABLE ROW LEVEL SECURITY"}},
                 "Yeni tablo içeren SQL göçünde `ENABLE ROW LEVEL SECURITY` ve kiracı politikası eklemeyi "
                 "doğrula."),
         }},
        {"nextjs-perf",
         "Next.js ve React Performans Sınırları",
         "İstemci bileşenlerinde sunucu modüllerini, ham görselleri ve paket şişiren joker dışa aktarımları "
         "yakalar.",
         {"atlas"},
         {
             builtin(
                 "domain-next-node-in-client", "İstemci bileşeninde node: modülü içe aktarma engeli", "",
                 E::File, A::Block, P::Minimal,
                 {{F::Content, O::RegexMatch, R"(['"]use client['"])"},
                  {F::Content, O::RegexMatch, R"(from\s+['"]node:)"}},
                 "İstemci bileşeninde (`use client`) `node:` modülü içe aktarılamaz; sunucu sınırı dışında "
                 "tut."),
             builtin("domain-next-raw-img", "TSX bileşeninde ham <img> etiketi uyarısı", "", E::File, A::Warn,
                     P::Strict,
                     {{F::FilePath, O::EndsWith, ".tsx"}, {F::NewText, O::RegexMatch, R"(<img\s+[^>]*src=)"}},
                     "Ham `<img>` yerine boyutlandırılmış `next/image` veya önbellekli görsel bileşeni "
                     "tercih et."),
             builtin(
                 "domain-next-barrel-wildcard", "Next.js uygulamasında joker (export *) varil uyarısı", "",
                 E::File, A::Warn, P::Standard,
                 {{F::FilePath, O::Contains, "apps/app/"},
                  {F::NewText, O::RegexMatch, R"(export\s+\*\s+from\s+['"])"}},
                 "Paket şişmesini önlemek için `export *` yerine açık adlandırılmış dışa aktarım kullan."),
         }},
        {"security-review",
         "Derin Güvenlik İnceleme Kapıları",
         "XSS, dinamik kod çalıştırma ve ham SQL enjeksiyonu risklerini kod yazılırken durdurur.",
         {"argus", "atlas"},
         {
             builtin(
                 "domain-sec-dangerous-html", "dangerouslySetInnerHTML kullanım uyarısı", "", E::File,
                 A::Warn, P::Standard,
                 {{F::FilePath, O::RegexMatch, R"(\.(?:ts|tsx)$)"},
                  {F::Content, O::Contains, "dangerouslySetInnerHTML"}},
                 "`dangerouslySetInnerHTML` XSS riski taşır; önce çıktıyı temizle veya yapısal JSX kullan."),
             builtin(
                 "domain-sec-dynamic-eval", "Dinamik eval / new Function çalıştırma engeli", "", E::File,
                 A::Block, P::Standard,
                 {{F::FilePath, O::RegexMatch, R"(\.(?:ts|tsx|js|jsx|mjs|cjs)$)"},
                  {F::Content, O::RegexMatch, R"((?:\beval\s*\(|\bnew\s+Function\s*\())"}},
                 "Dinamik `eval(` veya `new Function(` çağrısı kod enjeksiyonu riski nedeniyle yasaktır."),
             builtin("domain-sec-sql-raw-interp", "Şablon dizgeli ham SQL interpolasyonu engeli", "", E::File,
                     A::Block, P::Standard,
                     {{F::FilePath, O::EndsWith, ".ts"},
                      {F::Content, O::RegexMatch, R"(sql\.raw\s*\(\s*`[^`]*\$\{)"}},
                     "`sql.raw` içinde `${...}` interpolasyonu SQL enjeksiyonu riskidir; parametreli sorgu "
                     "kullan."),
         }},
    };
    return packs;
}

std::vector<HookRule> getDomainHookRules(std::span<const std::string> packIds) {
    std::vector<HookRule> rules;
    for (const auto& id : packIds) {
        const auto& packs = domainHookRulePacks();
        const auto pack =
            std::find_if(packs.begin(), packs.end(), [&](const HookRulePack& p) { return p.id == id; });
        if (pack == packs.end()) continue;
        for (const auto& rule : pack->rules) upsert(rules, rule);
    }
    return rules;
}

std::vector<HookRule> effectiveNodeHookRules(const HookSettings& hooks) {
    std::vector<HookRule> rules = builtinHookRules();
    for (auto& rule : getDomainHookRules(hooks.enabledPacks)) upsert(rules, std::move(rule));
    for (const auto& rule : hooks.rules) upsert(rules, rule);
    return rules;
}

}  // namespace velkarin::node_core
