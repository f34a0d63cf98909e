#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using Sha1Digest = std::array<uint8_t, 20>;

// SHA-1 of the bytes, in the standard byte order.
Sha1Digest Sha1(const void* bytes, size_t length);

// HMAC-SHA1 (RFC 2104) of `message` under `key`, for a key of any length.
Sha1Digest HmacSha1(const std::string& key, const std::string& message);

// Base64 of HmacSha1 (28 characters).
std::string HmacSha1Base64(const std::string& key, const std::string& message);
