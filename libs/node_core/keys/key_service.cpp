/*
 * Carries out the `keys` operations on the file store. Every read and write of the store runs on
 * the worker pool under the service's lock, while key checks and scrypt work run with the lock
 * released. Operations that check keys first copy a snapshot, then check without the lock, then
 * re-read the store and apply their results to its current contents, so changes made in between
 * are kept. executeKeys routes each op to one of these methods and returns the object sent back as
 * the call's result.
 */
#include "key_service.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "key_backup.hpp"
#include "key_record.hpp"
#include "key_texts.hpp"
#include "velkarin/ai_keys/check.hpp"
#include "velkarin/ai_keys/providers.hpp"
#include "velkarin/common/random.hpp"
#include "velkarin/common/text.hpp"
#include "velkarin/protocol/key_calls.hpp"

namespace velkarin::node_core::keys {

namespace {

// Wall-clock milliseconds since the epoch, used for `createdAt` and as the time stamp of check
// views.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string text(const json::object& o, std::string_view key) {
    return std::string(common::stringMember(o, key).value_or(""));
}

json::object keysData(const json::array& keys) {
    return json::object{{"keys", viewsOf(keys)}};
}

// A restored entry is taken only when it is a key this node could have stored.
std::optional<json::object> restorable(const json::value& entry) {
    // The record is rebuilt rather than copied: a new id, the label cut to 80 characters (the
    // provider name when empty), the current time when `createdAt` is not a number, and no check.
    // Fields must be at most 10 string values with names of 1 to 40 characters.
    if (!entry.is_object()) return std::nullopt;
    const auto& e = entry.get_object();
    const std::string provider = text(e, "provider");
    // An entry whose provider this node does not know is dropped.
    if (!ai_keys::getProvider(provider)) return std::nullopt;
    const auto* fields = e.if_contains("fields");
    if (!fields || !fields->is_object() || fields->get_object().size() > 10) return std::nullopt;
    for (const auto& [name, value] : fields->get_object())
        if (!value.is_string() || name.empty() || name.size() > 40) return std::nullopt;
    const auto* created = e.if_contains("createdAt");
    const std::string label = protocol::cutText(text(e, "label"), 80);
    return json::object{{"id", common::randomUuid()},
                        {"provider", provider},
                        {"label", label.empty() ? provider : label},
                        {"fields", *fields},
                        {"createdAt", created && created->is_number() ? *created : json::value(nowMs())},
                        {"check", nullptr}};
}

// Two keys count as the same when provider and serialized fields match; id and label are ignored,
// so restoring one backup twice adds nothing the second time.
std::string signature(const json::object& key) {
    const auto* fields = key.if_contains("fields");
    return text(key, "provider") + ":" +
           common::stringifyJson(fields ? *fields : json::value(json::object{}));
}

}  // namespace

// Default checker: runs the provider's account check with the record's provider and string fields,
// and turns the outcome into a check view stamped with the current time.
asio::awaitable<json::object> checkKey(json::object key) {
    // Named, then moved: prvalues given to a coroutine's by-value parameters are destroyed twice by g++ 12.
    std::string provider = text(key, "provider");
    ai_keys::KeyFields fields = keyFields(key);
    auto result = co_await ai_keys::checkAccount(std::move(provider), std::move(fields));
    co_return ai_keys::checkView(result, nowMs());
}

KeyService::KeyService(KeyServiceOptions options) : options_(std::move(options)) {
    // An empty checker falls back to checkKey, so options_.check can be called from then on.
    if (!options_.check) options_.check = checkKey;
}

// Jobs are named before they are awaited, and results before they are returned: g++ 12 destroys
// temporaries of a co_await expression twice (a `co_return co_await` with a lambda temporary
// released the store's last reference).
asio::awaitable<common::Result<json::array>> KeyService::read() {
    // The job captures its own copy of the store pointer, which keeps the store alive while the
    // pool runs it.
    auto job = [store = options_.store] { return store->read(); };
    auto keys = co_await options_.pool->run(job);
    co_return keys;
}

asio::awaitable<common::Status> KeyService::write(json::array keys) {
    // The whole array is moved into the job and written as one; callers always pass the complete
    // new list.
    auto job = [store = options_.store, keys = std::move(keys)] { return store->write(keys); };
    auto written = co_await options_.pool->run(job);
    co_return written;
}

asio::awaitable<json::object> KeyService::checkOne(const json::object& key) {
    // A throwing checker still yields a view, built from "error" and the exception text, so one
    // failing key does not end a batch of checks.
    try {
        auto view = co_await options_.check(key);
        co_return view;
    } catch (const std::exception& e) {
        co_return ai_keys::checkView({"error", e.what()}, nowMs());
    }
}

