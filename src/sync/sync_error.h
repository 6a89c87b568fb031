#pragma once
#include <string>
#include <string_view>

#include "core/user_error.h"

namespace lodgera {

// A sync refusal or failure meant for the user; the message is English and is kept in the
// sync state and shown by the sync section.
class SyncError : public UserError {
 public:
  using UserError::UserError;
};

inline constexpr std::string_view kSyncPasswordTooShort = "Use at least 8 characters.";
inline constexpr std::string_view kSyncWrongPassword =
    "That is not the sync password set on your other device.";
inline constexpr std::string_view kSyncPasswordChanged =
    "The sync password was changed on another device. Turn sync on again with the new password.";
inline constexpr std::string_view kSyncNoConnection = "No connection. Sync will try again later.";

// "Sync failed (502)." for a service answer that carries no message of its own.
inline std::string syncFailedMessage(int status) {
  return "Sync failed (" + std::to_string(status) + ").";
}

}  // namespace lodgera
