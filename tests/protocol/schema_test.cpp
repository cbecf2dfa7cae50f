/*
 * Exercises the schema builder across every kind it offers: text, integer, number, boolean, enum,
 * any, object, array, map, tagged union and refinement. expectCases parses each JSON input and
 * validates it. It then compares either the first problem (its path and message) or the normalised
 * output. Problem paths join member names and array indices with dots, and the empty path stands
 * for the root value. The tests also fix the order of checks: kind first, then counts and bounds,
 * then items, then refinements. They also fix how unknown members are handled in each mode.
 */
#include "velkarin/protocol/schema.hpp"

#include <gtest/gtest.h>

#include "velkarin/common/json.hpp"
#include "wire_test_helpers.hpp"

namespace velkarin::protocol {
namespace {

using test::parse;

// A non-null path selects the invalid branch. When output is null, a valid value must come back
// unchanged.
struct Case {
    const char* input;
    const char* path;     // expected problem path, or nullptr when valid
    const char* message;  // expected problem message (when invalid)
    const char* output;   // expected normalised value (when valid; nullptr = same as input)
};

// Parses and validates each case in turn. An ASSERT that fails stops the remaining cases of this
// call.
void expectCases(const Schema& schema, std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Checked r = schema.validate(parse(c.input));
        if (c.path) {
            // Prints the normalised value when a case that should fail is accepted.
            ASSERT_FALSE(r.ok()) << common::stringifyJson(r.value());
            EXPECT_EQ(r.problem().path, c.path);
            EXPECT_EQ(r.problem().message, c.message);
        } else {
            ASSERT_TRUE(r.ok()) << r.problem().path << ": " << r.problem().message;
            // Compares the result with the expected normalised output, or with the input itself
            // when output is null.
            EXPECT_EQ(r.value(), parse(c.output ? c.output : c.input));
        }
    }
}

// Bounds count characters, so "çğü" (6 bytes) and three emoji pass max 3, while "çğüş" (4
// characters) fails. Null counts as the wrong kind rather than an absent member. A non-object root
// is reported at the empty path.
TEST(Schema, TextLengthsCountCharactersNotBytes) {
    expectCases(object({{"s", text().min(2).max(3)}}),
                {
                    {R"({"s":"ab"})", nullptr, nullptr, nullptr},
                    {R"({"s":"çğü"})", nullptr, nullptr, nullptr},  // 6 bytes, 3 characters
                    {R"({"s":"😀😀😀"})", nullptr, nullptr, nullptr},
                    {R"({"s":"a"})", "s", "en az 2 karakter olmalı", nullptr},
                    {R"({"s":"abcd"})", "s", "en çok 3 karakter olmalı", nullptr},
                    {R"({"s":"çğüş"})", "s", "en çok 3 karakter olmalı", nullptr},
                    {R"({"s":2})", "s", "metin olmalı", nullptr},
                    {R"({"s":null})", "s", "metin olmalı", nullptr},
                    {R"({})", "s", "gerekli", nullptr},
                    {R"([])", "", "nesne olmalı", nullptr},
                });
}

// Trimming happens before min, so "  a  " becomes "a", fails min 2 and reports the custom message.
// The escaped input shows that U+00A0, U+3000 and U+FEFF are trimmed as well. Inner spaces, as in
// "a b", are kept.
TEST(Schema, TrimNormalisesBeforeChecking) {
    expectCases(object({{"name", text().trim().min(2, "kısa")}}),
                {
                    {R"({"name":"  ab \n"})", nullptr, nullptr, R"({"name":"ab"})"},
                    {"{\"name\":\"\\u00a0\\u3000ab\\ufeff\"}", nullptr, nullptr, R"({"name":"ab"})"},
                    {R"({"name":"  a  "})", "name", "kısa", nullptr},
                    {R"({"name":"a b"})", nullptr, nullptr, nullptr},
                });
}

TEST(Schema, PatternMatchesTheWholeValue) {
    expectCases(object({{"id", text().pattern("^[a-z]{1,4}$", "küçük harf")}}),
                {
                    {R"({"id":"abc"})", nullptr, nullptr, nullptr},
                    {R"({"id":"abc\n"})", "id", "küçük harf", nullptr},
                    {R"({"id":"ab1"})", "id", "küçük harf", nullptr},
                    {R"({"id":"abcde"})", "id", "küçük harf", nullptr},
                });
    // The pattern is unanchored here, yet "x1" is still refused, so a pattern must match the whole
    // value. With no custom message, the default wording is used.
    expectCases(object({{"id", text().pattern("[a-z]+")}}),
                {
                    {R"({"id":"x1"})", "id", "biçimi geçersiz", nullptr},
                });
}

// Integral doubles such as 3.0 and 1e2 pass and are normalised to plain integers. Fractions,
// strings and booleans fail the kind check before any bound is applied. A value above every 64-bit
// signed integer still reaches the max check, while 1e300 fails as not an integer.
TEST(Schema, IntegersRefuseFractionsAndNumbersAsText) {
    expectCases(object({{"n", integer().min(1).max(120)}}),
                {
                    {R"({"n":1})", nullptr, nullptr, nullptr},
                    {R"({"n":120})", nullptr, nullptr, nullptr},
                    {R"({"n":3.0})", nullptr, nullptr, R"({"n":3})"},
                    {R"({"n":1e2})", nullptr, nullptr, R"({"n":100})"},
                    {R"({"n":2.5})", "n", "tam sayı olmalı", nullptr},
                    {R"({"n":"2"})", "n", "tam sayı olmalı", nullptr},
                    {R"({"n":true})", "n", "tam sayı olmalı", nullptr},
                    {R"({"n":0})", "n", "en az 1 olmalı", nullptr},
                    {R"({"n":121})", "n", "en çok 120 olmalı", nullptr},
                    {R"({"n":-5})", "n", "en az 1 olmalı", nullptr},
                    {R"({"n":18446744073709551615})", "n", "en çok 120 olmalı", nullptr},
                    {R"({"n":1e300})", "n", "tam sayı olmalı", nullptr},
                });
    // With no bounds set, a large negative integer is accepted.
    EXPECT_TRUE(object({{"n", integer()}}).validate(parse(R"({"n":-9007199254740993})")).ok());
}

// Both bounds are inclusive, so 0 passes and 100.5 fails. Numeric text is refused.
TEST(Schema, NumbersAcceptFractions) {
    expectCases(object({{"p", number().min(0).max(100)}}),
                {
                    {R"({"p":12.5})", nullptr, nullptr, nullptr},
                    {R"({"p":0})", nullptr, nullptr, nullptr},
                    {R"({"p":100.5})", "p", "en çok 100 olmalı", nullptr},
                    {R"({"p":"12"})", "p", "sayı olmalı", nullptr},
                });
}

// Booleans refuse the string "true". oneOf is case-sensitive, refuses non-strings with the same
// wording and lists the options in declaration order. anyJson accepts null but still requires the
// member to be present.
TEST(Schema, BooleansEnumsAndAny) {
    expectCases(object({{"b", boolean()}, {"e", oneOf({"low", "high"})}, {"a", anyJson()}}),
                {
                    {R"({"b":false,"e":"low","a":{"x":[1]}})", nullptr, nullptr, nullptr},
                    {R"({"b":"true","e":"low","a":1})", "b", "true ya da false olmalı", nullptr},
                    {R"({"b":true,"e":"LOW","a":1})", "e", "şunlardan biri olmalı: low, high", nullptr},
                    {R"({"b":true,"e":1,"a":1})", "e", "şunlardan biri olmalı: low, high", nullptr},
                    {R"({"b":true,"e":"low"})", "a", "gerekli", nullptr},
                    {R"({"b":true,"e":"low","a":null})", nullptr, nullptr, nullptr},
                });
}

// An optional member may be absent, but null is refused unless nullable is also set. withDefault
// fills in only an absent member, so an explicit null on "def" fails the kind check.
TEST(Schema, OptionalDefaultsAndNullable) {
    const Schema s = object({
        {"opt", text().optional()},
        {"def", integer().withDefault(120)},
        {"nul", text().nullable().withDefault(nullptr)},
    });
    expectCases(s, {
                       {R"({})", nullptr, nullptr, R"({"def":120,"nul":null})"},
                       {R"({"opt":"x","def":5,"nul":"c"})", nullptr, nullptr, nullptr},
                       {R"({"opt":null})", "opt", "metin olmalı", nullptr},
                       {R"({"def":null})", "def", "tam sayı olmalı", nullptr},
                       {R"({"nul":3})", "nul", "metin olmalı", nullptr},
                   });
    // Defaults are checked like given values.
    expectCases(object({{"params", object({{"path", text()}}).withDefault(json::object())}}),
                {
                    {R"({})", "params.path", "gerekli", nullptr},
                    {R"({"params":{"path":"x"}})", nullptr, nullptr, nullptr},
                });
}

TEST(Schema, UnknownMembersByMode) {
    const auto base = object({{"a", integer()}});
    expectCases(base, {{R"({"a":1,"x":2,"y":3})", nullptr, nullptr, R"({"a":1})"}});
    expectCases(base.passthrough(), {{R"({"x":2,"a":1})", nullptr, nullptr, nullptr}});
    const auto withOptional =
        object({{"o", integer().optional()}, {"d", integer().withDefault(1)}, {"a", integer()}});
    expectCases(withOptional.strict(), {{R"({"a":1,"x":2})", "x", "tanınmayan alan", nullptr}});
    expectCases(withOptional, {{R"({"a":1,"x":2})", nullptr, nullptr, R"({"a":1,"d":1})"}});
    expectCases(base.strict(), {
                                   {R"({"a":1})", nullptr, nullptr, nullptr},
                                   {R"({"a":1,"x":2})", "x", "tanınmayan alan", nullptr},
                                   // An absent optional member does not hide an unknown one.
                                   {R"({"x":2})", "a", "gerekli", nullptr},
                                   // Known members are checked first.
                                   {R"({"x":2,"a":"1"})", "a", "tam sayı olmalı", nullptr},
                               });
}

// extend replaces b's schema with text, adds c, and keeps the strict mode of the base, so "d" is
// still refused.
TEST(Schema, ExtendAddsAndReplacesMembers) {
    const auto s =
        object({{"a", integer()}, {"b", integer()}}).strict().extend({{"b", text()}, {"c", boolean()}});
    expectCases(s, {
                       {R"({"a":1,"b":"x","c":true})", nullptr, nullptr, nullptr},
                       {R"({"a":1,"b":2,"c":true})", "b", "metin olmalı", nullptr},
                       {R"({"a":1,"b":"x","c":true,"d":0})", "d", "tanınmayan alan", nullptr},
                   });
}

// The count is checked before the items, so three empty items report "en çok 2 öğe olmalı" rather
// than an item error. Item problems include the index, as in "list.1.p".
TEST(Schema, ArraysCheckCountsThenItemsWithIndexPaths) {
    const auto s = object({{"list", arrayOf(object({{"p", text().min(1)}})).min(1).max(2)}});
    expectCases(s, {
                       {R"({"list":[{"p":"a"}]})", nullptr, nullptr, nullptr},
                       {R"({"list":[]})", "list", "en az 1 öğe olmalı", nullptr},
                       {R"({"list":[{"p":""},{"p":""},{"p":""}]})", "list", "en çok 2 öğe olmalı", nullptr},
                       {R"({"list":[{"p":"a"},{"p":""}]})", "list.1.p", "en az 1 karakter olmalı", nullptr},
                       {R"({"list":{"p":"a"}})", "list", "dizi olmalı", nullptr},
                   });
}

// Keys are checked against the key schema, and its custom message is reported at "fields.<key>".
// "1a" fails because the whole key must match. The value "" passes because the value schema sets
// no min.
TEST(Schema, MapsCheckEntryCountKeysAndValues) {
    const auto s =
        object({{"fields", mapOf(text().pattern("[A-Za-z][A-Za-z0-9_]{0,39}", "alan adı"), text().max(3))
                               .max(2, "en çok 2 alan")}});
    expectCases(s, {
                       {R"({"fields":{}})", nullptr, nullptr, nullptr},
                       {R"({"fields":{"apiKey":"abc","b":""}})", nullptr, nullptr, nullptr},
                       {R"({"fields":{"a":"1","b":"2","c":"3"}})", "fields", "en çok 2 alan", nullptr},
                       {R"({"fields":{"1a":"x"}})", "fields.1a", "alan adı", nullptr},
                       {R"({"fields":{"a":"long"}})", "fields.a", "en çok 3 karakter olmalı", nullptr},
                       {R"({"fields":{"a":1}})", "fields.a", "metin olmalı", nullptr},
                       {R"({"fields":[]})", "fields", "nesne olmalı", nullptr},
                   });
}

// unionOn chooses the variant schema by the string in "type". Under strict, the discriminator is
// not counted as unknown. A missing tag, an unknown tag or a non-string tag is reported at
// "event.type", listing the tags in order.
TEST(Schema, UnionsSelectByDiscriminator) {
    const auto s = object({{"event", unionOn("type", {
                                                         {"stdout", object({{"text", text()}}).strict()},
                                                         {"heartbeat", object({}).strict()},
                                                         {"exit", object({{"exitCode", integer()}}).strict()},
                                                     })}});
    expectCases(
        s, {
               {R"({"event":{"type":"stdout","text":"x"}})", nullptr, nullptr, nullptr},
               {R"({"event":{"type":"heartbeat"}})", nullptr, nullptr, nullptr},
               {R"({"event":{"type":"exit","exitCode":"0"}})", "event.exitCode", "tam sayı olmalı", nullptr},
               {R"({"event":{"type":"heartbeat","text":"x"}})", "event.text", "tanınmayan alan", nullptr},
               {R"({"event":{"type":"nope"}})", "event.type",
                "şunlardan biri olmalı: stdout, heartbeat, exit", nullptr},
               {R"({"event":{"type":3}})", "event.type", "şunlardan biri olmalı: stdout, heartbeat, exit",
                nullptr},
               {R"({"event":{}})", "event.type", "gerekli", nullptr},
               {R"({"event":"stdout"})", "event", "nesne olmalı", nullptr},
           });
}

TEST(Schema, RefinementsRejectOrNormalise) {
    // The refinement receives the value by reference and may rewrite it. A returned message makes
    // it a problem, and nullopt accepts the value.
    const auto upper = text().refine([](json::value& v) -> std::optional<std::string> {
        std::string s(v.get_string());
        if (s == "bad") return "kötü değer";
        // The character is cast to unsigned char because std::toupper is undefined for negative
        // char values other than EOF.
        for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        v = json::string(s);
        return std::nullopt;
    });
    expectCases(object({{"u", upper}}), {
                                            {R"({"u":"abc"})", nullptr, nullptr, R"({"u":"ABC"})"},
                                            {R"({"u":"bad"})", "u", "kötü değer", nullptr},
                                            // The refinement only sees values that passed the kind's checks.
                                            {R"({"u":1})", "u", "metin olmalı", nullptr},
                                        });
}

TEST(Schema, KindMessageReplacesTheDefaultWording) {
    expectCases(object({{"n", integer().kindMessage("sayı ver")}}),
                {{R"({"n":"x"})", "n", "sayı ver", nullptr}});
}

// Builder calls that do not fit the kind throw at build time rather than at validation: trim on
// boolean, pattern on integer, strict on text, and an integer schema for map keys.
TEST(Schema, MisuseIsAProgrammerError) {
    EXPECT_THROW(boolean().trim(), std::logic_error);
    EXPECT_THROW(integer().pattern("x"), std::logic_error);
    EXPECT_THROW(text().strict(), std::logic_error);
    EXPECT_THROW(mapOf(integer(), text()), std::logic_error);
}

TEST(Schema, LargeTextsAreValidatedInPlace) {
    // A 7 MB member is handed back in the same storage: validation moves, never copies it.
    json::object obj;
    // The 7,000,000 characters exceed the max, and the message quotes the limit as given.
    obj["data"] = json::string(7'000'000, 'A');
    auto r = object({{"data", text().max(6990511)}}).validate(json::value(std::move(obj)));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.problem().message, "en çok 6990511 karakter olmalı");

    json::object ok;
    ok["data"] = json::string(6'990'511, 'A');
    // The buffer address is captured before the move. An equal address after validation shows the
    // string was never copied.
    const char* before = ok["data"].get_string().data();
    auto r2 = object({{"data", text().max(6990511)}}).validate(json::value(std::move(ok)));
    ASSERT_TRUE(r2.ok());
    EXPECT_EQ(r2.value().at("data").get_string().data(), before);
}

}  // namespace
}  // namespace velkarin::protocol
