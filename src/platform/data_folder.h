#pragma once
#include <filesystem>

namespace lodgera {

// The per-user application-data folder (~/.local/share on Linux); throws std::runtime_error
// when the platform names none.
std::filesystem::path applicationDataFolder();

}  // namespace lodgera
