/*
 * Turns provider replies, streamed as server-sent events or sent whole as JSON, into one
 * ParsedStep: id, text, thinking, tool calls and token usage. It also reads a Retry-After header.
 * Both stream parsers take chunks through feed, which hands lines_ two readers: wholeLine, a
 * one-pass reader for delta lines in the usual provider layout, and line(), which parses JSON.
 * finish must come last; it passes the remaining text to line() and moves the gathered state out.
 * The Anthropic parser groups lines into events ended by a blank line and keys blocks by index;
 * the chat-completions parser reads each data line alone.
 */
#include "api_replies.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "velkarin/common/text.hpp"

namespace velkarin::node::harness {

namespace {

using common::trimSpace;

// Null when the member is missing or is not an object; the same rule applies to arrayAt.
const json::object* objectAt(const json::object& obj, std::string_view key) {
    const auto* v = obj.if_contains(key);
    return v && v->is_object() ? &v->get_object() : nullptr;
}

const json::array* arrayAt(const json::object& obj, std::string_view key) {
    const auto* v = obj.if_contains(key);
    return v && v->is_array() ? &v->get_array() : nullptr;
}

std::string_view textAt(const json::object& obj, std::string_view key) {
    return common::stringMember(obj, key).value_or("");
}

//! A token count or an index; anything that is not a number counts as `otherwise`.
int64_t intAt(const json::object* obj, std::string_view key, int64_t otherwise = 0) {
    // A null object is allowed, so nested lookups such as usage details chain without their own
    // checks.
    if (!obj) return otherwise;
    const auto* v = obj->if_contains(key);
    if (!v) return otherwise;
    const auto n = common::asNumber(*v);
    // NaN and infinities fall back before the cast. Fractions are cut toward zero, so 12.9 gives
    // 12.
    return n && std::isfinite(*n) ? static_cast<int64_t>(*n) : otherwise;
}

//! The payload as an object; "[DONE]", blanks and text that is not a JSON object give nothing.
std::optional<json::object> payloadObject(std::string_view payload) {
    if (payload.empty() || payload == "[DONE]") return std::nullopt;
    auto parsed = common::parseJson(payload);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    // Moves the object out of the parsed value instead of copying it.
    return std::move(parsed->as_object());
}

//! The arguments object's JSON text, "{}" when missing.
std::string argumentsOf(const json::value* input) {
    // A missing or null input gives "{}"; any other value, object or not, is serialized as it
    // stands.
    return input && !input->is_null() ? common::stringifyJson(*input) : "{}";
}

}  // namespace

// ---- Anthropic event stream ----

//! The delta kind a delta's `type` names.
std::optional<DeltaKind> deltaKindOf(std::string_view type) {
    // Any other delta type gives nothing, and the callers then ignore that delta.
    if (type == "text_delta") return DeltaKind::Text;
    if (type == "thinking_delta") return DeltaKind::Thinking;
    if (type == "input_json_delta") return DeltaKind::PartialJson;
    return std::nullopt;
}

void AnthropicSseParser::feed(std::string_view chunk) {
    lines_.feed(
        chunk, [this](const char* l, const char* end) { return wholeLine(l, end); },
        [this](std::string_view l) { line(l); });
}

// A delta's data line as the provider writes it, read in one pass with its text going straight to
// its block; the same effect as line() with the line.
size_t AnthropicSseParser::wholeLine(const char* line, const char* end) {
    // Outside Direct mode every line is read by line().
    if (deltas_ != SseDeltas::Direct) return SseLines::kNotTaken;
    if (*line == '\r' || *line == '\n') {  // the blank line that ends an event
        // The same handling that line() gives an empty line.
        dispatch();
        return 0;
    }
    // Only the first data line of an event that is still Open is read here. Later lines, and
    // events already applied or dropped, go the usual way so line() can undo or drop them.
    if (hasData_ || eventState_ != EventState::Open) return SseLines::kNotTaken;
    if (*line == 'e') {
        // An event line that dispatch will treat as `content_block_delta` when the payload names
        // no type.
        const char* lineBreak = writtenAnthropicDeltaEvent(line, end);
        if (!lineBreak) return SseLines::kNotTaken;
        event_.clear();
        deltaEvent_ = true;
        return static_cast<size_t>(lineBreak - line);
    }
    const auto head = readWrittenAnthropicHead(line, end);
    if (!head) return SseLines::kNotTaken;
    // Null when no started block at that index has the matching type; the line must still read
    // fully for the delta to count.
    std::string* text = deltaText(head->index, head->kind);
    const size_t before = text ? text->size() : 0;
    const char* after = appendJsonString(line, head->string, end, text);
    const char* lineBreak = after ? writtenAnthropicTail(after, end) : nullptr;
    if (!lineBreak) {
        // Cuts back what was appended, so reading the line again through line() does not double
        // the text.
        if (text) text->resize(before);
        return SseLines::kNotTaken;
    }
    // Remembers where the text stood, so a further data line in this event can take the delta
    // back.
    undo_ = {text, before};
    // Marks the event as applied already, so dispatch does not apply it a second time.
    eventState_ = EventState::Direct;
    hasData_ = true;
    return static_cast<size_t>(lineBreak - line);
}

void AnthropicSseParser::line(std::string_view text) {
    if (text.empty()) return dispatch();
    if (text.starts_with("event:")) {
        // A new event name clears the flag left by a directly read event line.
        event_ = trimSpace(text.substr(6));
        deltaEvent_ = false;
    } else if (text.starts_with("data:")) {
        std::string_view value = text.substr(5);
        // Only one leading space is removed; further spaces belong to the value.
        if (value.starts_with(' ')) value.remove_prefix(1);
        if (eventState_ == EventState::Direct) {
            // The event's payload so far is a whole JSON object: more text after it makes the
            // joined payload no JSON at all, and the event counts for nothing.
            if (trimSpace(value).empty()) return;
            // For example, a delta that turned "Hel" into "Hello" is cut back to size 3.
            if (undo_.text) undo_.text->resize(undo_.size);
            eventState_ = EventState::Dropped;
        }
        // The rest of a dropped event is ignored until dispatch resets the state.
        if (eventState_ == EventState::Dropped) return;
        // A delta is applied as soon as its line is read, without keeping the line.
        if (!hasData_ && deltas_ == SseDeltas::Direct && applyDirectDelta(trimSpace(value))) {
            eventState_ = EventState::Direct;
            hasData_ = true;
            return;
        }
        // Several data lines of one event are joined with '\n'.
        if (hasData_) data_ += '\n';
        data_.append(value);
        hasData_ = true;
    }
}

void AnthropicSseParser::dispatch() {
    // Only Open events are parsed here: Direct ones were applied as they were read, and Dropped
    // ones count for nothing.
    if (hasData_ && eventState_ == EventState::Open) {
        if (auto payload = payloadObject(trimSpace(data_))) {
            const std::string_view type = textAt(*payload, "type");
            // The payload's own `type` comes first; then `content_block_delta` for a directly read
            // event line; then the `event:` name.
            apply(*payload, !type.empty() ? type
                            : deltaEvent_ ? std::string_view("content_block_delta")
                                          : std::string_view(event_));
        }
    }
    // Every per-event field is reset, the undo record included, so the next event starts Open.
    event_.clear();
    deltaEvent_ = false;
    data_.clear();
    hasData_ = false;
    eventState_ = EventState::Open;
    undo_ = {};
}

bool AnthropicSseParser::applyDirectDelta(std::string_view payload) {
    const auto delta = readAnthropicDelta(payload);
    if (!delta) return false;
    // A recognized payload that carries no delta is taken without changing anything.
    if (!delta->hasDelta) return true;
    const auto kind = deltaKindOf(delta->type);
    if (std::string* text = kind ? deltaText(delta->index, *kind) : nullptr) {
        // The undo record is set before appending, so line() can restore the old size.
        undo_ = {text, text->size()};
        appendJsonStringContent(*text, *kind == DeltaKind::Text       ? delta->text
                                       : *kind == DeltaKind::Thinking ? delta->thinking
                                                                      : delta->partialJson);
    }
    return true;
}

std::string* AnthropicSseParser::deltaText(int64_t index, DeltaKind kind) {
    // Consecutive deltas to the same block skip the map search. A null result is cached too, which
    // is why a new block invalidates the cache.
    if (lastTarget_.known && lastTarget_.index == index && lastTarget_.kind == kind) return lastTarget_.text;
    std::string* text = nullptr;
    if (const auto it = blocks_.find(index); it != blocks_.end()) {
        Block& b = it->second;
        const std::string_view blockType = kind == DeltaKind::Text       ? "text"
                                           : kind == DeltaKind::Thinking ? "thinking"
                                                                         : "tool_use";
        // The delta kind must match the block type; for example, a text_delta aimed at a tool_use
        // block is ignored.
        if (b.type == blockType) text = &b.text;
    }
    lastTarget_ = {true, index, kind, text};
    return text;
}

void AnthropicSseParser::apply(const json::object& payload, std::string_view type) {
    if (type == "message_start") {
        const auto* message = objectAt(payload, "message");
        if (!message) return;
        if (auto id = common::stringMember(*message, "id")) id_ = std::string(*id);
        const auto* usage = objectAt(*message, "usage");
        // Counts from message_start are added to the running usage, not assigned.
        usage_.freshInput += intAt(usage, "input_tokens");
        usage_.output += intAt(usage, "output_tokens");
        usage_.cached += intAt(usage, "cache_read_input_tokens");
        usage_.cacheCreation += intAt(usage, "cache_creation_input_tokens");
    } else if (type == "content_block_start") {
        const int64_t index = intAt(&payload, "index");
        const auto* block = objectAt(payload, "content_block");
        if (!block) return;
        const std::string_view kind = textAt(*block, "type");
        Block b{std::string(kind), {}, {}, {}};
        if (kind == "tool_use") {
            const auto id = common::stringMember(*block, "id");
            // A tool use without an id is named after its index; index 2 gives "call-2".
            b.id = id ? std::string(*id) : "call-" + std::to_string(index);
            b.name = textAt(*block, "name");
            const auto* input = objectAt(*block, "input");
            // A non-empty input at the start becomes the initial text, and input_json_delta pieces
            // are appended to it. An empty input leaves the text empty, so the deltas alone form
            // the JSON.
            if (input && !input->empty()) b.text = common::stringifyJson(*input);
        } else if (kind == "thinking") {
            b.text = textAt(*block, "thinking");
        } else if (kind == "text") {
            b.text = textAt(*block, "text");
        } else {
            // Blocks of other types are not kept, so their deltas find no target.
            return;
        }
        blocks_[index] = std::move(b);
        // The block may have replaced one of another type, so the cached target could be stale.
        lastTarget_.known = false;
    } else if (type == "content_block_delta") {
        const auto* delta = objectAt(payload, "delta");
        if (!delta) return;
        const auto kind = deltaKindOf(textAt(*delta, "type"));
        if (std::string* text = kind ? deltaText(intAt(&payload, "index"), *kind) : nullptr) {
            *text += textAt(*delta, *kind == DeltaKind::Text       ? "text"
                                    : *kind == DeltaKind::Thinking ? "thinking"
                                                                   : "partial_json");
        }
    } else if (type == "message_delta") {
        const auto* usage = objectAt(payload, "usage");
        if (!usage) return;
        // Taking the larger value keeps a count from shrinking; the input count is taken only when
        // message_start gave none.
        usage_.output = std::max(usage_.output, intAt(usage, "output_tokens"));
        if (usage_.freshInput == 0) usage_.freshInput = intAt(usage, "input_tokens");
        usage_.cached = std::max(usage_.cached, intAt(usage, "cache_read_input_tokens"));
        usage_.cacheCreation = std::max(usage_.cacheCreation, intAt(usage, "cache_creation_input_tokens"));
    }
}

ParsedStep AnthropicSseParser::finish() {
    // Reads the last unterminated line, then dispatches the final event even without a closing
    // blank line.
    lines_.finish([this](std::string_view l) { line(l); });
    dispatch();
    ParsedStep step;
    step.id = id_;
    step.usage = usage_;
    // The text of a reply is usually one block: it is moved, not copied.
    const auto take = [](std::string& to, std::string& from) {
        if (to.empty())
            to = std::move(from);
        else
            to += from;
    };
    // Text and thinking blocks are joined without a separator. Tool uses without a name are
    // dropped, and empty arguments become "{}".
    for (auto& [index, b] : blocks_) {
        if (b.type == "text")
            take(step.text, b.text);
        else if (b.type == "thinking")
            take(step.thinking, b.text);
        else if (b.type == "tool_use" && !b.name.empty())
            step.calls.push_back({b.id, b.name, b.text.empty() ? "{}" : std::move(b.text)});
    }
    // The blocks were moved from, so they are cleared along with the target cache that could point
    // into them.
    blocks_.clear();
    lastTarget_.known = false;
    return step;
}

// ---- chat-completions event stream ----

namespace {

//! Sets `to` to the text of `from`; the id repeated by every chunk is only compared.
void assignString(std::optional<std::string>& to, JsonStringView from) {
    // An unescaped id equal to the stored one is left alone. An escaped one cannot be compared
    // byte for byte, so it is decoded again.
    if (to && !from.escaped && *to == from.raw) return;
    if (!to) to.emplace();
    to->clear();  // keeps its storage
    appendJsonStringContent(*to, from);
}

}  // namespace

void OpenAiSseParser::feed(std::string_view chunk) {
    lines_.feed(
        chunk, [this](const char* l, const char* end) { return wholeLine(l, end); },
        [this](std::string_view l) { line(l); });
}

// A chunk's data line as providers write it, read in one pass with its text going straight to the
// reply's text or to a known call's arguments; the same effect as line() with the line.
size_t OpenAiSseParser::wholeLine(const char* line, const char* end) {
    if (deltas_ != SseDeltas::Direct) return SseLines::kNotTaken;
    // A blank line ends no event in this stream, so it needs no handling.
    if (*line == '\r' || *line == '\n') return 0;  // a blank line says nothing here
    const auto head =
        readWrittenOpenAiHead(line, end, idPlain_ ? std::string_view(*id_) : std::string_view());
    if (!head) return SseLines::kNotTaken;
    std::string* text = &text_;
    if (head->call) {
        // Only later pieces of a call already seen by index are read here; the cache avoids a map
        // search for each piece.
        if (!lastCall_.call || lastCall_.index != head->index) {
            // A call's first piece, which names it, is read the usual way.
            const auto it = calls_.find(head->index);
            if (it == calls_.end()) return SseLines::kNotTaken;
            lastCall_ = {head->index, &it->second};
        }
        text = &lastCall_.call->arguments;
    }
    const size_t before = text->size();
    const char* after = appendJsonString(line, head->string, end, text);
    const char* lineBreak = after ? writtenOpenAiTail(line, after, end, head->call) : nullptr;
    if (!lineBreak) {
        // The appended text is cut back so that line() can read the line afresh.
        text->resize(before);
        return SseLines::kNotTaken;
    }
    // The id is reassigned only when the line carries a different one.
    if (!head->sameId) assignId(head->id);
    return static_cast<size_t>(lineBreak - line);
}

void OpenAiSseParser::line(std::string_view raw) {
    const std::string_view text = trimSpace(raw);
    if (!text.starts_with("data:")) return;
    const std::string_view data = trimSpace(text.substr(5));
    // When readOpenAiDelta fills delta_, the chunk is applied from it without building a JSON
    // tree.
    if (deltas_ == SseDeltas::Direct && readOpenAiDelta(data, delta_)) return applyDirectDelta();
    auto payload = payloadObject(data);
    if (!payload) return;
    if (auto id = common::stringMember(*payload, "id")) {
        id_ = std::string(*id);
        // The id came through JSON and was not checked, so wholeLine stops comparing against it.
        idPlain_ = false;
    }
    // Only the first choice is read.
    if (const auto* choices = arrayAt(*payload, "choices");
        choices && !choices->empty() && (*choices)[0].is_object()) {
        if (const auto* delta = objectAt((*choices)[0].get_object(), "delta")) {
            text_ += textAt(*delta, "content");
            if (const auto* calls = arrayAt(*delta, "tool_calls")) {
                for (const auto& entry : *calls) {
                    if (!entry.is_object()) continue;
                    const auto& e = entry.get_object();
                    // An entry is created on first sight; a missing index counts as 0. Names and
                    // arguments are appended across chunks.
                    Call& call = calls_[intAt(&e, "index")];
                    if (auto id = common::stringMember(e, "id")) call.id = std::string(*id);
                    if (const auto* fn = objectAt(e, "function")) {
                        call.name += textAt(*fn, "name");
                        call.arguments += textAt(*fn, "arguments");
                    }
                }
            }
        }
    }
    if (const auto* usage = objectAt(*payload, "usage")) {
        // Usage is assigned, not added, so the last chunk that carries it wins.
        input_ = intAt(usage, "prompt_tokens");
        output_ = intAt(usage, "completion_tokens");
        cached_ = intAt(objectAt(*usage, "prompt_tokens_details"), "cached_tokens");
    }
}

void OpenAiSseParser::assignId(JsonStringView id) {
    assignString(id_, id);
    // An id is plain when it is non-empty and has no quote, backslash or control character. Its
    // JSON text then equals its value, so wholeLine can compare the bytes.
    idPlain_ = !id_->empty() && std::none_of(id_->begin(), id_->end(), [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
}

void OpenAiSseParser::applyDirectDelta() {
    if (delta_.id) assignId(*delta_.id);
    appendJsonStringContent(text_, delta_.content);
    for (const OpenAiCallDelta& entry : delta_.calls) {
        Call& call = calls_[entry.index];
        if (entry.id) assignString(call.id, *entry.id);
        appendJsonStringContent(call.name, entry.name);
        appendJsonStringContent(call.arguments, entry.arguments);
    }
}

ParsedStep OpenAiSseParser::finish() {
    lines_.finish([this](std::string_view l) { line(l); });
    ParsedStep step;
    step.id = id_;
    step.text = std::move(text_);
    // Cached tokens are taken out of the prompt count, clamped at 0: 1000 prompt tokens with 800
    // cached give 200 fresh. Cache creation is 0.
    step.usage = {std::max<int64_t>(0, input_ - cached_), output_, cached_, 0};
    for (auto& [index, c] : calls_) {
        // Calls without a name are dropped; a call without an id gets "call-<index>".
        if (c.name.empty()) continue;
        step.calls.push_back({c.id.value_or("call-" + std::to_string(index)), std::move(c.name),
                              c.arguments.empty() ? "{}" : std::move(c.arguments)});
    }
    calls_.clear();
    // The cached call pointer into calls_ is cleared along with the calls.
    lastCall_ = {};
    return step;
}

// Parses a whole stream at once with a fresh parser.
ParsedStep parseAnthropicSse(std::string_view text) {
    AnthropicSseParser parser;
    parser.feed(text);
    return parser.finish();
}

ParsedStep parseOpenAiSse(std::string_view text) {
    OpenAiSseParser parser;
    parser.feed(text);
    return parser.finish();
}

// ---- non-streamed replies ----

ParsedStep readAnthropicReply(const json::object& reply) {
    ParsedStep step;
    if (auto id = common::stringMember(reply, "id")) step.id = std::string(*id);
    size_t toolUses = 0;
    if (const auto* content = arrayAt(reply, "content")) {
        for (const auto& v : *content) {
            if (!v.is_object()) continue;
            const auto& block = v.get_object();
            const std::string_view type = textAt(block, "type");
            if (type == "text") {
                step.text += textAt(block, "text");
            } else if (type == "thinking") {
                step.thinking += textAt(block, "thinking");
            } else if (type == "tool_use") {
                // The position counts every tool_use block, the skipped unnamed ones included. So
                // a second tool use without an id becomes "call-1".
                const size_t position = toolUses++;
                const std::string_view name = textAt(block, "name");
                if (name.empty()) continue;
                const auto id = common::stringMember(block, "id");
                step.calls.push_back({id ? std::string(*id) : "call-" + std::to_string(position),
                                      std::string(name), argumentsOf(block.if_contains("input"))});
            }
        }
    }
    const auto* usage = objectAt(reply, "usage");
    // Usage in the order fresh input, output, cache read, cache creation; any missing count is 0.
    step.usage = {intAt(usage, "input_tokens"), intAt(usage, "output_tokens"),
                  intAt(usage, "cache_read_input_tokens"), intAt(usage, "cache_creation_input_tokens")};
    return step;
}

ParsedStep readOpenAiReply(const json::object& reply) {
    ParsedStep step;
    if (auto id = common::stringMember(reply, "id")) step.id = std::string(*id);
    const auto* choices = arrayAt(reply, "choices");
    const json::object* message = nullptr;
    if (choices && !choices->empty() && (*choices)[0].is_object())
        message = objectAt((*choices)[0].get_object(), "message");
    if (message) {
        step.text = textAt(*message, "content");
        if (const auto* calls = arrayAt(*message, "tool_calls")) {
            size_t position = 0;
            for (const auto& v : *calls) {
                // The index counts every entry, the skipped ones included, so fallback ids follow
                // the array positions.
                const size_t index = position++;
                if (!v.is_object()) continue;
                const auto& call = v.get_object();
                const auto* fn = objectAt(call, "function");
                // Calls without a `function` object or a name are dropped.
                if (!fn || textAt(*fn, "name").empty()) continue;
                const auto id = common::stringMember(call, "id");
                const std::string_view arguments = textAt(*fn, "arguments");
                step.calls.push_back({id ? std::string(*id) : "call-" + std::to_string(index),
                                      std::string(textAt(*fn, "name")),
                                      arguments.empty() ? "{}" : std::string(arguments)});
            }
        }
    }
    const auto* usage = objectAt(reply, "usage");
    const int64_t input = intAt(usage, "prompt_tokens");
    const int64_t cached =
        intAt(usage ? objectAt(*usage, "prompt_tokens_details") : nullptr, "cached_tokens");
    step.usage = {std::max<int64_t>(0, input - cached), intAt(usage, "completion_tokens"), cached, 0};
    return step;
}

// ---- retry-after ----

std::optional<int64_t> retryAfterSeconds(std::optional<std::string_view> header,
                                         std::chrono::system_clock::time_point now) {
    if (!header) return std::nullopt;
    const std::string_view text = trimSpace(*header);
    if (text.empty()) return std::nullopt;
    const size_t digits = text.find_first_not_of("0123456789");
    // Seconds are one or more digits, optionally followed by a dot and at least one more digit.
    // "120" and "1.5" qualify; "1.", ".5" and "-1" do not.
    const bool seconds =
        digits != 0 && (digits == std::string_view::npos ||
                        (text[digits] == '.' && digits + 1 < text.size() &&
                         text.find_first_not_of("0123456789", digits + 1) == std::string_view::npos));
    // Fractions round up: "1.5" gives 2.
    if (seconds) return static_cast<int64_t>(std::ceil(std::stod(std::string(text))));

    // An HTTP date in its preferred form, "Sun, 06 Nov 1994 08:49:37 GMT".
    std::tm tm{};
    const std::string copy(text);
    const char* end = strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    // Text left over after the date, or a date that does not match the form, gives nothing.
    if (!end || *end != '\0') return std::nullopt;
    // timegm reads the parsed fields as UTC, matching the GMT in the format.
    const auto at = std::chrono::system_clock::from_time_t(timegm(&tm));
    const auto wait = std::chrono::duration<double>(at - now).count();
    // A date already past gives 0; a date 2.3 seconds ahead gives 3.
    return std::max<int64_t>(0, static_cast<int64_t>(std::ceil(wait)));
}

}  // namespace velkarin::node::harness
