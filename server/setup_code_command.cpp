/*
 * Parses the words after "setup-code" into a service address and an account key, reading the key
 * from standard input when it is "-", the default. It refuses an address that would carry the key
 * in the clear, then prints the setup code.
 */
#include "setup_code_command.h"

#include <iostream>
#include <string>

#include "sync/service_address.h"
#include "sync/setup_code.h"

namespace lodgera {

int setupCodeCommand(int argc, char** argv) {
  constexpr const char* usage = "usage: lodgera-sync-server setup-code --address URL [--key KEY|-]\n";
  std::string address;
  std::string key = "-";
  // Each flag must be followed by its value; any other word, or a flag given as the last word,
  // prints the usage and returns 2.
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--address" && i + 1 < argc) {
      address = argv[++i];
    } else if (arg == "--key" && i + 1 < argc) {
      key = argv[++i];
    } else {
      std::cerr << usage;
      return 2;
    }
  }
  if (key == "-") {
    key.clear();
    // Only the first line is read. Trailing carriage returns, spaces and tabs are trimmed, so a
    // key piped from a file with CRLF endings still comes out whole.
    std::getline(std::cin, key);
    while (!key.empty() && (key.back() == '\r' || key.back() == ' ' || key.back() == '\t')) key.pop_back();
  }
  if (address.empty() || key.empty()) {
    std::cerr << usage;
    return 2;
  }
  // The devices refuse such an address; a code holding it would only fail there.
  if (sendsKeyInClear(address)) {
    std::cerr << "lodgera-sync-server: use an https:// address; plain http:// sends the account key unencrypted and "
                 "is only for devices on the service's own computer\n";
    return 2;
  }
  // The code goes to standard output and the warning to standard error, so redirecting the output
  // captures the code alone.
  std::cout << makeSetupCode({address, key}) << std::endl;
  std::cerr << "This code holds the account key: give it only to the business's own devices.\n";
  return 0;
}

}  // namespace lodgera
