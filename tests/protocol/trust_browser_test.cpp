/*
 * Tests the hard browser floor in three layers. browserFloorTarget chooses which element index a
 * browser action touches, and only when the floor is on. classifyBrowserTarget labels one
 * element's description as Floor, with a reason, or as Write, given the kind of action.
 * browserFloorRefusal looks up the action's element by its "i" number in a page snapshot and
 * returns the fixed refusal text when the element is a floor target. Malformed snapshots and
 * missing elements are let through.
 */
#include "velkarin/protocol/browser_floor.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <optional>
#include <string>

namespace velkarin::protocol {
namespace {

// Parses a JSON literal and takes it as an object. Every caller here passes an object literal.
boost::json::object obj(const char* text) {
    return boost::json::parse(text).as_object();
}

constexpr const char* kRefusal =
    "Sert sınır: şifre/kart alanı ya da ödeme/gönderme düğmesi. Bu adımı kullanıcı kendisi yapmalı.";

// Only "click" and "type" with an index produce a target, and only when hardFloor is true.
// "select", "key" and "navigate" never do, even with an index.
TEST(BrowserFloorTarget, OnlyTypingOrClickingAnElementWithTheFloorOn) {
    struct Row {
        const char* params;
        bool hardFloor;
        std::optional<std::int64_t> target;
    };
    const Row rows[] = {
        {R"({"type":"click","index":3})", true, 3},
        {R"({"type":"type","index":0,"text":"x"})", true, 0},
        {R"({"type":"click","index":3})", false, std::nullopt},
        {R"({"type":"click"})", true, std::nullopt},
        {R"({"type":"select","index":3})", true, std::nullopt},
        {R"({"type":"navigate","url":"https://x.example"})", true, std::nullopt},
        {R"({"type":"key","index":3,"key":"Enter"})", true, std::nullopt},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(browserFloorTarget(obj(r.params), r.hardFloor), r.target) << r.params;
    }
}

// element is the element's JSON description and act is the action type. A nullopt floorReason
// expects ActionKind::Write.
struct TargetCase {
    const char* element;
    const char* act;
    std::optional<std::string> floorReason;
};

// Lets gtest print a readable parameter when a case fails.
std::ostream& operator<<(std::ostream& os, const TargetCase& c) {
    return os << c.act << ' ' << c.element;
}

class ClassifyBrowserTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ClassifyBrowserTarget, AsExpected) {
    const ActionClass got = classifyBrowserTarget(obj(GetParam().element), GetParam().act);
    EXPECT_EQ(got.kind, GetParam().floorReason ? ActionKind::Floor : ActionKind::Write);
    EXPECT_EQ(got.reason, GetParam().floorReason);
    // None of these cases is marked permanent.
    EXPECT_FALSE(got.permanent);
}

constexpr const char* kSecret = "şifre / kart alanı";
constexpr const char* kButton = "ödeme / gönderme / silme düğmesi";

// Secret fields are found from a "password" type (case-insensitive) or from autocomplete tokens
// such as one-time-code, password and cc-* values, even inside a longer token list. Only "type"
// actions count, so clicking a password field is allowed. A non-string type or a null autocomplete
// is ignored.
INSTANTIATE_TEST_SUITE_P(
    SecretFields, ClassifyBrowserTarget,
    ::testing::Values(TargetCase{R"({"i":1,"type":"password"})", "type", kSecret},
                      TargetCase{R"({"type":"PASSWORD"})", "type", kSecret},
                      TargetCase{R"({"type":"text","autocomplete":"one-time-code"})", "type", kSecret},
                      TargetCase{R"({"autocomplete":"current-password"})", "type", kSecret},
                      TargetCase{R"({"autocomplete":"new-password"})", "type", kSecret},
                      TargetCase{R"({"autocomplete":"cc-number"})", "type", kSecret},
                      TargetCase{R"({"autocomplete":"section-pay billing CC-EXP"})", "type", kSecret},
                      TargetCase{R"({"type":"email","autocomplete":"email"})", "type", std::nullopt},
                      TargetCase{R"({"type":"text","name":"Gönder"})", "type", std::nullopt},
                      TargetCase{R"({"type":"password"})", "click", std::nullopt},
                      TargetCase{R"({"type":5,"autocomplete":null})", "type", std::nullopt},
                      TargetCase{R"({})", "type", std::nullopt}));

// Button names match case-insensitively, including Turkish capitals such as "SIPARIŞI" and
// "ÖDEMEYİ". A name only counts for "click", so typing "Send" passes. Names that merely begin with
// a button word, like "Sender" or "Deleted items", do not match.
INSTANTIATE_TEST_SUITE_P(
    PayOrSendButtons, ClassifyBrowserTarget,
    ::testing::Values(
        TargetCase{R"({"name":"Siparişi tamamla"})", "click", kButton},
        TargetCase{R"({"name":"SIPARIŞI TAMAMLA"})", "click", kButton},
        TargetCase{R"({"name":"Siparişi ver"})", "click", kButton},
        TargetCase{R"({"name":"Öde"})", "click", kButton},
        TargetCase{R"({"name":"ÖDEMEYİ ONAYLA"})", "click", kButton},
        TargetCase{R"({"name":"Satın al"})", "click", kButton},
        TargetCase{R"({"name":"Pay now"})", "click", kButton},
        TargetCase{R"({"name":"Buy"})", "click", kButton},
        TargetCase{R"({"name":"Proceed to checkout"})", "click", kButton},
        TargetCase{R"({"name":"Place order"})", "click", kButton},
        TargetCase{R"({"name":"Gönder"})", "click", kButton},
        TargetCase{R"({"name":"Send"})", "click", kButton},
        TargetCase{R"({"name":"Paylaş"})", "click", kButton},
        TargetCase{R"({"name":"Publish"})", "click", kButton},
        TargetCase{R"({"name":"Yayınla"})", "click", kButton},
        TargetCase{R"({"name":"Dosyayı sil"})", "click", kButton},
        TargetCase{R"({"name":"DELETE"})", "click", kButton},
        // Word ends are over ASCII letters: a following Turkish letter ends the word, an ASCII one does not.
        TargetCase{R"({"name":"silş"})", "click", kButton},
        TargetCase{R"({"name":"Silindi"})", "click", std::nullopt},
        TargetCase{R"({"name":"Sender"})", "click", std::nullopt},
        TargetCase{R"({"name":"Buyer info"})", "click", std::nullopt},
        TargetCase{R"({"name":"Deleted items"})", "click", std::nullopt},
        TargetCase{R"({"name":"Kaydet"})", "click", std::nullopt},
        TargetCase{R"({"name":"Send"})", "type", std::nullopt}, TargetCase{R"({})", "click", std::nullopt}));

// Element 3 carries "i" as 3.0, and clicking index 3 is still refused, so an integral double
// matches an integer index.
const char* const kSnapshot =
    R"({"url":"https://shop.example","elements":[{"i":0,"name":"Ara","type":"search"},)"
    R"({"i":1,"type":"password","name":"Şifre"},{"i":2,"name":"Siparişi tamamla"},{"i":3.0,"name":"Send"}]})";

TEST(BrowserFloorRefusal, FindsTheElementByItsNumber) {
    const auto snapshot = boost::json::parse(kSnapshot);
    struct Row {
        const char* params;
        bool refused;
    };
    // Typing into the password field (1) is refused, and so is clicking the order button (2) or
    // "Send" (3). Clicking the password field, or typing into the button, passes, because each
    // reason applies to only one kind of action.
    const Row rows[] = {
        {R"({"type":"type","index":1,"text":"hunter2"})", true},
        {R"({"type":"click","index":2})", true},
        {R"({"type":"click","index":3})", true},
        {R"({"type":"click","index":0})", false},
        {R"({"type":"type","index":0,"text":"ayakkabı"})", false},
        {R"({"type":"type","index":2,"text":"x"})", false},
        {R"({"type":"click","index":1})", false},
        // An element missing from the snapshot passes.
        {R"({"type":"click","index":9})", false},
        {R"({"type":"click"})", false},
    };
    for (const Row& r : rows) {
        const auto refusal = browserFloorRefusal(obj(r.params), snapshot);
        EXPECT_EQ(refusal.has_value(), r.refused) << r.params;
        if (refusal) {
            EXPECT_EQ(*refusal, kRefusal);
        }
    }
}

// A snapshot that is not an object, has no array of elements, or holds items that are not objects
// or lack "i" gives no refusal. The last case's "Sil" would be a button, but it has no number to
// match index 0.
TEST(BrowserFloorRefusal, SnapshotsWithoutElementsPass) {
    const auto params = obj(R"({"type":"click","index":0})");
    for (const char* snapshot : {R"({})", R"({"elements":{}})", R"([])", R"(null)",
                                 R"({"elements":[1,"x",null]})", R"({"elements":[{"name":"Sil"}]})"}) {
        EXPECT_EQ(browserFloorRefusal(params, boost::json::parse(snapshot)), std::nullopt) << snapshot;
    }
}

}  // namespace
}  // namespace velkarin::protocol