asio::awaitable<common::Result<json::array>> KeyService::views() {
    // Reads take the lock too, so they are ordered with the writes of other calls.
    auto guard = co_await lock_.acquire();
    auto keys = co_await read();
    if (!keys) co_return common::fail(keys.message());
    co_return viewsOf(*keys);
}

asio::awaitable<protocol::HelloCli> KeyService::apiCli() {
    // Starts signed out with an empty model list; the models become the distinct providers of
    // usable keys, in store order. For example, usable keys of providers p, p and q give signedIn
    // true and models [p, q]. A failed read, or keys that are all invalid or blocked, leave it
    // signed out.
    protocol::HelloCli cli{"api", "1", false, std::vector<std::string>{}};
    json::array keys;
    {
        auto guard = co_await lock_.acquire();
        auto stored = co_await read();
        if (stored) keys = std::move(stored).value();
    }
    for (const auto& k : keys) {
        if (!k.is_object() || !keyUsable(k.get_object())) continue;
        cli.signedIn = true;
        const std::string provider = text(k.get_object(), "provider");
        auto& models = *cli.models;
        if (std::find(models.begin(), models.end(), provider) == models.end()) models.push_back(provider);
    }
    co_return cli;
}

asio::awaitable<common::Result<json::array>> KeyService::checkAndMerge(std::optional<std::string> keyId,
                                                                       bool writeWhenEmpty) {
    // First phase: copy the store under the lock. The checks below run without the lock, so other
    // calls can proceed meanwhile.
    json::array snapshot;
    {
        auto guard = co_await lock_.acquire();
        auto keys = co_await read();
        if (!keys) co_return common::fail(keys.message());
        snapshot = std::move(keys).value();
    }
    std::map<std::string, json::object> results;
    for (const auto& k : snapshot) {  // one after another, never in parallel
        if (!k.is_object()) continue;
        const std::string id = text(k.get_object(), "id");
        if (keyId && id != *keyId) continue;
        // With keyId set only that key is checked; an id that matches nothing checks no key, yet
        // the merge and write below still run.
        auto view = co_await checkOne(k.get_object());
        results[id] = std::move(view);
    }
    auto guard = co_await lock_.acquire();
    // Re-read under the lock: a key removed during the checks gets no result written, and a key
    // added meanwhile is kept without one.
    auto keys = co_await read();
    if (!keys) co_return common::fail(keys.message());
    for (auto& k : *keys) {
        if (!k.is_object()) continue;
        if (auto it = results.find(text(k.get_object(), "id")); it != results.end())
            k.get_object()["check"] = it->second;
    }
    // The periodic check passes false, so an empty store is not written back; `keys_check` passes
    // true and writes even then.
    if (writeWhenEmpty || !keys->empty()) {
        if (auto written = co_await write(*keys); !written) co_return common::fail(written.message());
    }
    co_return viewsOf(*keys);
}

asio::awaitable<common::Result<json::array>> KeyService::checkAllKeys() {
    std::optional<std::string> all;
    auto views = co_await checkAndMerge(std::move(all), false);
    co_return views;
}

asio::awaitable<common::Result<json::object>> KeyService::add(const json::object& call) {
    const std::string provider = text(call, "provider");
    {
        // A first count check, made before the slow network check of the new key; it is repeated
        // after the check.
        auto guard = co_await lock_.acquire();
        auto keys = co_await read();
        if (!keys) co_return common::fail(keys.message());
        if (keys->size() >= AI_KEYS_MAX) co_return common::fail(std::string(texts::kTooManyKeys));
    }
    json::object fields;
    // Field values are trimmed of surrounding space; values that are empty after trimming or are
    // not strings are dropped.
    if (const auto* given = call.if_contains("fields"); given && given->is_object()) {
        for (const auto& [name, value] : given->get_object()) {
            if (!value.is_string()) continue;
            const auto trimmed = common::trimSpace(value.get_string());
            if (!trimmed.empty()) fields[name] = std::string(trimmed);
        }
    }
    const std::string label(common::trimSpace(text(call, "label")));
    json::object record{
        {"id", common::randomUuid()},  {"provider", provider}, {"label", label.empty() ? provider : label},
        {"fields", std::move(fields)}, {"createdAt", nowMs()}, {"check", nullptr}};
    // The new key is checked before it is stored, with the lock released.
    auto view = co_await checkOne(record);
    record["check"] = std::move(view);

    auto guard = co_await lock_.acquire();
    auto keys = co_await read();
    if (!keys) co_return common::fail(keys.message());
    // Other keys may have been added while this one was checked.
    if (keys->size() >= AI_KEYS_MAX) co_return common::fail(std::string(texts::kTooManyKeys));
    keys->push_back(std::move(record));
    if (auto written = co_await write(*keys); !written) co_return common::fail(written.message());
    co_return keysData(*keys);
}

