// The isolated cookie jar: both import formats, the allowlist, redaction and the site lookup.
#include <gtest/gtest.h>

#include "bridges/cookie_jar.hpp"

namespace velkarin::node_core {
namespace {

// The second entry is matched after trimming, dropping its leading dot and lowercasing, so it acts
// as "shop.test".
const std::vector<std::string> kAllowed{"example.com", " .Shop.TEST "};

TEST(CookieRedaction, MasksAllButTheEnds) {
    // Values longer than four characters keep two characters at each end around "***", counted as
    // characters, not bytes ("çğüşöı" becomes "çğ***öı"); shorter or empty values become "****".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"abcdef", "ab***ef"}, {"abc", "****"},      {"abcd", "****"},
        {"", "****"},          {"abcde", "ab***de"}, {"çğüşöı", "çğ***öı"}};
    for (const auto& [value, masked] : cases) EXPECT_EQ(redactCookieValue(value), masked) << value;
}

TEST(CookieDomains, AllowlistMatchesItselfAndSubdomains) {
    // A match needs the domain itself or a subdomain at a dot boundary, so "badexample.com" and
    // "example.com.evil" fail; a leading dot and letter case are ignored.
    const std::vector<std::pair<std::string, bool>> cases{
        {"example.com", true},       {".example.com", true},  {"WWW.Example.com", true},
        {"shop.test", true},         {"a.b.shop.test", true}, {"badexample.com", false},
        {"example.com.evil", false}, {"com", false},          {"", false}};
    for (const auto& [domain, allowed] : cases)
        EXPECT_EQ(cookieDomainAllowed(domain, kAllowed), allowed) << domain;
    EXPECT_FALSE(cookieDomainAllowed("example.com", {}));
    // " . " normalizes to nothing and matches no domain.
    EXPECT_FALSE(cookieDomainAllowed("example.com", {" . "}));
}

TEST(CookieImport, NetscapeLinesWithHttpOnlyCommentsAndRejections) {
    CookieJar jar;
    const std::string text =
        "# Netscape HTTP Cookie File\r\n"
        "\r\n"
        "#HttpOnly_.app.example.com\tTRUE\t/\ttrue\t1999999999\tsid\tsecret-value\r\n"
        "evil.org\tFALSE\t/\tFALSE\t0\ttrack\tvalue123\n"
        "example.com\tFALSE\t/\tFALSE\n"
        "example.com\tFALSE\t\tFALSE\tsoon\tpref\ta\tb\n"
        "\tFALSE\t/\tFALSE\t0\tnoDomain\tvalue\n";
    auto result = jar.importIsolated(text, kAllowed);
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(result->importedCount, 2u);
    ASSERT_EQ(result->rejected.size(), 3u);
    EXPECT_EQ(result->rejected[0].line, 4u);
    EXPECT_EQ(result->rejected[0].reason, "alan adı beyaz listede değil");
    EXPECT_EQ(result->rejected[0].domain, "evil.org");
    EXPECT_EQ(result->rejected[0].name, "track");
    EXPECT_EQ(result->rejected[1].line, 5u);
    EXPECT_EQ(result->rejected[1].reason, "eksik Netscape sütunu");
    EXPECT_EQ(result->rejected[2].line, 7u);

    // app.example.com receives both the .app.example.com cookie and the example.com cookie.
    const auto cookies = jar.cookiesForSites({"https://app.example.com/login"});
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].name, "sid");
    EXPECT_TRUE(cookies[0].httpOnly);
    EXPECT_TRUE(cookies[0].secure);
    // "true" is read as secure regardless of case, and the expiry keeps its numeric value.
    EXPECT_EQ(cookies[0].expiresAt, 1999999999.0);
    EXPECT_EQ(cookies[0].value, "secret-value");
    EXPECT_EQ(cookies[1].value, "a\tb");  // the value keeps its tabs
    EXPECT_EQ(cookies[1].path, "/");
    // The empty path becomes "/", and the expiry "soon" leaves expiresAt unset.
    EXPECT_FALSE(cookies[1].expiresAt);

    // Nothing in what goes over HTTP shows a value unmasked.
    const std::string shown =
        common::stringifyJson(result->toJson()) + common::stringifyJson(jar.redactedSummary());
    EXPECT_EQ(shown.find("secret-value"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("value123"), std::string::npos) << shown;
    // The import result and the jar summary show only masked values.
    EXPECT_NE(shown.find("se***ue"), std::string::npos) << shown;
}

