// The service over TLS, its start-up refusals of a bad certificate or key, /healthz, the
// request log's shape, and the setup-code command.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server_test_support.h"
#include "support/test_certificate.h"
#include "sync/setup_code.h"
#include "sync/sync_protocol.h"
#include "tls_context.h"

namespace lodgera {
namespace {

using test::post;
using test::Reply;

Reply post(httplib::SSLClient& client, const std::string& operation, const test::Json& body) {
  const httplib::Result result = client.Post(("/api/sync/" + operation).c_str(), body.dump(), "application/json");
  if (!result) return {};
  return {result->status, test::Json::parse(result->body, nullptr, false)};
}

// The service's certificate and key as files, made afresh for each test.
struct CertificateFiles {
  CertificateFiles() : made(testing::makeTestCertificate()) {
    testing::writeTextFile(cert(), made.certPem);
    testing::writeTextFile(key(), made.keyPem);
  }
  std::filesystem::path cert() const { return folder.path() / "cert.pem"; }
  std::filesystem::path key() const { return folder.path() / "key.pem"; }
  test::TempFolder folder;
  testing::TestCertificate made;
};

// A client that trusts only the test certificate and checks the host name against it.
std::unique_ptr<httplib::SSLClient> trustingClient(int port, const CertificateFiles& files) {
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
  client->set_ca_cert_path(files.cert().c_str());
  client->enable_server_certificate_verification(true);
  client->set_connection_timeout(10);
  client->set_read_timeout(10);
  return client;
}

SyncServerOptions tlsOptions(const CertificateFiles& files) {
  SyncServerOptions options;
  options.tls = TlsContext::fromFiles(files.cert().string(), files.key().string());
  return options;
}

TEST(SyncServerTls, ServesTheSyncOperationsOverTlsOnly) {
  CertificateFiles files;
  test::LoopbackService service(tlsOptions(files));
  const SyncIdentity who{service.store().addAccount().key, "device-0123456789abcdefghij", "lodgera-stays"};
  // A client that has started a handshake and stopped holds no worker and delays nobody.
  test::RawConnection stalled(service.port());
  ASSERT_TRUE(stalled.send(std::string("\x16\x03\x01\x00\xff\x01", 6)));

  auto client = trustingClient(service.port(), files);
  client->set_keep_alive(true);
  EXPECT_EQ(post(*client, "init", syncInitRequest(who, "c2FsdA==", "dg==", false)).status, 200);
  // Bodies and answers larger than one TLS record (16 KiB) on one kept-alive connection.
  const std::string blob(200'000, 'b');
  const Reply pushed = post(*client, "push", syncPushRequest(who, {{"t1", 1, false, blob}, {"t2", 1, false, "x"}}));
  EXPECT_EQ(pushed.status, 200);
  EXPECT_EQ(pushed.body["accepted"].size(), 2u);
  const Reply pulled = post(*client, "pull", syncPullRequest(who, 0));
  ASSERT_EQ(pulled.status, 200);
  ASSERT_EQ(pulled.body["items"].size(), 2u);
  EXPECT_EQ(pulled.body["items"][0]["blob"], blob);
  const httplib::Result health = client->Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "ok");

  // Plain HTTP on the TLS port gets no answer, and leaves the service serving.
  httplib::Client plain("127.0.0.1", service.port());
  plain.set_read_timeout(5);
  EXPECT_EQ(post(plain, "state", syncRequest(who)).status, 0);
  EXPECT_EQ(post(*trustingClient(service.port(), files), "state", syncRequest(who)).status, 200);
}

// A request sent right behind another in the same TLS record: the bytes TLS has decrypted
// but the service has not read yet show in no poll, and must not wait there for more.
TEST(SyncServerTls, ARequestThatCameWithThePreviousBodyIsServed) {
  CertificateFiles files;
  SyncServerOptions options = tlsOptions(files);
  options.connections.idleLimit = std::chrono::seconds(30);
  test::LoopbackService service(std::move(options));
  const SyncIdentity who{service.store().addAccount().key, "device-0123456789abcdefghij", "lodgera-stays"};
  // White space after the JSON makes a body that httplib reads in several pieces.
  const auto request = [](const std::string& body) {
    return "POST /api/sync/state HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string first = request(syncRequest(who).dump() + std::string(20'000, ' '));
  const std::string second = request(syncRequest(who).dump());
  const std::size_t firstHead = first.find("\r\n\r\n") + 4;

  test::RawConnection tcp(service.port());
  ASSERT_TRUE(tcp.connected());
  const timeval wait{10, 0};
  setsockopt(tcp.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
  SSL_set_fd(ssl.get(), tcp.fd());
  ASSERT_EQ(SSL_connect(ssl.get()), 1);
  const auto send = [&](const std::string& bytes) {
    return SSL_write(ssl.get(), bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  };
  ASSERT_TRUE(send(first.substr(0, firstHead)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the head alone reaches the service first
  // One TLS record holds 16 KiB: the first body's end and the whole next request share the
  // last one, after which nothing more comes.
  ASSERT_TRUE(send(first.substr(firstHead, 12'000)));
  ASSERT_TRUE(send(first.substr(firstHead + 12'000) + second));
  std::string received;
  char buffer[4096];
  const auto answers = [&] {
    std::size_t count = 0;
    for (std::size_t at = received.find("HTTP/1.1 200"); at != std::string::npos; at = received.find("HTTP/1.1 200", at + 1))
      ++count;
    return count;
  };
  while (answers() < 2 || received.rfind("}") < received.rfind("HTTP/1.1 200")) {
    const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(answers(), 2u) << received;
}

TEST(SyncServerTls, StartUpSaysWhatIsWrongWithTheCertificateOrKey) {
  CertificateFiles files;
  const auto write = [&](const std::string& name, const std::string& text) {
    testing::writeTextFile(files.folder.path() / name, text);
    return (files.folder.path() / name).string();
  };
  const std::string other = write("other-key.pem", testing::makeTestCertificate().keyPem);
  const std::string locked = write("locked-key.pem", testing::makeTestCertificate("localhost", "passphrase").keyPem);
  const std::string garbage = write("garbage.pem", "not a pem file\n");
  const std::string cert = files.cert().string();
  const std::string key = files.key().string();
  const std::string missing = (files.folder.path() / "missing.pem").string();
  struct Case {
    std::string cert, key, message;
  };
  const std::vector<Case> cases = {
      {missing, key, "cannot read the TLS certificate " + missing + ": No such file or directory"},
      {cert, missing, "cannot read the TLS key file " + missing + ": No such file or directory"},
      {garbage, key, "the TLS certificate " + garbage + " holds no PEM certificate"},
      {key, key, "the TLS certificate " + key + " holds no PEM certificate"},
      {cert, garbage, "the TLS key file " + garbage + " holds no PEM private key (or one protected by a passphrase)"},
      {cert, cert, "the TLS key file " + cert + " holds no PEM private key (or one protected by a passphrase)"},
      {cert, locked, "the TLS key file " + locked + " holds no PEM private key (or one protected by a passphrase)"},
      {cert, other, "the TLS key file " + other + " does not belong to the certificate " + cert},
  };
  for (const Case& c : cases) {
    try {
      TlsContext::fromFiles(c.cert, c.key);
      ADD_FAILURE() << "loaded " << c.cert << " " << c.key;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_NO_THROW(TlsContext::fromFiles(cert, key));
}

// Runs the program with `args` (and `input` on stdin); its exit status and what it printed on
// stdout and stderr together.
std::pair<int, std::string> run(const std::vector<std::string>& args, const std::string& input = "") {
  std::string command = "printf '%s' '" + input + "' | " + LODGERA_SYNC_SERVER;
  for (const std::string& arg : args) command += " '" + arg + "'";
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(SyncServerTls, TheProgramRefusesToStartWithABadKeyAndNeverPrintsIt) {
  CertificateFiles files;
  testing::writeTextFile(files.folder.path() / "other.pem", testing::makeTestCertificate().keyPem);
  const std::string db = (files.folder.path() / "sync.db").string();
  const auto [status, out] = run({"--db", db, "--listen", "127.0.0.1:0", "--tls-cert", files.cert().string(),
                                  "--tls-key", (files.folder.path() / "other.pem").string()});
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("does not belong to the certificate"), std::string::npos) << out;
  EXPECT_EQ(out.find("PRIVATE KEY"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(db));  // refused before anything was created
  // A certificate without a key is a usage error.
  EXPECT_EQ(run({"--db", db, "--tls-cert", files.cert().string()}).first, 2);
}

TEST(SyncServerTls, SetupCodeCommandPrintsACodeTheAppReads) {
  const std::string address = "https://sync.example.com:8443";
  const auto [status, out] = run({"setup-code", "--address", address, "--key", "key-on-the-line"});
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(readSetupCode(out.substr(0, out.find('\n'))), (SetupCodeAccount{address, "key-on-the-line"}));
  // The key from standard input stays out of the process list.
  const auto [fromStdin, code] = run({"setup-code", "--address", address}, "key-from-stdin\n");
  ASSERT_EQ(fromStdin, 0) << code;
  EXPECT_EQ(readSetupCode(code.substr(0, code.find('\n'))).key, "key-from-stdin");
  EXPECT_EQ(run({"setup-code", "--address", "http://sync.example.com", "--key", "k"}).first, 2);
  EXPECT_EQ(run({"setup-code", "--key", "k"}).first, 2);
}

TEST(SyncServerLog, OneJsonLinePerRequestAndHealthNeedsNoAccount) {
  std::mutex mutex;
  std::vector<std::string> lines;
  SyncServerOptions options;
  options.log = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  };
  test::LoopbackService service(options);
  const std::string key = service.store().addAccount().key;
  httplib::Client client("127.0.0.1", service.port());
  const httplib::Result health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "ok");
  EXPECT_EQ(post(client, "state", syncRequest({key, "device-0123456789abcdefghij", "lodgera-stays"})).status, 200);
  // The log line is written after the answer has gone.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mutex);
      if (lines.size() >= 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(key), std::string::npos) << line;
    const test::Json entry = test::Json::parse(line);
    for (const char* member : {"time", "method", "path", "status", "ms", "in", "out"})
      EXPECT_TRUE(entry.contains(member)) << member << " in " << line;
    EXPECT_EQ(entry["time"].get<std::string>().size(), 24u) << line;  // 2026-12-17T06:49:30.123Z
  }
  const test::Json first = test::Json::parse(lines[0]);
  EXPECT_EQ(first["method"], "GET");
  EXPECT_EQ(first["path"], "/healthz");
  EXPECT_EQ(first["status"], 200);
  EXPECT_EQ(first["out"], 2);
  const test::Json second = test::Json::parse(lines[1]);
  EXPECT_EQ(second["path"], "/api/sync/state");
  EXPECT_GT(second["in"].get<int>(), 0);
}

}  // namespace
}  // namespace lodgera
