#pragma once
// KeyService: the six key calls and the background check over one key store.
//
// Concurrency (one event loop): every change of the store is one read-modify-write of the file
// done while holding the service's lock, and store accesses take the lock one at a time. The
// provider requests of a check, which may take many seconds, happen outside the lock: a check
// reads the keys, checks them one after another, then under the lock reads the store again and
// sets the new results on the keys still there, by id; keys added or removed meanwhile stay so.
// File access and the codec (which may ask the Secret Service) run on the worker pool, and so do
// scrypt's backup sealing and opening: the loop never blocks on them.
#include <functional>
#include <memory>

#include "key_store.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/async_lock.hpp"
#include "velkarin/common/result.hpp"
#include "velkarin/common/worker_pool.hpp"
#include "velkarin/protocol/builders.hpp"

namespace velkarin::node_core::keys {

//! Checks one stored key against its provider and gives its check view.
using KeyChecker = std::function<asio::awaitable<json::object>(json::object key)>;

//! The default checker: the provider's check (ai_keys::checkAccount) made into a check view.
asio::awaitable<json::object> checkKey(json::object key);

struct KeyServiceOptions {
    std::shared_ptr<FileKeyStore> store;
    KeyChecker check = checkKey;
    //! Runs the store's file and codec work and scrypt off the loop (required).
    std::shared_ptr<common::WorkerPool> pool;
};

class KeyService {
  public:
    explicit KeyService(KeyServiceOptions options);

    //! Performs one validated key call (`op` and its members) and gives its data.
    asio::awaitable<common::Result<json::object>> executeKeys(json::object call);
    //! Checks every key, stores the results (when there is a key) and gives the views.
    asio::awaitable<common::Result<json::array>> checkAllKeys();
    //! The views of the stored keys.
    asio::awaitable<common::Result<json::array>> views();
    //! The hello's `api` entry: signed in when a usable key exists; its models are the distinct
    //! providers of the usable keys in store order. A store that cannot be read has no usable key.
    asio::awaitable<protocol::HelloCli> apiCli();

    const FileKeyStore& store() const { return *options_.store; }

  private:
    asio::awaitable<common::Result<json::array>> read();
    asio::awaitable<common::Status> write(json::array keys);
    asio::awaitable<json::object> checkOne(const json::object& key);
    //! Checks the keys (all, or the one named `keyId`) and merges the results by id.
    asio::awaitable<common::Result<json::array>> checkAndMerge(std::optional<std::string> keyId,
                                                               bool writeWhenEmpty);

    asio::awaitable<common::Result<json::object>> add(const json::object& call);
    asio::awaitable<common::Result<json::object>> remove(const std::string& keyId);
    asio::awaitable<common::Result<json::object>> backup(std::string passphrase);
    asio::awaitable<common::Result<json::object>> restore(std::string blob, std::string passphrase);

    KeyServiceOptions options_;
    common::AsyncLock lock_;
};

}  // namespace velkarin::node_core::keys
