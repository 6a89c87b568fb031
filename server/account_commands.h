#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace lodgera {

class SyncStore;

// What the admin commands on accounts read from the command line.
struct AccountCommand {
  std::string name;  // add-account, list-accounts, rotate-key, revoke-account or set-limit
  std::optional<std::int64_t> account;  // the account id, for all but add-account and list-accounts
  std::string label;    // add-account --name
  std::string address;  // add-account and rotate-key --address: also print the setup code
  // set-limit: a value to set, or "default" to follow the service's default; unset ones stay.
  std::optional<std::string> items;
  std::optional<std::string> bytes;
  std::optional<std::string> rpm;
};

bool isAccountCommand(const std::string& word);

// Reads the command's own options; `i` is at the word after the command and ends past what was
// read. False on a word it does not know or a missing value.
bool readAccountOption(int argc, char** argv, int& i, AccountCommand& command);

// Checks what can be checked before the store opens: the id, the limit values, an address that
// would carry the key in the clear. The message for the user, or nothing when all is well.
std::optional<std::string> checkAccountCommand(const AccountCommand& command);

// Runs the command on the store; keys and setup codes go to stdout, everything else to stderr.
// Returns the exit status (1 for an unknown account).
int runAccountCommand(SyncStore& store, const AccountCommand& command);

}  // namespace lodgera
