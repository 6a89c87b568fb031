#pragma once
#include <string>
#include <string_view>

namespace lodgera {

// Where a business's account lives at the sync service.
struct SetupCodeAccount {
  std::string address;
  std::string key;
  bool operator==(const SetupCodeAccount&) const = default;
};

// A setup code: the service address and account key of a business as one text, so a second
// device is set up by pasting it instead of typing two long values.
//
//   LGS1-<payload>
//
// "LGS1-" names the code and its version. The payload is unpadded URL-safe Base64 (A-Z, a-z,
// 0-9, "-", "_": it survives e-mail, chat and double-click selection) of
//   the compact JSON object {"address": TEXT, "key": TEXT} (UTF-8; readers ignore other
//   members) followed by the first 4 bytes of the SHA-256 of that JSON,
// so a code that lost or changed a character is told apart from a good one instead of filling
// in a wrong key. White space anywhere in a pasted code (line breaks added by mail programs)
// is ignored. The code holds the account key: it is a secret like the key itself.
std::string makeSetupCode(const SetupCodeAccount& account);

// The account in `code`. Throws SyncError with a message for the user when the text is not a
// setup code (kSetupCodeForeign), is of a later version (kSetupCodeNewer), or is damaged or
// incomplete (kSetupCodeDamaged). Never returns an empty address or key.
SetupCodeAccount readSetupCode(std::string_view code);

// Whether `text` looks meant as a setup code: it starts with a setup code's name, whatever
// version. The turn-on dialog uses it to tell a pasted code from a typed address.
bool looksLikeSetupCode(std::string_view text);

}  // namespace lodgera
