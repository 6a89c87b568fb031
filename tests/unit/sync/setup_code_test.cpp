/*
 * Tests which service addresses would carry the account key over plain http to a host outside this
 * computer, and tests the setup code round trip. makeSetupCode packs an address and key into
 * "LGS1-" followed by URL-safe base64, and readSetupCode reverses it. Going by the hand-built
 * payload, the base64 holds JSON followed by the first four bytes of its SHA-256. Refusals throw
 * SyncError with one of three messages: damaged, newer or foreign.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/base64.h"
#include "sync/crypto.h"
#include "sync/service_address.h"
#include "sync/setup_code.h"
#include "sync/sync_error.h"

namespace lodgera {
namespace {

TEST(ServiceAddress, PlainHttpIsRefusedUnlessTheServiceIsOnThisComputer) {
  struct Case {
    std::string address;
    bool inClear;
  };
  // Only a literal 127.x.y.z in dotted decimal, "localhost" in any case, or [::1] counts as this
  // computer; surrounding spaces are ignored.
  const std::vector<Case> cases = {
      {"https://sync.example.com", false},
      {"HTTPS://sync.example.com:8443/base", false},
      {"http://127.0.0.1:8787", false},
      {"http://127.45.6.7", false},
      {"  http://localhost:8787/  ", false},
      {"HTTP://LocalHost", false},
      {"http://[::1]:8787", false},
      {"http://[::1]", false},
      {"http://localhost/sync?x=1", false},
      {"http://sync.example.com", true},
      {"http://192.168.1.20:8787", true},
      {"http://10.0.0.1", true},
      {"http://128.0.0.1", true},
      {"http://[::2]:8787", true},
      {"http://localhost.example.com", true},
      // Short and odd forms of 127.0.0.1 that resolvers read differently.
      {"http://127.1", true},
      {"http://127.0.0.01", true},
      {"http://127.0.0.256", true},
      {"http://0x7f.0.0.1", true},
      // User info or stray characters could send the request to another host than it reads as.
      {"http://127.0.0.1@sync.example.com", true},
      {"http://localhost\\@sync.example.com", true},
      {"http://localhost%2e", true},
      {"http://[::1]x", true},
      {"http://", true},
      // Not plain http: nothing goes in the clear (other schemes fail to connect on their own).
      {"ftp://sync.example.com", false},
      {"sync.example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(sendsKeyInClear(c.address), c.inClear) << c.address;
}

// This passes only if a SyncError with exactly this message is thrown. A normal return records a
// failure, and any other exception escapes and fails the test.
void expectRefused(const std::string& code, std::string_view message) {
  try {
    readSetupCode(code);
    ADD_FAILURE() << "read: " << code;
  } catch (const SyncError& e) {
    EXPECT_EQ(std::string(e.what()), message) << code;
  }
}

TEST(SetupCode, CarriesAddressAndKeyAndSurvivesWhiteSpace) {
  // The key mixes characters from both base64 alphabets and a non-ASCII letter, so it cannot be
  // carried verbatim.
  const SetupCodeAccount account{"https://sync.example.com:8443/", "k3y_-With/Odd+Chars=ü"};
  const std::string code = makeSetupCode(account);
  EXPECT_EQ(code.rfind("LGS1-", 0), 0u);
  // The code contains no '=' padding and no '+' or '/'.
  EXPECT_EQ(code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(readSetupCode(code), account);
  // As a mail program may wrap it, with the surrounding space of a paste.
  const std::string wrapped = "  " + code.substr(0, 20) + "\r\n" + code.substr(20, 20) + "\n " + code.substr(40) + "\t";
  EXPECT_EQ(readSetupCode(wrapped), account);
  EXPECT_TRUE(looksLikeSetupCode(wrapped));
}

TEST(SetupCode, DamagedForeignAndNewerCodesSayWhich) {
  const std::string code = makeSetupCode({"https://sync.example.com", "account-key-1"});
  std::string changed = code;
  // Position 12 is inside the base64 part, so changing it breaks the checksum.
  changed[12] = changed[12] == 'A' ? 'B' : 'A';
  std::string badJson = "LGS1-" + base64UrlEncode(bytesOf("{\"address\":"));
  expectRefused(changed, kSetupCodeDamaged);
  expectRefused(code.substr(0, code.size() - 3), kSetupCodeDamaged);
  // Both the cut and the extra digit change the decoded payload, so the code is refused as
  // damaged.
  expectRefused(code + "A", kSetupCodeDamaged);
  expectRefused("LGS1-", kSetupCodeDamaged);
  expectRefused("LGS1-not*base64", kSetupCodeDamaged);
  expectRefused(badJson, kSetupCodeDamaged);
  // Well formed and checked, but missing the key.
  const std::string json = R"({"address":"https://sync.example.com"})";
  Bytes payload(json.begin(), json.end());
  const Bytes check = sha256(bytesOf(json));
  payload.insert(payload.end(), check.begin(), check.begin() + 4);
  // The checksum matches here, so only the missing key can cause the damaged refusal.
  expectRefused("LGS1-" + base64UrlEncode(payload), kSetupCodeDamaged);
  // A later version number after "LGS" is reported as newer rather than damaged.
  expectRefused("LGS2-" + code.substr(5), kSetupCodeNewer);
  // Text without a proper "LGS<version>-" prefix, including empty text, counts as foreign.
  for (const std::string foreign : {"https://sync.example.com", "account-key-1", "", "LGS-abc", "LGSx-abc"})
    expectRefused(foreign, kSetupCodeForeign);
  EXPECT_FALSE(looksLikeSetupCode("https://sync.example.com"));
}

}  // namespace
}  // namespace lodgera
