#pragma once
// A small declarative schema toolkit for JSON messages.
//
// A Schema is built once (usually as a function-local static) from the factory functions below and
// the modifiers on Schema, then used to validate many values:
//
//     static const Schema rule = object({
//         {"id", text().pattern("[a-z0-9][a-z0-9_-]{1,63}", "kimlik biçimi")},
//         {"name", text().trim().min(2).max(120)},
//         {"enabled", boolean().withDefault(true)},
//     }).strict();
//     Checked c = rule.validate(std::move(value));
//     if (!c) report(c.problem().path, c.problem().message);
//
// Validation takes the value by value and works on it in place: members are checked, defaults are
// inserted, trimmed texts replace their originals and unknown members are dropped, and the same
// value is handed back. Move large messages in: no text is copied (a 70 MB base64 member is only
// scanned once, and not at all when its byte length already proves its character length).
//
// The first problem found stops the validation. Its path is the dotted path of the field
// ("body.hooks.rules.3.conditions.0.pattern"; empty for the value itself), its message the one
// given to the rule that failed, or the toolkit's own wording.
//
// Rules of the road:
// - Text lengths count Unicode code points of the UTF-8 text.
// - `integer()` accepts JSON integers and integral doubles (3.0, 1e3) and hands back an int64;
//   2.5 and "2" are refused. `number()` accepts any finite JSON number.
// - `pattern()` must match the whole value (it is anchored at both ends; `$` does not admit a
//   trailing line break).
// - An absent object member is refused unless it is `optional()` or has a default; a null member
//   is refused unless `nullable()`. A default is inserted and then checked like a given value
//   (so `params` defaulting to {} still needs its required members).
// - Objects drop unknown members by default, refuse them when `strict()` and keep them when
//   `passthrough()`. Known members are checked in declaration order, unknown ones after them.
// - Arrays and maps check their counts before their items.
// - Refinements run, in order, after the value passed its own kind's checks; each may reject the
//   value with a message or change it (normalise) in place.
#include <boost/json.hpp>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkarin::protocol {

namespace json = boost::json;

//! The first problem a validation found.
struct Problem {
    std::string path;     //!< dotted field path; empty when the value itself is at fault
    std::string message;  //!< what is wrong, ready to be shown to the panel user
};

//! Either the validated (normalised) value or the first problem.
class [[nodiscard]] Checked {
  public:
    Checked(json::value value) : value_(std::move(value)) {}
    Checked(Problem problem) : problem_(std::move(problem)) {}

    bool ok() const { return !problem_; }
    explicit operator bool() const { return ok(); }

    json::value& value() & { return value_; }
    const json::value& value() const& { return value_; }
    json::value&& value() && { return std::move(value_); }
    const Problem& problem() const { return *problem_; }

  private:
    json::value value_;
    std::optional<Problem> problem_;
};

//! A refinement: returns a message to reject the value, or nothing to accept it (after possibly
//! normalising it in place).
using Refinement = std::function<std::optional<std::string>(json::value& value)>;

struct SchemaNode;
struct Member;

//! An immutable validation rule. Modifiers return a changed copy; applying a modifier to a kind it
//! does not fit (`trim()` on an integer) is a programmer error and throws std::logic_error.
class Schema {
  public:
    //! Validates `value`, normalising it in place; see the header comment.
    Checked validate(json::value value) const;

    //! Text: at least `n` characters. Integer, number: at least `n`. Array, map: at least `n` items.
    Schema min(double n, std::string message = {}) const;
    //! Text: at most `n` characters. Integer, number: at most `n`. Array, map: at most `n` items.
    Schema max(double n, std::string message = {}) const;
    //! Text: the whole value must match the PCRE2 pattern (our own, trusted pattern).
    Schema pattern(std::string_view regex, std::string message = {}) const;
    //! Text: white space (Unicode) is removed at both ends before the length and pattern checks,
    //! and the trimmed text is what validation hands back.
    Schema trim() const;

    //! Object: unknown members are refused.
    Schema strict() const;
    //! Object: unknown members are kept as they are.
    Schema passthrough() const;
    //! Object: the same object with more members (replacing members of the same name).
    Schema extend(std::vector<Member> members) const;

    //! As an object member: may be absent.
    Schema optional() const;
    //! As an object member: inserted with `value` when absent.
    Schema withDefault(json::value value) const;
    //! Null is accepted as it is.
    Schema nullable() const;
    //! Adds a check or normalisation run after the kind's own checks.
    Schema refine(Refinement refinement) const;
    //! Replaces the message given when the value is of the wrong kind.
    Schema kindMessage(std::string message) const;

    //! Used by the factory functions; SchemaNode is private to the toolkit.
    explicit Schema(std::shared_ptr<const SchemaNode> node) : node_(std::move(node)) {}
    const SchemaNode& node() const { return *node_; }

  private:
    std::shared_ptr<SchemaNode> edit() const;

    std::shared_ptr<const SchemaNode> node_;
};

//! A named member of an object schema.
struct Member {
    std::string name;
    Schema schema;
};

//! One variant of a discriminated union: the discriminator's value and the schema it selects.
struct Variant {
    std::string tag;
    Schema schema;
};

Schema text();
Schema integer();
Schema number();
Schema boolean();
//! Any JSON value, kept as it is.
Schema anyJson();
//! A text equal to one of `choices`.
Schema oneOf(std::initializer_list<std::string_view> choices);
Schema oneOf(const std::vector<std::string>& choices);
//! An object with the given members (see the header comment for unknown members).
Schema object(std::vector<Member> members);
//! An array whose items all satisfy `item`.
Schema arrayOf(Schema item);
//! An object used as a map: every key satisfies the text schema `key`, every value `value`.
//! `max()` limits the number of entries.
Schema mapOf(Schema key, Schema value);
//! An object whose member `discriminator` (a text) selects the schema of the whole value. Variant
//! schemas that are objects accept the discriminator member without declaring it.
Schema unionOn(std::string discriminator, std::vector<Variant> variants);

}  // namespace velkarin::protocol
