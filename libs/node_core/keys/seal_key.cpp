/*
 * Builds the codec that seals the key store with AES-GCM under a 32-byte key kept in the Secret
 * Service or in a key file. sealingCodec gives one shared SealState to both the seal and the open
 * function, so a key found or made by one call is cached in key_ and place_ for the next. Sealing
 * with no cached key looks for an existing key before making one; opening reads the place named in
 * the sealed JSON and fetches the key only from there. Secret Service access goes through
 * secret-tool runs, each on a private loop with a time limit.
 */
#include "seal_key.hpp"

#include <sys/stat.h>

#include "key_texts.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/base64.hpp"
#include "velkarin/common/crypto.hpp"
#include "velkarin/common/dirs.hpp"
#include "velkarin/common/find_on_path.hpp"
#include "velkarin/common/kill_tree.hpp"
#include "velkarin/common/platform.hpp"
#include "velkarin/common/process.hpp"

namespace velkarin::node_core::keys {

namespace fs = std::filesystem;
using namespace asio::experimental::awaitable_operators;

namespace {

// The values written as keyIn in a sealed file; open accepts only these two.
constexpr std::string_view kPlaceSecretService = "secret-service";
constexpr std::string_view kPlaceFile = "file";
constexpr size_t kSealKeyBytes = 32;
// Longest a secret-tool run may take before its process tree is killed and the run counts as timed
// out.
constexpr auto kToolTimeout = std::chrono::seconds(20);

// Outcome of one tool run: started is false when the spawn failed, and code stays -1 on a timeout
// or when the exit status carries no code.
struct ToolRun {
    bool started = false;
    bool timedOut = false;
    int code = -1;
    std::string out;
    std::string err;
};

// Reads one output stream until an empty chunk marks its end. Appending stops once 64 KiB are held
// (the last chunk may pass that mark), but reading goes on, so the pipe keeps being emptied.
asio::awaitable<void> drain(common::Child& child, bool fromStdout, std::string& into) {
    for (;;) {
        std::string chunk = co_await child.read(fromStdout);
        if (chunk.empty()) co_return;
        if (into.size() < 64 * 1024) into += chunk;
    }
}

// Runs a tool to its end on a private loop (we are on a worker thread), `input` on its standard input.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                const common::EnvMap& env) {
    // A private io_context lets the worker thread run the tool to its end without the service's
    // loop; io.run() returns when the coroutine finishes.
    asio::io_context io;
    ToolRun run;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            common::SpawnOptions spawn;
            spawn.env = env;
            auto child = common::spawnCommand(io.get_executor(), program, args, spawn);
            if (!child) co_return;
            run.started = true;
            auto talk = [&]() -> asio::awaitable<common::ExitStatus> {
                (void)co_await child->writeStdin(input);  // a tool may not read it all
                child->closeStdin();
                // Both streams are drained together, since reading only one could leave the tool
                // blocked on a full pipe for the other.
                co_await (drain(*child, true, run.out) && drain(*child, false, run.err));
                co_return co_await child->wait();
            };
            asio::steady_timer timer(io);
            timer.expires_after(kToolTimeout);
            // Whichever of the talk and the timer ends first wins; index 1 is the timer.
            auto outcome = co_await (talk() || timer.async_wait(asio::use_awaitable));
            if (outcome.index() == 1) {
                run.timedOut = true;
                common::killTree(*child);
                co_return;
            }
            // An exit status without a code leaves -1, which every caller treats as a non-zero
            // exit.
            run.code = std::get<0>(outcome).code.value_or(-1);
        },
        asio::detached);
    io.run();
    return run;
}

