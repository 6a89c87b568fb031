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
// Shown when sync runs or is turned on without the service address or the account key.
inline constexpr std::string_view kSyncNoAccount = "Enter the sync service address and the account key.";
inline constexpr std::string_view kSyncPlainAddress =
    "Use an https:// address. Plain http:// would send the account key across the network unencrypted; it is "
    "only for a sync service on this computer.";
inline constexpr std::string_view kSyncUntrusted =
    "The sync service's certificate could not be verified, so nothing was sent. Check the service address.";
// A 429 answer without a message of its own: the service limits how much one account asks.
inline constexpr std::string_view kSyncLimited =
    "The sync service has limited this account for now. Sync will try again later.";
inline constexpr std::string_view kSetupCodeForeign =
    "This is not a setup code. Copy the whole code from the sync section of your other device.";
inline constexpr std::string_view kSetupCodeDamaged =
    "This setup code is damaged or incomplete. Copy it again from your other device.";
inline constexpr std::string_view kSetupCodeNewer =
    "This setup code comes from a newer version of the app. Update this app, then paste it again.";

// "Sync failed (502)." for a service answer that carries no message of its own.
inline std::string syncFailedMessage(int status) {
  return "Sync failed (" + std::to_string(status) + ").";
}

}  // namespace lodgera
