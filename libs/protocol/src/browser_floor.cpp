/*
 * Decides whether a browser step hits the hard floor. A step does so by typing into a password,
 * one-time-code or card field, or by clicking an element whose name matches the payment, sending
 * and deletion words. browserFloorTarget yields the element index of a type or click step only
 * when the hard floor is on. browserFloorRefusal looks that index up in a page snapshot's
 * "elements" and returns the floor text when classifyBrowserTarget marks the element Floor.
 */
#include "velkarin/protocol/browser_floor.hpp"
#include "velkarin/common/text.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "velkarin/common/json.hpp"
#include "velkarin/protocol/trust_tables.hpp"
#include "velkarin/protocol/trust_texts.hpp"

namespace velkarin::protocol {

namespace {

// The checks below search for these as substrings, so "cc-" catches every autocomplete token that
// contains it, such as "cc-number" or "cc-csc".
constexpr std::array<std::string_view, 4> kSecretAutocomplete{"one-time-code", "current-password",
                                                              "new-password", "cc-"};

// Accepts int64 values, uint64 values that fit in int64, and whole doubles within ±9e18, which
// keeps the cast defined. For example, 3.0 gives 3, while 3.5 or a string gives nothing.
std::optional<std::int64_t> integerOf(const boost::json::value& v) {
    if (v.is_int64()) return v.get_int64();
    if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
        return static_cast<std::int64_t>(v.get_uint64());
    }
    if (v.is_double()) {
        const double d = v.get_double();
        if (d >= -9.0e18 && d <= 9.0e18 && d == static_cast<double>(static_cast<std::int64_t>(d))) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

// Both the type and the autocomplete text are lowercased first, so "PASSWORD" counts. Autocomplete
// matches on any substring of the tokens above.
bool isSecretField(const boost::json::object& element) {
    if (common::lowerAscii(common::stringMember(element, "type").value_or("")) == "password") return true;
    const std::string autocomplete =
        common::lowerAscii(common::stringMember(element, "autocomplete").value_or(""));
    return std::any_of(kSecretAutocomplete.begin(), kSecretAutocomplete.end(),
                       [&](std::string_view token) { return autocomplete.find(token) != std::string::npos; });
}

// Returns the first element whose "i" equals the index. It returns null when the snapshot is not
// an object, has no "elements" array, or has no matching element; an "i" that is not an integer
// never matches.
const boost::json::object* findElement(const boost::json::value& snapshot, std::int64_t index) {
    const auto* obj = snapshot.if_object();
    const auto* elements = obj ? obj->if_contains("elements") : nullptr;
    if (!elements || !elements->is_array()) return nullptr;
    for (const auto& el : elements->get_array()) {
        const auto* element = el.if_object();
        const auto* i = element ? element->if_contains("i") : nullptr;
        if (i && integerOf(*i) == index) return element;
    }
    return nullptr;
}

}  // namespace

// Only "type" and "click" steps have a target. A missing or non-integer index gives nothing.
std::optional<std::int64_t> browserFloorTarget(const boost::json::object& params, bool hardFloor) {
    if (!hardFloor) return std::nullopt;
    const auto type = common::stringMember(params, "type");
    if (type != "type" && type != "click") return std::nullopt;
    const auto* index = params.if_contains("index");
    return index ? integerOf(*index) : std::nullopt;
}

ActionClass classifyBrowserTarget(const boost::json::object& element, std::string_view act) {
    if (act == "type" && isSecretField(element)) {
        return {ActionKind::Floor, std::string(trust_text::kSecretField), false};
    }
    // An element without a name is tested as empty text.
    if (act == "click" && PAY_OR_SEND.test(common::stringMember(element, "name").value_or(""))) {
        return {ActionKind::Floor, std::string(trust_text::kPayOrSendButton), false};
    }
    return {ActionKind::Write, std::nullopt, false};
}

// When there is no integer index or no matching element in the snapshot, nothing is refused here.
std::optional<std::string> browserFloorRefusal(const boost::json::object& params,
                                               const boost::json::value& snapshot) {
    const auto* index = params.if_contains("index");
    const auto target = index ? integerOf(*index) : std::nullopt;
    if (!target) return std::nullopt;
    const auto* element = findElement(snapshot, *target);
    if (!element) return std::nullopt;
    const auto act = common::stringMember(params, "type").value_or("");
    if (classifyBrowserTarget(*element, act).kind == ActionKind::Floor)
        return std::string(trust_text::kBrowserFloor);
    return std::nullopt;
}

}  // namespace velkarin::protocol