std::string trimmed(std::string text) {
    // Strips trailing newlines, carriage returns and spaces; tool output and the key file end with
    // a newline.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A stored key is the base64 of kSealKeyBytes random bytes.
std::optional<std::string> decodeKey(const std::string& text) {
    auto key = common::decodeBase64(trimmed(text));
    // Text that is not base64, or decodes to any other length, is not a seal key.
    if (!key || key->size() != kSealKeyBytes) return std::nullopt;
    return key;
}

// Used by one caller at a time (KeyService runs every store access under its lock), possibly
// from different worker threads in turn.
class SealState {
  public:
    explicit SealState(SealKeyPlaces places) : places_(std::move(places)) {}

    // Each seal draws a fresh 12-byte IV, so sealing the same text twice gives different output;
    // IV, tag and ciphertext are stored base64 beside the key's place.
    common::Result<std::string> seal(const std::string& text) {
        // A key is fetched or made only when none is cached; later seals reuse it.
        if (!key_) {
            auto made = keyForNewStore();
            if (!made) return common::fail(made.message());
        }
        const std::string iv = common::randomBytes(12);
        auto sealed = common::aesGcmSeal(*key_, iv, text);
        if (!sealed) return common::fail(sealed.message());
        return common::stringifyJson(json::object{{"velkarinSealed", 1},
                                                  {"keyIn", place_},
                                                  {"iv", common::base64Encode(iv)},
                                                  {"tag", common::base64Encode(sealed->tag)},
                                                  {"data", common::base64Encode(sealed->ciphertext)}});
    }

    common::Result<std::string> open(const std::string& text) {
        auto parsed = common::parseJson(text);
        // Text that is not a sealed object comes back unchanged, so a plain store is read now and
        // sealed at its next write, and non-JSON reaches the store's parser, which reports it.
        if (!parsed || !parsed->is_object() || !parsed->get_object().contains("velkarinSealed"))
            return text;  // plain JSON from before sealing, or not JSON at all (the store says so)
        const auto& o = parsed->get_object();
        const std::string place(common::stringMember(o, "keyIn").value_or(""));
        // A missing or unknown keyIn fails rather than guessing a place.
        if (place != kPlaceSecretService && place != kPlaceFile)
            return common::fail(texts::sealKeyMismatch(place));
        std::optional<std::string> key;
        // The cached key is used only when it came from the place the file names; otherwise the
        // key is fetched from that place and never made, so an absent key fails instead of a fresh
        // one taking its role.
        if (key_ && place_ == place) {
            key = key_;
        } else {
            auto found = place == kPlaceFile ? loadFileKey() : lookupSecretServiceKey();
            if (!found) return common::fail(found.message());
            if (!*found) return common::fail(texts::sealKeyMissing(describe(place)));
            key = std::move(*found);
        }
        auto field = [&](std::string_view name) {
            return common::decodeBase64(common::stringMember(o, name).value_or(""));
        };
        const auto iv = field("iv"), tag = field("tag"), data = field("data");
        std::optional<std::string> plain;
        if (iv && tag && data) plain = common::aesGcmOpen(*key, *iv, *data, *tag);
        // A missing field, bad base64 or a failed tag check all give the same mismatch message.
        if (!plain) return common::fail(texts::sealKeyMismatch(describe(place)));
        // The key is cached only after it has opened the file, so the next seal writes under the
        // same key and place the file was read with.
        key_ = std::move(key);
        place_ = place;
        return std::move(*plain);
    }

  private:
    std::string describe(std::string_view place) const {
        if (place == kPlaceFile) return places_.keyFile.string();
        return std::string("Secret Service (service ") + kSecretService + ", account " + kSecretAccount + ")";
    }

    // The key already in the Secret Service or the key file, else a new one put in the first of
    // them that takes it.
    common::Status keyForNewStore() {
        // With secret-tool present, an existing service key wins, and on a clean miss a fresh key
        // is stored and kept only if it reads back. When the service cannot be asked or the store
        // fails, the key file path below is taken.
        if (!places_.secretTool.empty()) {
            auto found = lookupSecretServiceKey();
            if (found && *found) return keep(std::move(**found), kPlaceSecretService);
            if (found) {
                std::string fresh = common::randomBytes(kSealKeyBytes);
                if (storeSecretServiceKey(fresh)) return keep(std::move(fresh), kPlaceSecretService);
            }
        }
        // An existing file key is reused, and a key file that exists but cannot be read or decoded
        // fails; only an absent file leads to a new key being written.
        auto found = loadFileKey();
        if (!found) return common::fail(found.message());
        if (*found) return keep(std::move(**found), kPlaceFile);
        std::string fresh = common::randomBytes(kSealKeyBytes);
        if (auto made = writeFileKey(fresh); !made) return made;
        return keep(std::move(fresh), kPlaceFile);
    }

    common::Status keep(std::string key, std::string_view place) {
        key_ = std::move(key);
        place_ = std::string(place);
        return common::Ok{};
    }

    std::vector<std::string> attributes() const {
        return {"service", kSecretService, "account", kSecretAccount};
    }

    // Nothing inside when the service has no such item; a failure when it cannot be asked.
    common::Result<std::optional<std::string>> lookupSecretServiceKey() const {
        const std::string where = describe(kPlaceSecretService);
        if (places_.secretTool.empty())
            return common::fail(texts::sealKeyUnusable(where, "oturum veri yolu yok"));
        std::vector<std::string> args{"lookup"};
        for (auto& a : attributes()) args.push_back(a);
        // The lookup sends empty input; the key comes back base64 on standard output.
        const auto run = runTool(places_.secretTool, args, "", places_.env);
        if (!run.started || run.timedOut)
            return common::fail(
                texts::sealKeyUnusable(where, run.timedOut ? "zaman aşımı" : "secret-tool başlatılamadı"));
        if (run.code == 0) {
            if (auto key = decodeKey(run.out)) return std::optional<std::string>(std::move(*key));
            return common::fail(texts::sealKeyUnusable(where, "kayıtlı değer bir mühür anahtarı değil"));
        }
        // secret-tool says nothing on a plain miss and explains every real failure.
        if (trimmed(run.err).empty()) return std::optional<std::string>();
        return common::fail(texts::sealKeyUnusable(where, trimmed(run.err)));
    }

    bool storeSecretServiceKey(const std::string& key) const {
        std::vector<std::string> args{"store", "--label=velkarin-node API anahtar mührü"};
        for (auto& a : attributes()) args.push_back(a);
        const auto run = runTool(places_.secretTool, args, common::base64Encode(key), places_.env);
        if (!run.started || run.timedOut || run.code != 0) return false;
        // Read it back: a service that swallowed the item must not hold the only copy.
        auto back = lookupSecretServiceKey();
        // Only an identical key read back counts; a failed lookup or a miss returns false, and the
        // caller falls back to the key file.
        return back && *back && **back == key;
    }

    common::Result<std::optional<std::string>> loadFileKey() const {
        const std::string where = places_.keyFile.string();
        std::error_code ec;
        // A path whose existence cannot be checked counts as absent here; a file that exists but
        // cannot be read is a failure.
        if (!fs::exists(places_.keyFile, ec)) return std::optional<std::string>();
        auto text = common::readWholeFile(places_.keyFile);
        if (!text) return common::fail(texts::sealKeyUnusable(where, text.message()));
        auto key = decodeKey(*text);
        if (!key) return common::fail(texts::sealKeyUnusable(where, "dosya bir mühür anahtarı değil"));
        return std::optional<std::string>(std::move(*key));
    }

    common::Status writeFileKey(const std::string& key) const {
        const fs::path dir = places_.keyFile.parent_path();
        if (auto made = common::makeDirectories(dir, 0700); !made) return made;
        // The folder may predate us with a wider mode; the key's folder is ours alone.
        if (::chmod(dir.c_str(), 0700) != 0)
            return common::fail(texts::sealKeyUnusable(dir.string(), "klasör izni 0700 yapılamadı"));
        common::AtomicWriteOptions options;
        options.mode = 0600;
        options.dirMode = 0700;
        // The key is written base64 with a trailing newline, which decodeKey trims when reading.
        return common::atomicWriteFile(places_.keyFile, common::base64Encode(key) + "\n", options);
    }

    SealKeyPlaces places_;
    std::optional<std::string> key_;
    std::string place_;
};

}  // namespace

