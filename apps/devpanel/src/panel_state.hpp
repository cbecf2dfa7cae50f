#pragma once
// The devpanel's memory and what can be done with it: the pairing code, the known devices (with
// the digest of each device token, mirrored to the token file when one is given), each device's
// newest connection, what each device sent, and a feed of all traffic for the page. Every change
// wakes the long-poll readers. Everything runs on one event loop; nothing here locks.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device_connection.hpp"
#include "log_sink.hpp"
#include "notifier.hpp"
#include "traffic.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::devpanel {

struct PanelSettings {
    std::string pairingCode;
    std::optional<std::string>
        level;  //!< granted to new devices; absent: neither level nor hardFloor is sent
    bool hardFloor = true;
    std::optional<std::filesystem::path> tokenFile;
};

struct Device {
    std::string deviceId;
    std::string name;
    std::string platform;
    std::string arch;
    std::string tokenDigest;           //!< SHA-256 of the token; empty once the token moved to another device
    std::optional<std::string> level;  //!< sent in welcome and config when present
    std::optional<bool> hardFloor;     //!< sent in welcome and config when present
    std::shared_ptr<const json::value> hello;   //!< the last hello, none before the first
    uint64_t connections = 0;                   //!< upgrades accepted for this device
    std::shared_ptr<DeviceConnection> current;  //!< the newest connection until it ends
    DeviceMessageLog messages{kDeviceLogCapacity};

    bool connected() const { return current && current->open(); }
};

class PanelState {
  public:
    PanelState(PanelSettings settings, LogSink& log);

    //! Reads the devices of the token file, when one is set and exists. A file that cannot be
    //! read is an error rather than a fresh start: writing over it would lose its devices.
    [[nodiscard]] common::Status loadTokenFile();

    const std::string& pairingCode() const { return settings_.pairingCode; }
    bool pairingCodeMatches(std::string_view code) const;

    struct Paired {
        std::string token;  //!< handed to the device once; only its digest is kept
        const Device* device = nullptr;
    };
    //! Creates a device with a fresh token and the default level. Fails only when the token
    //! file cannot be written; the device is then forgotten again.
    [[nodiscard]] common::Result<Paired> pair(std::string name, std::string platform, std::string arch);

    //! Makes `token` open `deviceId` (creating the device when unknown, taking the token away
    //! from any other device). Fails only when the token file cannot be written; the change stays
    //! in effect until the devpanel ends.
    [[nodiscard]] common::Result<const Device*> registerDevice(std::string_view token, std::string deviceId,
                                                               std::string name);

    Device* deviceByToken(std::string_view token);
    Device* device(std::string_view deviceId);
    const std::map<std::string, Device, std::less<>>& devices() const { return devices_; }

    //! Numbers connections in the log, across all devices.
    uint64_t nextConnectionNumber() { return ++connectionNumbers_; }
    //! Makes `connection` the device's current one and sends it the welcome.
    void attach(Device& device, const std::shared_ptr<DeviceConnection>& connection);
    //! Records one message the device sent on any of its connections.
    void received(Device& device, std::string_view text);
    //! Forgets an ended connection; the device stays connected if a newer one is open.
    void detached(Device& device, const DeviceConnection& connection, const ConnectionEnd& end);

    //! Answers the next `count` upgrade requests with `status` instead of upgrading.
    void refuseUpgrades(unsigned status, unsigned count);
    //! The status for this upgrade request when it is to be refused.
    std::optional<unsigned> takeRefusal();

    //! Sends `text` on the device's current connection; `message` is its parsed form when the
    //! caller has it (else the text is parsed for the feed). False when there is no connection.
    bool send(Device& device, std::string text, bool binary, std::shared_ptr<const json::value> message = {});

    struct LevelChange {
        bool sent = false;                    //!< a config message went out on the current connection
        common::Status saved = common::Ok{};  //!< writing the token file
    };
    //! Remembers the level for future welcomes and sends it as config when connected.
    LevelChange setLevel(Device& device, std::optional<std::string> level, std::optional<bool> hardFloor);

    //! Closes the current connection with a close frame, or drops it without one. False when
    //! the device has no open connection.
    bool close(Device& device, uint16_t code, std::string reason, bool drop);

    const Feed& feed() const { return feed_; }
    Notifier& notifier() { return notifier_; }
    LogSink& log() { return log_; }

    //! Closes every device connection and wakes every waiter; nothing new starts afterwards.
    void shutdown();
    bool stopping() const { return stopping_; }

  private:
    json::object levelMembers(const Device& device) const;
    Device& createDevice(std::string deviceId);
    void addFeed(FeedEntry entry);
    void feedState(const Device& device, std::string kind, json::object detail);
    [[nodiscard]] common::Status saveTokenFile();

    PanelSettings settings_;
    LogSink& log_;
    std::map<std::string, Device, std::less<>> devices_;
    std::map<std::string, std::string, std::less<>> deviceByDigest_;
    //! Every open connection, current or not, so that a shutdown reaches them all.
    std::map<uint64_t, std::weak_ptr<DeviceConnection>> live_;
    Feed feed_{kFeedCapacity};
    Notifier notifier_;
    uint64_t connectionNumbers_ = 0;
    unsigned refuseStatus_ = 0;
    unsigned refuseCount_ = 0;
    bool stopping_ = false;
};

}  // namespace velkarin::devpanel
