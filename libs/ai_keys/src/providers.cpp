#include "velkarin/ai_keys/providers.hpp"

#include "velkarin/ai_keys/hosts.hpp"

namespace velkarin::ai_keys {

namespace {

ProviderField secret(std::string key, std::string label, bool required = false,
                     std::optional<std::string> help = std::nullopt) {
    return {std::move(key),  std::move(label), "secret", required, std::nullopt, {},
            std::move(help), std::nullopt};
}

ProviderField apiKey(bool required, std::string placeholder) {
    auto f = secret("apiKey", "API key", required);
    f.placeholder = std::move(placeholder);
    return f;
}

std::vector<Provider> makeProviders() {
    const std::string costCap = " Harcama en çok " + std::to_string(kMaxCostPages) + " sayfa okunur.";
    return {
        {"openai",
         "OpenAI",
         "#10a37f",
         {"status", "spend", "rateLimit"},
         "https://platform.openai.com/api-keys",
         "API key'in geçerliliğini model listesiyle denetler; bu ayki harcama için Admin key gerekir." +
             costCap,
         {apiKey(false, "sk-..."),
          secret("adminKey", "Admin key (harcama için)", false,
                 "Aylık maliyeti ve model başına limitleri okumak için kullanılır."),
          {"projectId",
           "Proje ID (isteğe bağlı)",
           "text",
           false,
           std::nullopt,
           {},
           "Boş bırakırsan tüm projelerin model limitleri gösterilir.",
           "proj_..."}}},
        {"anthropic",
         "Anthropic",
         "#d97757",
         {"status", "spend", "rateLimit"},
         "https://console.anthropic.com/settings/keys",
         "API key'i model listesiyle denetler; bu ayki harcama için Admin key gerekir." + costCap,
         {apiKey(false, "sk-ant-api03-..."), secret("adminKey", "Admin key (harcama için)", false,
                                                    "Bu ayki harcamayı ve model başına limitleri okur.")}},
        {"google",
         "Google AI (Gemini)",
         "#4285f4",
         {"status", "rateLimit"},
         "https://aistudio.google.com/app/apikey",
         "Model listesini okur; kota testi açıksa 1 token'lık bir istekle kotanın dolup dolmadığına bakar.",
         {apiKey(true, "AIza..."),
          {"probe",
           "Kota testi (1 token'lık istek)",
           "boolean",
           false,
           "false",
           {},
           "AI Studio bağlantısı yoksa kota dolduğunu yakalamanın tek yolu. Bağlıysan kapalı kalabilir.",
           std::nullopt},
          {"probeModel",
           "Test modeli",
           "text",
           false,
           "gemini-2.5-flash-lite",
           {},
           std::nullopt,
           "gemini-2.5-flash-lite"}}},
        {"deepseek",
         "DeepSeek",
         "#4d6bfe",
         {"status", "balance"},
         "https://platform.deepseek.com/api_keys",
         "Bakiyeyi okur; bakiye yetersizse uyarır.",
         {apiKey(true, "sk-...")}},
        {"xai",
         "xAI (Grok)",
         "#9ca3af",
         {"status", "balance"},
         "https://console.x.ai",
         "API key'in durumunu okur; ön ödemeli bakiye için Management key ve Team ID gerekir.",
         {apiKey(false, "xai-..."),
          secret("managementKey", "Management key (bakiye için)"),
          {"teamId",
           "Team ID",
           "text",
           false,
           std::nullopt,
           {},
           "Boş bırakırsan API key'den otomatik bulunur.",
           std::nullopt}}},
        {"ollama",
         "Ollama",
         "#e5e7eb",
         {"status"},
         "https://ollama.com/settings/keys",
         "Sunucunun model listesine ulaşılabildiğini denetler.",
         {{"baseUrl",
           "Sunucu adresi",
           "url",
           true,
           std::string(hosts::kOllamaLocal),
           {},
           std::nullopt,
           std::string(hosts::kOllamaLocal)},
          secret("apiKey", "API key (Ollama Cloud için)")}},
        {"openrouter",
         "OpenRouter",
         "#6467f2",
         {"status", "balance", "spend"},
         "https://openrouter.ai/settings/keys",
         "Key'in aylık harcamasını ve hesabın kalan kredisini okur.",
         {apiKey(true, "sk-or-v1-...")}},
        {"groq",
         "Groq",
         "#f55036",
         {"status", "rateLimit"},
         "https://console.groq.com/keys",
         "Model listesini okur; limit testi açıksa 1 token'lık bir istek gönderir.",
         {apiKey(true, "gsk_..."),
          {"probe",
           "Limit testi (1 token'lık istek)",
           "boolean",
           false,
           "true",
           {},
           std::nullopt,
           std::nullopt},
          {"probeModel",
           "Test modeli",
           "text",
           false,
           "llama-3.1-8b-instant",
           {},
           std::nullopt,
           "llama-3.1-8b-instant"}}},
        {"mistral",
         "Mistral",
         "#fa520f",
         {"status"},
         "https://console.mistral.ai/api-keys",
         "Key'in geçerliliğini model listesiyle denetler.",
         {apiKey(true, "...")}},
        {"moonshot",
         "Moonshot (Kimi)",
         "#16a34a",
         {"status", "balance"},
         "https://platform.moonshot.ai/console/api-keys",
         "Kullanılabilir bakiyeyi okur; bakiye bitince uyarır.",
         {apiKey(true, "sk-..."),
          {"region",
           "Platform",
           "select",
           false,
           "global",
           {{"global", "api.moonshot.ai (USD)"}, {"cn", "api.moonshot.cn (CNY)"}},
           std::nullopt,
           std::nullopt}}},
        {"zai",
         "Z.ai (GLM)",
         "#3b5bdb",
         {"status"},
         "https://z.ai/manage-apikey/apikey-list",
         "OpenAI uyumlu model listesini okur.",
         {apiKey(true, "..."),
          {"endpoint",
           "Uç",
           "select",
           false,
           "api",
           {{"api", "Genel API (kullandıkça öde)"}, {"coding", "Coding Plan (abonelik)"}},
           std::nullopt,
           std::nullopt}}},
        {"cerebras",
         "Cerebras",
         "#f05a28",
         {"status"},
         "https://cloud.cerebras.ai/platform",
         "OpenAI uyumlu model listesini okur.",
         {apiKey(true, "csk-...")}},
        {"custom",
         "Özel (OpenAI uyumlu)",
         "#64748b",
         {"status"},
         "",
         "Verilen adresin /models listesini okur.",
         {{"baseUrl", "Adres", "url", true, std::nullopt, {}, std::nullopt, "https://example.com/v1"},
          secret("apiKey", "API key (isteğe bağlı)")}},
    };
}

}  // namespace

const std::vector<Provider>& PROVIDERS() {
    static const std::vector<Provider> table = makeProviders();
    return table;
}

common::Result<const Provider*> getProvider(std::string_view id) {
    for (const auto& p : PROVIDERS())
        if (p.id == id) return &p;
    return common::fail("Bilinmeyen provider: " + std::string(id));
}

std::vector<std::string> secretKeys(std::string_view id) {
    std::vector<std::string> keys;
    auto provider = getProvider(id);
    if (!provider) return keys;
    for (const auto& f : (*provider)->fields)
        if (f.type == "secret") keys.push_back(f.key);
    return keys;
}

}  // namespace velkarin::ai_keys
