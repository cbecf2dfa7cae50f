/*
 * Holds the device registry and its traffic: devices by id, an index from token digest to id, the
 * live connections, and a feed that wakes long-poll waiters. Pairing and registration create
 * devices and save them to the optional token file. Attach, received, send and detached record
 * each connection's traffic in the device's messages, the log and the feed. Only token digests are
 * stored or written.
 */
#include "panel_state.hpp"

#include <sys/stat.h>

#include "secrets.hpp"
#include "texts.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/log.hpp"

namespace velkarin::devpanel {

namespace {

using common::fail;

// The log's short form of a message: its type, id and size, never its body (bodies carry
// prompts, keys and per-turn tokens).
json::object shortForm(const Device& device, const json::value& message, size_t bytes) {
    json::object out;
    out["deviceId"] = device.deviceId;
    // For a non-object message only the device, any type and the size are kept.
    if (auto t = messageType(message)) out["t"] = *t;
    if (const auto* obj = message.if_object()) {
        if (auto id = common::stringMember(*obj, "id")) out["id"] = *id;
        if (auto runId = common::stringMember(*obj, "runId")) out["runId"] = *runId;
    }
    out["bytes"] = bytes;
    return out;
}

// A missing member becomes an empty view; token-file entries use this for their optional text
// fields.
std::string_view stringOr(const json::object& obj, std::string_view key) {
    return common::stringMember(obj, key).value_or("");
}

}  // namespace

PanelState::PanelState(PanelSettings settings, LogSink& log) : settings_(std::move(settings)), log_(log) {}

bool PanelState::pairingCodeMatches(std::string_view code) const {
    return sameSecret(code, settings_.pairingCode);
}

common::Status PanelState::loadTokenFile() {
    if (!settings_.tokenFile) return common::Ok{};
    std::error_code ec;
    // With no setting or no file there is nothing to load; when the existence check itself fails,
    // loading goes on to the read, which then reports the error.
    if (!std::filesystem::exists(*settings_.tokenFile, ec) && !ec) return common::Ok{};
    const std::string where = settings_.tokenFile->string();
    auto text = common::readWholeFile(*settings_.tokenFile);
    if (!text) return fail(std::string(texts::kTokenFileUnreadable) + text.message());
    auto doc = common::parseJson(*text);
    const json::array* list = nullptr;
    if (doc && doc->is_object()) {
        if (const auto* v = doc->get_object().if_contains("devices")) list = v->if_array();
    }
    // The file must be an object whose devices member is an array; invalid JSON or any other shape
    // fails the whole load.
    if (!list) return fail(std::string(texts::kTokenFileUnreadable) + where);
    for (const auto& item : *list) {
        const auto* obj = item.if_object();
        const auto deviceId = obj ? common::stringMember(*obj, "deviceId") : std::nullopt;
        // An entry without a non-empty deviceId stops loading, and devices made from earlier
        // entries remain.
        if (!deviceId || deviceId->empty()) return fail(std::string(texts::kTokenFileUnreadable) + where);
        // createDevice gives a new device the panel's defaults. hardFloor is then replaced
        // outright by the entry, but level only when the entry has a string level, so an entry
        // saved with a null level gets the current --level again.
        Device& device = createDevice(std::string(*deviceId));
        device.tokenDigest = stringOr(*obj, "tokenSha256");
        device.name = stringOr(*obj, "name");
        device.platform = stringOr(*obj, "platform");
        device.arch = stringOr(*obj, "arch");
        if (auto level = common::stringMember(*obj, "level")) device.level = std::string(*level);
        device.hardFloor = common::boolMember(*obj, "hardFloor");
        if (!device.tokenDigest.empty()) deviceByDigest_[device.tokenDigest] = device.deviceId;
    }
    return common::Ok{};
}

common::Status PanelState::saveTokenFile() {
    if (!settings_.tokenFile) return common::Ok{};
    json::array list;
    // Every known device is written, with null for an unset level or hardFloor.
    for (const auto& [id, device] : devices_) {
        json::object entry;
        entry["deviceId"] = device.deviceId;
        entry["tokenSha256"] = device.tokenDigest;
        entry["name"] = device.name;
        entry["platform"] = device.platform;
        entry["arch"] = device.arch;
        entry["level"] = device.level ? json::value(*device.level) : json::value(nullptr);
        entry["hardFloor"] = device.hardFloor ? json::value(*device.hardFloor) : json::value(nullptr);
        list.push_back(std::move(entry));
    }
    common::AtomicWriteOptions options;
    options.mode = S_IRUSR | S_IWUSR;
    options.dirMode = S_IRWXU;
    auto saved = common::atomicWriteFile(
        *settings_.tokenFile, common::stringifyJsonPretty(json::object{{"devices", std::move(list)}}) + "\n",
        options);
    // The failure is both logged and returned, so callers can report it or undo their change.
    if (!saved) {
        log_.write(texts::kLogTokenFileFailed, {{"error", saved.message()}});
        return fail(std::string(texts::kTokenFileWriteFailed) + saved.message());
    }
    return common::Ok{};
}

Device& PanelState::createDevice(std::string deviceId) {
    // For an id that already exists, the stored device is returned unchanged. Only a new device
    // gets the default level, and it gets hardFloor only when a level is set.
    auto [it, inserted] = devices_.try_emplace(deviceId);
    if (inserted) {
        it->second.deviceId = std::move(deviceId);
        it->second.level = settings_.level;
        if (settings_.level) it->second.hardFloor = settings_.hardFloor;
    }
    return it->second;
}

common::Result<PanelState::Paired> PanelState::pair(std::string name, std::string platform,
                                                    std::string arch) {
    // Draws again until the id is unused, so pairing never takes over an existing device.
    std::string deviceId = randomDeviceId();
    while (devices_.contains(deviceId)) deviceId = randomDeviceId();
    Paired paired{randomDeviceToken(), nullptr};
    Device& device = createDevice(deviceId);
    device.name = std::move(name);
    device.platform = std::move(platform);
    device.arch = std::move(arch);
    device.tokenDigest = tokenDigest(paired.token);
    deviceByDigest_[device.tokenDigest] = deviceId;
    // A failed save removes the new device and its digest again, so the client gets no token that
    // the file lacks. The digest goes first because it is read from the device being erased.
    if (auto saved = saveTokenFile(); !saved) {
        deviceByDigest_.erase(device.tokenDigest);
        devices_.erase(deviceId);
        return saved.error();
    }
    paired.device = &device;
    log_.write(texts::kLogPaired, {{"deviceId", device.deviceId},
                                   {"name", device.name},
                                   {"platform", device.platform},
                                   {"arch", device.arch}});
    feedState(device, "paired", {{"name", device.name}});
    return paired;
}

common::Result<const Device*> PanelState::registerDevice(std::string_view token, std::string deviceId,
                                                         std::string name) {
    const std::string digest = tokenDigest(token);
    // When the token is bound to another id, that device loses its digest, so the token then leads
    // only to the registering device.
    if (auto it = deviceByDigest_.find(digest); it != deviceByDigest_.end() && it->second != deviceId) {
        devices_.find(it->second)->second.tokenDigest.clear();
    }
    Device& device = createDevice(std::move(deviceId));
    // The device's previous token stops working: its old digest leaves the index before the new
    // one is stored.
    if (!device.tokenDigest.empty()) deviceByDigest_.erase(device.tokenDigest);
    device.tokenDigest = digest;
    if (!name.empty()) device.name = std::move(name);
    deviceByDigest_[digest] = device.deviceId;
    log_.write(texts::kLogRegistered, {{"deviceId", device.deviceId}});
    feedState(device, "registered", {{"name", device.name}});
    // The registration stays in memory even when saving fails; only the error is returned.
    if (auto saved = saveTokenFile(); !saved) return saved.error();
    return &device;
}

Device* PanelState::deviceByToken(std::string_view token) {
    if (token.empty()) return nullptr;
    const auto it = deviceByDigest_.find(tokenDigest(token));
    // The digest gives the id, then device() gives the entry; an index entry whose device is gone
    // yields null.
    return it == deviceByDigest_.end() ? nullptr : device(it->second);
}

Device* PanelState::device(std::string_view deviceId) {
    const auto it = devices_.find(deviceId);
    return it == devices_.end() ? nullptr : &it->second;
}

json::object PanelState::levelMembers(const Device& device) const {
    json::object out;
    if (device.level) out["level"] = *device.level;
    if (device.hardFloor) out["hardFloor"] = *device.hardFloor;
    return out;
}

void PanelState::attach(Device& device, const std::shared_ptr<DeviceConnection>& connection) {
    // live_ holds weak references by connection number, so shutdown can reach whichever
    // connections still exist.
    live_[connection->number()] = connection;
    ++device.connections;
    // The newest connection becomes the current one; connections counts each attach and is not
    // lowered on detach.
    device.current = connection;
    log_.write(texts::kLogConnected, {{"deviceId", device.deviceId}, {"connection", connection->number()}});
    feedState(device, "connected", {{"connection", connection->number()}});
    json::object welcome{{"t", "welcome"}, {"deviceId", device.deviceId}};
    for (const auto& kv : levelMembers(device)) welcome[kv.key()] = kv.value();
    // The welcome goes through send, so it is logged and fed like any outgoing message; it carries
    // level and hardFloor only when they are set.
    send(device, common::stringifyJson(welcome), false);
}

void PanelState::received(Device& device, std::string_view text) {
    auto parsed = common::parseJson(text);
    // Text that is not JSON is stored as a JSON string, so every message has a value.
    auto message =
        std::make_shared<const json::value>(parsed ? std::move(*parsed) : json::value(json::string(text)));
    if (messageType(*message) == "hello") device.hello = message;
    const uint64_t seq = device.messages.append(
        DeviceMessage{common::isoTimestamp(std::chrono::system_clock::now()), message});
    auto line = shortForm(device, *message, text.size());
    line["seq"] = seq;
    log_.write(texts::kLogIn, line);
    addFeed(messageFeedEntry(device.deviceId, "in", std::move(message), text));
}

void PanelState::detached(Device& device, const DeviceConnection& connection, const ConnectionEnd& end) {
    live_.erase(connection.number());
    // Only the current connection is cleared, so a late end of an older, replaced connection
    // leaves the newer one in place.
    if (device.current.get() == &connection) device.current.reset();
    json::object detail{{"connection", connection.number()}, {"code", end.code}, {"reason", end.reason}};
    json::object line{{"deviceId", device.deviceId}};
    for (const auto& kv : detail) line[kv.key()] = kv.value();
    log_.write(texts::kLogDisconnected, line);
    feedState(device, "disconnected", std::move(detail));
}

void PanelState::refuseUpgrades(unsigned status, unsigned count) {
    refuseStatus_ = status;
    refuseCount_ = count;
    log_.write(texts::kLogRefuseSet, {{"status", status}, {"count", count}});
}

// Each call uses up one refusal: after refuseUpgrades(503, 2) the next two calls return 503 and
// later calls nothing.
std::optional<unsigned> PanelState::takeRefusal() {
    if (refuseCount_ == 0) return std::nullopt;
    --refuseCount_;
    return refuseStatus_;
}

bool PanelState::send(Device& device, std::string text, bool binary,
                      std::shared_ptr<const json::value> message) {
    // Without a current connection nothing is sent, logged or fed, and the caller gets false.
    if (!device.connected()) return false;
    // A caller may pass the parsed form; otherwise the text is parsed, or kept as a string when it
    // is not JSON.
    if (!message) {
        auto parsed = common::parseJson(text);
        message = std::make_shared<const json::value>(parsed ? std::move(*parsed)
                                                             : json::value(json::string(text)));
    }
    log_.write(texts::kLogOut, shortForm(device, *message, text.size()));
    auto bytes = std::make_shared<const std::string>(std::move(text));
    device.current->send(bytes, binary);
    addFeed(messageFeedEntry(device.deviceId, "out", std::move(message), *bytes));
    return true;
}

PanelState::LevelChange PanelState::setLevel(Device& device, std::optional<std::string> level,
                                             std::optional<bool> hardFloor) {
    // Both values are replaced outright, so passing no hardFloor clears it.
    device.level = std::move(level);
    device.hardFloor = hardFloor;
    json::object line = levelMembers(device);
    line["deviceId"] = device.deviceId;
    log_.write(texts::kLogLevel, line);
    LevelChange change;
    json::object config{{"t", "config"}};
    for (const auto& kv : levelMembers(device)) config[kv.key()] = kv.value();
    // The config reaches the device only if it is connected; the level is saved either way, and
    // both outcomes are returned.
    change.sent = send(device, common::stringifyJson(config), false);
    change.saved = saveTokenFile();
    return change;
}

bool PanelState::close(Device& device, uint16_t code, std::string reason, bool drop) {
    if (!device.connected()) return false;
    // With drop, code and reason are neither used nor logged.
    if (drop) {
        log_.write(texts::kLogDrop,
                   {{"deviceId", device.deviceId}, {"connection", device.current->number()}});
        device.current->drop();
    } else {
        log_.write(texts::kLogClose, {{"deviceId", device.deviceId},
                                      {"connection", device.current->number()},
                                      {"code", code},
                                      {"reason", reason}});
        device.current->close(code, std::move(reason));
    }
    return true;
}

void PanelState::shutdown() {
    stopping_ = true;
    for (auto& [number, weak] : live_) {
        // Close code 1001 is the WebSocket going-away code; waking every waiter afterwards lets
        // pending long polls return.
        if (auto connection = weak.lock()) connection->close(1001, std::string(texts::kShuttingDown));
    }
    notifier_.notifyAll();
}

// Every feed append wakes all waiters, and each waiter then checks its own condition again.
void PanelState::addFeed(FeedEntry entry) {
    feed_.append(std::move(entry));
    notifier_.notifyAll();
}

void PanelState::feedState(const Device& device, std::string kind, json::object detail) {
    FeedEntry entry;
    entry.at = common::isoTimestamp(std::chrono::system_clock::now());
    entry.deviceId = device.deviceId;
    entry.kind = std::move(kind);
    entry.detail = std::move(detail);
    addFeed(std::move(entry));
}

}  // namespace velkarin::devpanel
