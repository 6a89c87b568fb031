/*
 * Parses and runs the administrator's account commands against the sync store. isAccountCommand
 * recognises the command word, readAccountOption fills an AccountCommand one word or option pair
 * at a time, and checkAccountCommand validates it before the store is opened. runAccountCommand
 * then acts on the store and dereferences the account id and parsed limits without checking them
 * again, so the check must pass first. Limit values stay as text until both the check and the run
 * parse them with limitValue.
 */
#include "account_commands.h"

#include <ctime>
#include <iostream>

#include "sync/service_address.h"
#include "sync/setup_code.h"
#include "sync_store.h"

namespace lodgera {
namespace {

// Accepts digits only, so signs, spaces and empty text give nothing. The 18-character cap keeps
// every accepted value below INT64_MAX, so stoll cannot throw; "007" gives 7.
std::optional<std::int64_t> wholeNumber(const std::string& text, std::int64_t max) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const std::int64_t value = std::stoll(text);
  if (value > max) return std::nullopt;
  return value;
}

// A limit as given: nothing for "default", else a number from 1 to `max`.
std::optional<std::optional<std::int64_t>> limitValue(const std::string& text, std::int64_t max) {
  // The outer optional says whether the text is valid, and the inner one whether a value is set.
  // "default" gives an engaged outer optional holding an empty inner one, which clears the limit.
  // "0", "abc" and numbers above max give an empty outer optional.
  if (text == "default") return std::optional<std::int64_t>();
  const std::optional<std::int64_t> value = wholeNumber(text, max);
  if (!value || *value == 0) return std::nullopt;
  return std::optional<std::int64_t>(value);
}

constexpr std::int64_t kMaxItems = 1'000'000'000'000;
constexpr std::int64_t kMaxBytes = 1ll << 50;
constexpr std::int64_t kMaxRpm = 1'000'000'000;

// A name an administrator typed, without control characters that would steer the terminal.
std::string printable(const std::string& text) {
  std::string out;
  // Only bytes below 0x20 and DEL become '?'. Bytes from 0x80 up pass through, so UTF-8 names keep
  // their letters, and a tab cannot split a list-accounts column.
  for (const char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  return out;
}

std::string utcDate(std::int64_t ms) {
  // Milliseconds are truncated to whole seconds: 1500 prints as 1970-01-01T00:00:01Z.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string limitText(const std::optional<std::int64_t>& value, std::int64_t fallback) {
  // An unset limit shows the service default marked as such: empty with fallback 100 gives "100
  // (default)".
  return value ? std::to_string(*value) : std::to_string(fallback) + " (default)";
}

void printKey(const std::string& key, const std::string& address) {
  std::cout << key << '\n';
  // The key goes to stdout before the setup code, and the code is printed only when --address was
  // given. Flushing before the stderr note keeps the order when both streams reach one terminal.
  if (!address.empty()) std::cout << makeSetupCode({address, key}) << '\n';
  std::cout.flush();
  std::cerr << (address.empty() ? "Give this account key to the business; it is not stored and cannot be shown again.\n"
                                : "Give this account key or the setup code below it to the business; neither is stored "
                                  "and neither can be shown again.\n");
}

}  // namespace

bool isAccountCommand(const std::string& word) {
  return word == "add-account" || word == "list-accounts" || word == "rotate-key" || word == "revoke-account" ||
         word == "set-limit";
}

bool readAccountOption(int argc, char** argv, int& i, AccountCommand& command) {
  const std::string arg = argv[i];
  const bool hasValue = i + 1 < argc;
  const bool takesAccount = command.name != "add-account" && command.name != "list-accounts";
  // The first all-digit word becomes the account id, but only for commands that take one. An empty
  // word also lands here and yields false. Ids above INT64_MAX / 2 are refused.
  if (takesAccount && !command.account && arg.find_first_not_of("0123456789") == std::string::npos) {
    command.account = wholeNumber(arg, INT64_MAX / 2);
    ++i;
    return command.account.has_value();
  }
  // Every named option needs a value word after it; on success both words are consumed.
  if (!hasValue) return false;
  if (arg == "--name" && command.name == "add-account") {
    command.label = argv[i + 1];
  } else if (arg == "--address" && (command.name == "add-account" || command.name == "rotate-key")) {
    command.address = argv[i + 1];
  } else if (arg == "--items" && command.name == "set-limit") {
    command.items = argv[i + 1];
  } else if (arg == "--bytes" && command.name == "set-limit") {
    command.bytes = argv[i + 1];
  } else if (arg == "--rpm" && command.name == "set-limit") {
    command.rpm = argv[i + 1];
  } else {
    return false;
  }
  i += 2;
  return true;
}

std::optional<std::string> checkAccountCommand(const AccountCommand& command) {
  const bool takesAccount = command.name != "add-account" && command.name != "list-accounts";
  if (takesAccount && !command.account) return command.name + " needs the account's id (see list-accounts)";
  // With no --address given, nothing is checked and no setup code is printed.
  if (!command.address.empty() && sendsKeyInClear(command.address)) {
    // The devices refuse such an address; a code holding it would only fail there.
    return "use an https:// address; plain http:// sends the account key unencrypted and is only for devices on "
           "the service's own computer";
  }
  // Each given limit is parsed here so that runAccountCommand can dereference limitValue's result
  // safely.
  if (command.name == "set-limit") {
    if (!command.items && !command.bytes && !command.rpm) return "set-limit needs --items, --bytes or --rpm";
    if (command.items && !limitValue(*command.items, kMaxItems)) return "--items takes a number from 1, or default";
    if (command.bytes && !limitValue(*command.bytes, kMaxBytes)) return "--bytes takes a number from 1, or default";
    if (command.rpm && !limitValue(*command.rpm, kMaxRpm)) return "--rpm takes a number from 1, or default";
  }
  return std::nullopt;
}

int runAccountCommand(SyncStore& store, const AccountCommand& command) {
  // Reports an id that does not exist and gives exit status 1.
  const auto unknown = [&] {
    std::cerr << "lodgera-sync-server: there is no account " << *command.account << '\n';
    return 1;
  };
  if (command.name == "add-account") {
    const IssuedKey issued = store.addAccount(command.label);
    std::cerr << "Account " << issued.account << " created.\n";
    printKey(issued.key, command.address);
    return 0;
  }
  if (command.name == "rotate-key") {
    const std::optional<std::string> key = store.rotateKey(*command.account);
    if (!key) return unknown();
    std::cerr << "Account " << *command.account << " has a new key; the old one no longer works.\n";
    printKey(*key, command.address);
    return 0;
  }
  if (command.name == "revoke-account") {
    if (!store.revokeAccount(*command.account)) return unknown();
    std::cerr << "Account " << *command.account
              << " revoked: its key no longer works. Its data is kept; rotate-key gives it a new key.\n";
    return 0;
  }
  if (command.name == "set-limit") {
    // The account's current limits come from a scan of listAccounts. Only the given options
    // replace them, so "--rpm 60" leaves the items and bytes limits as they were.
    std::optional<AccountLimits> limits;
    for (const AccountInfo& info : store.listAccounts()) {
      if (info.id == *command.account) limits = info.limits;
    }
    if (!limits) return unknown();
    if (command.items) limits->items = *limitValue(*command.items, kMaxItems);
    if (command.bytes) limits->bytes = *limitValue(*command.bytes, kMaxBytes);
    if (command.rpm) limits->requestsPerMinute = *limitValue(*command.rpm, kMaxRpm);
    // A failed setLimits is reported the same way as an id that does not exist.
    if (!store.setLimits(*command.account, *limits)) return unknown();
    std::cerr << "Account " << *command.account << ": at most " << limitText(limits->items, AccountLimits::kDefaultItems)
              << " items, " << limitText(limits->bytes, AccountLimits::kDefaultBytes) << " bytes, "
              << limitText(limits->requestsPerMinute, AccountLimits::kDefaultRequestsPerMinute)
              << " requests a minute.\n";
    return 0;
  }
  // list-accounts: one tab-separated line per account under a heading line.
  std::cout << "id\tstatus\titems\tbytes\tmax-items\tmax-bytes\tmax-rpm\tcreated\tname\n";
  // There is one row per account, revoked ones included. The name comes last and is passed through
  // printable.
  for (const AccountInfo& a : store.listAccounts()) {
    std::cout << a.id << '\t' << (a.revoked ? "revoked" : "active") << '\t' << a.items << '\t' << a.bytes << '\t'
              << limitText(a.limits.items, AccountLimits::kDefaultItems) << '\t'
              << limitText(a.limits.bytes, AccountLimits::kDefaultBytes) << '\t'
              << limitText(a.limits.requestsPerMinute, AccountLimits::kDefaultRequestsPerMinute) << '\t'
              << utcDate(a.createdMs) << '\t' << printable(a.name) << '\n';
  }
  return 0;
}

}  // namespace lodgera
