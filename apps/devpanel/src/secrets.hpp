#pragma once
// Secrets of the devpanel: pairing codes, device and control tokens. Device tokens are kept only
// as SHA-256 digests, so neither the memory image nor the token file can give one away.
#include <string>
#include <string_view>

namespace velkarin::devpanel {

//! A pairing code: `length` characters of A-Z and 0-9, uniformly random.
std::string randomPairingCode(size_t length = 8);

//! A device token: 32 random bytes as 64 lowercase hexadecimal digits.
std::string randomDeviceToken();

//! A control token: 32 random bytes as 64 lowercase hexadecimal digits.
std::string randomControlToken();

//! A device identifier: "dev_" and 12 random lowercase hexadecimal digits.
std::string randomDeviceId();

//! SHA-256 of `token` as 64 lowercase hexadecimal digits.
std::string tokenDigest(std::string_view token);

//! Compares two secrets in time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace velkarin::devpanel
