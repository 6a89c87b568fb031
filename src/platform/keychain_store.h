#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "session/secure_store.h"

namespace lodgera {

// The system keychain when one answers; the owner-only file in `dataFolder` otherwise. The
// choice is made on the first call and kept.
std::unique_ptr<SecureStore> makeSecureStore(std::string service, std::filesystem::path dataFolder);

}  // namespace lodgera
