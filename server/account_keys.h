#pragma once
#include <string>
#include <string_view>

#include "sync/crypto.h"

namespace lodgera {

// A new account key: 32 random bytes, URL-safe Base64 (43 characters).
std::string newAccountKey();

// What a store keeps of a key. Keys are 256 random bits, so their SHA-256 needs no salt or slow
// hash: it reveals nothing about the key.
Bytes accountKeyHash(std::string_view key);

}  // namespace lodgera
