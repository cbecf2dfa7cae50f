/*
 * Checks and answers the /control/ requests. controlRoute parses the target, checks path and
 * method, parses the JSON body of posts and hands each path to its own handler. The handlers read
 * their fields through small helpers that turn any missing, mistyped or out-of-range value into a
 * 400 naming the field. Each handler then calls one PanelState operation and turns its result into
 * a JSON answer. The two GET long-poll routes share longPoll, which re-runs a collector after each
 * wake-up of the state's notifier until it finds something, the deadline passes or the panel
 * stops.
 */
#include "control_routes.hpp"

#include <boost/url.hpp>

#include <charconv>
#include <chrono>

#include "secrets.hpp"
#include "texts.hpp"

namespace velkarin::devpanel {

namespace {

namespace urls = boost::urls;

// Upper bounds in bytes. textField also refuses an empty token or deviceId, while a name may be
// empty.
constexpr size_t kMaxTokenLength = 512;
constexpr size_t kMaxDeviceIdLength = 64;
constexpr size_t kMaxNameLength = 200;
constexpr size_t kMaxCloseReasonBytes = 123;  // a close frame's payload is 125 bytes, 2 of them the code
// Largest count /control/refuse accepts; it fits in unsigned, so the later cast keeps the value.
constexpr unsigned kMaxRefuseCount = 1000000;

// Answers 400 with the field name followed by the shared suffix, so a client sees which member was
// rejected.
Response badField(const Request& request, std::string_view field) {
    return errorResponse(request, http::status::bad_request,
                         std::string(field) + std::string(texts::kFieldInvalidSuffix));
}

// Close codes an endpoint may send: the defined ones and the ranges for libraries and
// applications (4001 is the panel's "unauthorized").
bool sendableCloseCode(int64_t code) {
    // 1004 to 1006 and 1015 are reserved and may not be sent in a close frame, and neither may
    // 1016 to 2999. So 1006 gives 400, while 4001 passes through the 3000 to 4999 range.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// Yields the string only when stringMember finds one that is non-empty and at most maxLength
// bytes. Every other case becomes nullopt, which callers turn into badField.
std::optional<std::string_view> textField(const json::object& body, std::string_view key, size_t maxLength) {
    auto value = common::stringMember(body, key);
    if (!value || value->empty() || value->size() > maxLength) return std::nullopt;
    return value;
}

// Accepts an integer held as any of Boost.JSON's number kinds: int64 as it is, uint64 when it fits
// in int64, and a double only without a fractional part. So 404.0 gives 404, while 404.5, a string
// or a bool gives nullopt.
std::optional<int64_t> intField(const json::object& body, std::string_view key) {
    const auto* value = body.if_contains(key);
    if (!value) return std::nullopt;
    if (const auto* i = value->if_int64()) return *i;
    if (const auto* u = value->if_uint64(); u && *u <= INT64_MAX) return static_cast<int64_t>(*u);
    if (const auto* d = value->if_double(); d && *d == static_cast<double>(static_cast<int64_t>(*d))) {
        return static_cast<int64_t>(*d);
    }
    return std::nullopt;
}

// A member that may be absent or null (both "not given"), or else of one kind.
bool absentOrNull(const json::object& body, std::string_view key) {
    // Callers check this first, so an explicit null falls back to the default just like a missing
    // member. Only a present, non-null value must have the right kind.
    const auto* value = body.if_contains(key);
    return !value || value->is_null();
}

// The url_view borrows the request's target text, so a Query must not outlive the request it was
// parsed from.
struct Query {
    urls::url_view url;

    std::optional<std::string> text(std::string_view key) const {
        const auto params = url.params();
        const auto it = params.find(key);
        // A key without '=' (as in ?after) counts as absent. When a key repeats, find yields its
        // first occurrence.
        if (it == params.end() || !(*it).has_value) return std::nullopt;
        return (*it).value;
    }
    //! Absent: `fallback`; present but not a number: nothing.
    std::optional<uint64_t> number(std::string_view key, uint64_t fallback) const {
        const auto value = text(key);
        if (!value) return fallback;
        uint64_t n = 0;
        // from_chars must consume the whole text. "10" gives 10, while "10ms", "-1", an empty
        // value or an overflowing number give nullopt.
        const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
        if (ec != std::errc{} || end != value->data() + value->size()) return std::nullopt;
        return n;
    }
};

// Unset optional fields become JSON null rather than being left out, so every device object has
// the same members. lastSeq is what a caller passes as after to get only newer messages.
json::object deviceJson(const Device& device) {
    json::object out;
    out["deviceId"] = device.deviceId;
    out["name"] = device.name;
    out["platform"] = device.platform;
    out["arch"] = device.arch;
    out["connected"] = device.connected();
    out["hello"] = device.hello ? *device.hello : json::value(nullptr);
    out["level"] = device.level ? json::value(*device.level) : json::value(nullptr);
    out["hardFloor"] = device.hardFloor ? json::value(*device.hardFloor) : json::value(nullptr);
    out["connections"] = device.connections;
    out["lastSeq"] = device.messages.lastSeq();
    return out;
}

Response devices(PanelState& state, const Request& request) {
    json::array list;
    // Lists every device the state knows, connected or not, in the order its container yields
    // them.
    for (const auto& [id, device] : state.devices()) list.push_back(deviceJson(device));
    return jsonResponse(request, http::status::ok, json::object{{"devices", std::move(list)}});
}

// token and deviceId are required. A name may be absent, null or a string of up to 200 bytes, and
// defaults to empty. A failure from PanelState becomes 500 with its message.
Response registerDevice(PanelState& state, const Request& request, const json::object& body) {
    const auto token = textField(body, "token", kMaxTokenLength);
    if (!token) return badField(request, "token");
    const auto deviceId = textField(body, "deviceId", kMaxDeviceIdLength);
    if (!deviceId) return badField(request, "deviceId");
    std::string name;
    if (!absentOrNull(body, "name")) {
        const auto given = common::stringMember(body, "name");
        if (!given || given->size() > kMaxNameLength) return badField(request, "name");
        name = *given;
    }
    auto registered = state.registerDevice(*token, std::string(*deviceId), std::move(name));
    if (!registered) return errorResponse(request, http::status::internal_server_error, registered.message());
    return jsonResponse(request, http::status::ok, json::object{{"deviceId", (*registered)->deviceId}});
}

// Looks up the body's deviceId; on failure `failure` holds the answer.
Device* bodyDevice(PanelState& state, const Request& request, const json::object& body,
                   std::optional<Response>& failure) {
    // An invalid deviceId gives 400 and an unknown one 404. The caller must return the failure
    // whenever the result is null.
    const auto deviceId = textField(body, "deviceId", kMaxDeviceIdLength);
    if (!deviceId) {
        failure = badField(request, "deviceId");
        return nullptr;
    }
    Device* device = state.device(*deviceId);
    if (!device) failure = errorResponse(request, http::status::not_found, texts::kUnknownDevice);
    return device;
}

// A JSON string is sent as its own text. Any other value is sent as its serialized JSON together
// with the parsed value, which is moved out of the body, so the body must not be read afterwards.
// A send that PanelState refuses gives 409.
Response send(PanelState& state, const Request& request, json::object& body) {
    std::optional<Response> failure;
    Device* device = bodyDevice(state, request, body, failure);
    if (!device) return std::move(*failure);
    auto* message = body.if_contains("message");
    // Only presence is checked, so any JSON value, null included, counts as a message.
    if (!message) return badField(request, "message");
    bool binary = false;
    if (!absentOrNull(body, "binary")) {
        const auto flag = common::boolMember(body, "binary");
        if (!flag) return badField(request, "binary");
        binary = *flag;
    }
    bool sent = false;
    if (const auto* text = message->if_string()) {
        sent = state.send(*device, std::string(*text), binary);
    } else {
        std::string serialized = common::stringifyJson(*message);
        sent = state.send(*device, std::move(serialized), binary,
                          std::make_shared<const json::value>(std::move(*message)));
    }
    if (!sent) return errorResponse(request, http::status::conflict, texts::kNotConnected);
    return jsonResponse(request, http::status::ok, json::object{{"sent", true}});
}

Response level(PanelState& state, const Request& request, const json::object& body) {
    std::optional<Response> failure;
    Device* device = bodyDevice(state, request, body, failure);
    if (!device) return std::move(*failure);
    std::optional<std::string> level;
    if (!absentOrNull(body, "level")) {
        const auto given = common::stringMember(body, "level");
        // "none" is accepted but leaves level unset, the same as absent or null. Any string other
        // than the four listed gives 400. hardFloor likewise stays nullopt when absent or null.
        if (!given || (*given != "read" && *given != "approve" && *given != "auto" && *given != "none")) {
            return badField(request, "level");
        }
        if (*given != "none") level = std::string(*given);
    }
    std::optional<bool> hardFloor;
    if (!absentOrNull(body, "hardFloor")) {
        hardFloor = common::boolMember(body, "hardFloor");
        if (!hardFloor) return badField(request, "hardFloor");
    }
    // A failed save gives 500. Otherwise the answer carries the sent flag as setLevel reports it.
    const auto change = state.setLevel(*device, std::move(level), hardFloor);
    if (!change.saved)
        return errorResponse(request, http::status::internal_server_error, change.saved.message());
    return jsonResponse(request, http::status::ok, json::object{{"sent", change.sent}});
}

Response close(PanelState& state, const Request& request, const json::object& body) {
    std::optional<Response> failure;
    Device* device = bodyDevice(state, request, body, failure);
    if (!device) return std::move(*failure);
    // Defaults are code 1000, an empty reason and a closing handshake rather than a dropped TCP
    // connection. For example, {"deviceId":"d1","code":4001} closes with 4001.
    int64_t code = 1000;
    if (!absentOrNull(body, "code")) {
        const auto given = intField(body, "code");
        if (!given || !sendableCloseCode(*given)) return badField(request, "code");
        code = *given;
    }
    std::string reason;
    if (!absentOrNull(body, "reason")) {
        const auto given = common::stringMember(body, "reason");
        // The limit counts bytes, so a reason with multibyte UTF-8 characters fits fewer than 123
        // characters.
        if (!given || given->size() > kMaxCloseReasonBytes) return badField(request, "reason");
        reason = *given;
    }
    bool drop = false;
    if (!absentOrNull(body, "drop")) {
        const auto given = common::boolMember(body, "drop");
        if (!given) return badField(request, "drop");
        drop = *given;
    }
    // The cast keeps the value, because sendableCloseCode bounded code to 1000 through 4999.
    if (!state.close(*device, static_cast<uint16_t>(code), std::move(reason), drop)) {
        return errorResponse(request, http::status::conflict, texts::kNotConnected);
    }
    return jsonResponse(request, http::status::ok, json::object{{"closed", true}});
}

Response refuse(PanelState& state, const Request& request, const json::object& body) {
    const auto status = intField(body, "status");
    // status must lie in 200..599 and count in 0..1000000, with count defaulting to 1. So
    // {"status":503} refuses just the next upgrade.
    if (!status || *status < 200 || *status > 599) return badField(request, "status");
    int64_t count = 1;
    if (!absentOrNull(body, "count")) {
        const auto given = intField(body, "count");
        if (!given || *given < 0 || *given > kMaxRefuseCount) return badField(request, "count");
        count = *given;
    }
    state.refuseUpgrades(static_cast<unsigned>(*status), static_cast<unsigned>(count));
    // The answer echoes the accepted status and count.
    return jsonResponse(request, http::status::ok, json::object{{"status", *status}, {"count", count}});
}

// Waits until `collect` finds something, the deadline passes or the devpanel stops.
template <typename Collect>
asio::awaitable<void> longPoll(PanelState& state, uint64_t timeoutMs, Collect collect) {
    // timeoutMs is capped at kMaxPollMs, so 90000 waits at most 60000 ms. With 0 the deadline is
    // now, yet collect still runs once.
    const auto deadline =
        Notifier::Clock::now() + std::chrono::milliseconds(std::min<uint64_t>(timeoutMs, kMaxPollMs));
    // collect runs before the first wait and again after every wake-up, so it must rebuild its
    // result from scratch each time.
    while (!collect() && !state.stopping() && Notifier::Clock::now() < deadline) {
        co_await state.notifier().waitUntil(deadline);
    }
}

asio::awaitable<Response> messages(PanelState& state, const Request& request, const Query& query) {
    const auto deviceId = query.text("deviceId");
    // A missing deviceId gives 400, and a deviceId that names no device gives 404.
    Device* device = deviceId ? state.device(*deviceId) : nullptr;
    if (!deviceId) co_return badField(request, "deviceId");
    if (!device) co_return errorResponse(request, http::status::not_found, texts::kUnknownDevice);
    // type and id filter only when non-empty, so an empty parameter matches everything, like an
    // absent one.
    const auto type = query.text("type").value_or("");
    const auto id = query.text("id").value_or("");
    // after and timeoutMs default to 0, so a bare request lists the messages after sequence 0 and
    // answers without waiting.
    const auto after = query.number("after", 0);
    if (!after) co_return badField(request, "after");
    const auto timeoutMs = query.number("timeoutMs", 0);
    if (!timeoutMs) co_return badField(request, "timeoutMs");

    // The body is written directly: the messages may be tens of megabytes each, and building
    // a JSON document first would copy every one of them.
    std::string items;
    co_await longPoll(state, *timeoutMs, [&] {
        // Cleared because collect may run several times; each run lists the matches again from the
        // start.
        items.clear();
        device->messages.forEachAfter(*after, [&](uint64_t seq, const DeviceMessage& entry) {
            if (!type.empty() && messageType(*entry.message) != type) return;
            if (!id.empty() && !messageHasId(*entry.message, id)) return;
            // The items are joined by hand: only the first one comes without a leading comma.
            items += items.empty() ? "{\"seq\":" : ",{\"seq\":";
            items += std::to_string(seq);
            items += ",\"at\":";
            items += common::stringifyJson(json::value(entry.at));
            items += ",\"message\":";
            items += common::stringifyJson(*entry.message);
            items += '}';
        });
        return !items.empty();
    });
    // jsonResponse supplies the status and headers. Its body is then replaced by the hand-built
    // text, and prepare_payload makes Content-Length match it.
    Response response = jsonResponse(request, http::status::ok, json::object{});
    response.body() =
        "{\"messages\":[" + items + "],\"next\":" + std::to_string(device->messages.lastSeq()) + "}";
    response.prepare_payload();
    co_return response;
}

asio::awaitable<Response> events(PanelState& state, const Request& request, const Query& query) {
    const auto after = query.number("after", 0);
    if (!after) co_return badField(request, "after");
    const auto timeoutMs = query.number("timeoutMs", 0);
    if (!timeoutMs) co_return badField(request, "timeoutMs");
    json::array list;
    // list is not cleared between runs. It stays empty until the first run that finds entries, and
    // that run also ends the loop.
    co_await longPoll(state, *timeoutMs, [&] {
        state.feed().forEachAfter(
            *after, [&](uint64_t seq, const FeedEntry& entry) { list.push_back(feedEntryJson(seq, entry)); });
        return !list.empty();
    });
    co_return jsonResponse(request, http::status::ok,
                           json::object{{"events", std::move(list)}, {"next", state.feed().lastSeq()}});
}

}  // namespace

// Only the first x-devpanel-token header is compared with the control token, through sameSecret. A
// request without the header is refused.
bool controlAuthorized(const http::request_header<>& request, std::string_view controlToken) {
    const auto it = request.find(kControlTokenHeader);
    return it != request.end() && sameSecret(it->value(), controlToken);
}

asio::awaitable<Response> controlRoute(PanelState& state, const Request& request) {
    // A target that is not in origin form gives 400.
    const auto target = urls::parse_origin_form(request.target());
    if (!target) co_return errorResponse(request, http::status::bad_request, texts::kNotFound);
    const Query query{*target};
    // path() is percent-decoded, so /control/%64evices matches /control/devices.
    const std::string path = target->path();
    const auto verb = request.method();

    // The GET paths answer 405 to any other method. Paths outside both lists give 404 whatever the
    // method.
    if (path == "/control/devices" || path == "/control/messages" || path == "/control/events") {
        if (verb != http::verb::get)
            co_return errorResponse(request, http::status::method_not_allowed, texts::kMethodNotAllowed);
        if (path == "/control/devices") co_return devices(state, request);
        if (path == "/control/messages") co_return co_await messages(state, request, query);
        co_return co_await events(state, request, query);
    }
    const bool known = path == "/control/devices/register" || path == "/control/send" ||
                       path == "/control/level" || path == "/control/close" || path == "/control/refuse";
    if (!known) co_return errorResponse(request, http::status::not_found, texts::kNotFound);
    if (verb != http::verb::post)
        co_return errorResponse(request, http::status::method_not_allowed, texts::kMethodNotAllowed);
    // The body is parsed only for a known POST path. A body that jsonObjectBody rejects gives 400.
    auto body = jsonObjectBody(request);
    if (!body) co_return errorResponse(request, http::status::bad_request, texts::kBodyNotJson);
    if (path == "/control/devices/register") co_return registerDevice(state, request, *body);
    if (path == "/control/send") co_return send(state, request, *body);
    if (path == "/control/level") co_return level(state, request, *body);
    if (path == "/control/close") co_return close(state, request, *body);
    // The only path left here is /control/refuse.
    co_return refuse(state, request, *body);
}

}  // namespace velkarin::devpanel