TEST(CookieImport, JsonListAndObject) {
    CookieJar jar;
    // JSON rejections are numbered by list position: 42 is item 2 and the nameless record is item
    // 3.
    auto list = jar.importIsolated(
        R"([{"domain":"example.com","name":"a","value":"first","sameSite":"STRICT","secure":true,"expiresAt":12.5},
            42,
            {"domain":"example.com","name":"","value":"x"},
            {"domain":"shop.test","name":"b","value":"v","path":"","sameSite":"none","httpOnly":true}])",
        kAllowed);
    ASSERT_TRUE(list) << list.message();
    EXPECT_EQ(list->importedCount, 2u);
    ASSERT_EQ(list->rejected.size(), 2u);
    EXPECT_EQ(list->rejected[0].line, 2u);
    EXPECT_EQ(list->rejected[0].reason, "geçersiz JSON çerez kaydı");
    EXPECT_EQ(list->rejected[1].line, 3u);
    EXPECT_EQ(list->rejected[1].reason, "eksik domain veya ad");

    // ".EXAMPLE.com" normalizes to the same domain, path and name as cookie "a", so it replaces
    // it.
    auto one = jar.importIsolated(R"( {"domain":".EXAMPLE.com","name":"a","value":"second"} )", kAllowed);
    ASSERT_TRUE(one) << one.message();
    EXPECT_EQ(one->importedCount, 1u);

    // Same normalized domain, path and name: one cookie, the later value.
    const auto cookies = jar.cookiesForSites({"example.com", "shop.test"});
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].value, "second");
    // The replacing cookie gives no sameSite, so it gets "Lax", and "none" is written as "None".
    EXPECT_EQ(cookies[0].sameSite, "Lax");
    EXPECT_EQ(cookies[1].sameSite, "None");
    EXPECT_EQ(cookies[1].path, "/");
    EXPECT_EQ(jar.size(), 2u);
    EXPECT_EQ(jar.domains(), (std::vector<std::string>{"example.com", "shop.test"}));

    // Input that is not valid JSON fails the whole import and leaves the jar at 2.
    EXPECT_FALSE(jar.importIsolated("[1, 2", kAllowed));  // not JSON: the whole import fails
    EXPECT_EQ(jar.size(), 2u);
    // Whitespace-only input succeeds with nothing imported.
    auto blank = jar.importIsolated("  \n ", kAllowed);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->importedCount, 0u);
}

TEST(CookieSites, HostsAndParentDomains) {
    CookieJar jar;
    ASSERT_TRUE(jar.importIsolated(R"([{"domain":"example.com","name":"root","value":"1"},
                                        {"domain":"app.example.com","name":"app","value":"2"},
                                        {"domain":"shop.test","name":"shop","value":"3"}])",
                                   kAllowed));
    auto names = [&](const std::vector<std::string>& sites) {
        std::vector<std::string> out;
        for (const auto& c : jar.cookiesForSites(sites)) out.push_back(c.name);
        return out;
    };
    // A host receives cookies for itself and its parent domains, but the parent gets none of the
    // subdomain's.
    EXPECT_EQ(names({"https://app.example.com/x"}), (std::vector<std::string>{"root", "app"}));
    // Scheme, port, path and letter case are ignored when matching the site.
    EXPECT_EQ(names({"EXAMPLE.com:8443/path"}), (std::vector<std::string>{"root"}));
    EXPECT_EQ(names({"http://other.example.org"}), std::vector<std::string>{});
    EXPECT_EQ(names({"shop.test", "example.com"}), (std::vector<std::string>{"root", "shop"}));
    EXPECT_EQ(names({"", " "}), std::vector<std::string>{});
    jar.clear();
    EXPECT_EQ(jar.size(), 0u);
}

TEST(CookieImport, HundredThousandLines) {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += (i % 2 ? "example.com" : "evil.org") + std::string("\tFALSE\t/\tFALSE\t0\tn") +
                std::to_string(i) + "\tvalue\r\n";
    CookieJar jar;
    auto result = jar.importIsolated(text, kAllowed);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->importedCount, 50000u);
    EXPECT_EQ(result->rejected.size(), 50000u);
    EXPECT_EQ(result->rejected.back().line, 99999u);
    EXPECT_EQ(jar.size(), 50000u);
}

}  // namespace
}  // namespace velkarin::node_core