// Example: XDG_DATA_HOME=/data gives /data/velkarin/api-keys.seal-key; when it is unset, empty or
// relative, the path is home/.local/share/velkarin/api-keys.seal-key.
fs::path sealKeyFile(const common::EnvMap& env, const fs::path& home) {
    auto it = env.find("XDG_DATA_HOME");
    // Relative values are invalid for XDG folders and are ignored, as the XDG rules say.
    const fs::path data = it != env.end() && !it->second.empty() && fs::path(it->second).is_absolute()
                              ? fs::path(it->second)
                              : home / ".local" / "share";
    return data / "velkarin" / "api-keys.seal-key";
}

SealKeyPlaces sealKeyPlaces(const common::EnvMap& env, const fs::path& home) {
    // secretTool stays empty, and the Secret Service is skipped, unless a session bus address is
    // set and secret-tool is found on the PATH.
    SealKeyPlaces places{sealKeyFile(env, home), "", env};
    auto bus = env.find("DBUS_SESSION_BUS_ADDRESS");
    if (bus != env.end() && !bus->second.empty())
        places.secretTool = common::findOnPath("secret-tool", env, common::platformName()).value_or("");
    return places;
}

KeyCodec sealingCodec(SealKeyPlaces places) {
    // One state is shared by both lambdas, so the key found by open serves the next seal and the
    // other way round.
    auto state = std::make_shared<SealState>(std::move(places));
    return {[state](const std::string& text) { return state->seal(text); },
            [state](const std::string& text) { return state->open(text); }};
}

}  // namespace velkarin::node_core::keys