asio::awaitable<common::Result<json::object>> KeyService::remove(const std::string& keyId) {
    auto guard = co_await lock_.acquire();
    auto keys = co_await read();
    if (!keys) co_return common::fail(keys.message());
    json::array kept;
    // Every entry with a different id is kept, non-objects included; every entry with the given id
    // is left out.
    for (auto& k : *keys)
        if (!(k.is_object() && text(k.get_object(), "id") == keyId)) kept.push_back(std::move(k));
    // Nothing left out means the id was not found, and the store is not written.
    if (kept.size() == keys->size()) co_return common::fail(std::string(texts::kKeyNotFound));
    if (auto written = co_await write(kept); !written) co_return common::fail(written.message());
    co_return keysData(kept);
}

asio::awaitable<common::Result<json::object>> KeyService::backup(std::string passphrase) {
    json::array keys;
    {
        auto guard = co_await lock_.acquire();
        auto stored = co_await read();
        if (!stored) co_return common::fail(stored.message());
        keys = std::move(stored).value();
    }
    // sealBackup runs on the pool with a copy of the keys read under the lock; the lock is already
    // released during the scrypt work.
    auto job = [keys, passphrase = std::move(passphrase)] { return sealBackup(keys, passphrase); };
    auto blob = co_await options_.pool->run(job);
    if (!blob) co_return common::fail(blob.message());
    // The answer carries the current views, the blob, and as `count` the length of the array that
    // was read.
    json::object data = keysData(keys);
    data["blob"] = std::move(blob).value();
    data["count"] = static_cast<int64_t>(keys.size());
    co_return data;
}

asio::awaitable<common::Result<json::object>> KeyService::restore(std::string blob, std::string passphrase) {
    auto job = [blob = std::move(blob), passphrase = std::move(passphrase)] {
        return openBackup(blob, passphrase);
    };
    // Decryption runs before the lock is taken, so a wrong passphrase fails without touching the
    // store.
    auto opened = co_await options_.pool->run(job);
    if (!opened) co_return common::fail(opened.message());

    auto guard = co_await lock_.acquire();
    auto keys = co_await read();
    if (!keys) co_return common::fail(keys.message());
    // The set starts with the signatures of the stored keys, and each accepted entry adds its own,
    // so duplicates of stored keys and repeats within the backup are both skipped.
    std::set<std::string> seen;
    for (const auto& k : *keys)
        if (k.is_object()) seen.insert(signature(k.get_object()));
    int64_t restored = 0;
    for (const auto& entry : *opened) {
        // Restoring stops once the store holds AI_KEYS_MAX keys; for example, with 48 stored and 5
        // new entries, 2 are added and `restored` is 2.
        if (keys->size() >= AI_KEYS_MAX) break;
        auto key = restorable(entry);
        if (!key || !seen.insert(signature(*key)).second) continue;
        keys->push_back(std::move(*key));
        ++restored;
    }
    // The store is written even when nothing was restored.
    if (auto written = co_await write(*keys); !written) co_return common::fail(written.message());
    json::object data = keysData(*keys);
    data["restored"] = restored;
    co_return data;
}

asio::awaitable<common::Result<json::object>> KeyService::executeKeys(json::object call) {
    const std::string op = text(call, "op");
    if (op == "keys_list") {
        auto v = co_await views();
        if (!v) co_return common::fail(v.message());
        co_return json::object{{"keys", std::move(v).value()}};
    }
    if (op == "keys_add") {
        auto done = co_await add(call);
        co_return done;
    }
    // `keyId`, `passphrase` and `blob` become empty text when absent or not strings.
    std::string keyId = text(call, "keyId"), passphrase = text(call, "passphrase"), blob = text(call, "blob");
    if (op == "keys_remove") {
        auto done = co_await remove(keyId);
        co_return done;
    }
    if (op == "keys_check") {
        std::optional<std::string> only;
        // Whether `keyId` is present, not what it holds, chooses a single-key check over a check
        // of all keys.
        if (call.contains("keyId")) only = keyId;
        auto v = co_await checkAndMerge(std::move(only), true);
        if (!v) co_return common::fail(v.message());
        co_return json::object{{"keys", std::move(v).value()}};
    }
    if (op == "keys_backup") {
        auto done = co_await backup(std::move(passphrase));
        co_return done;
    }
    if (op == "keys_restore") {
        auto done = co_await restore(std::move(blob), std::move(passphrase));
        co_return done;
    }
    // Any other op fails with a message that ends with the op's name.
    co_return common::fail("bilinmeyen anahtar işlemi: " + op);
}

}  // namespace velkarin::node_core::keys
