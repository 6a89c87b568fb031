#include "tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace lodgera {
namespace {

// Fails with the system's reason when `path` cannot be opened for reading, so a wrong path or
// a file the service's user may not read is named as such, not as a bad certificate.
void checkReadable(const std::string& path, const char* what) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error(std::string("cannot read the ") + what + " " + path + ": " + std::strerror(errno));
  std::fclose(file);
}

// A passphrase would have to be typed at start-up; a service started by the system has nobody
// to type it, so an encrypted key is refused instead of waiting on a terminal.
int noPassphrase(char*, int, int, void*) { return 0; }

}  // namespace

std::shared_ptr<TlsContext> TlsContext::fromFiles(const std::string& certFile, const std::string& keyFile) {
  checkReadable(certFile, "TLS certificate");
  checkReadable(keyFile, "TLS key file");
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("cannot set up TLS");
  std::shared_ptr<TlsContext> context(new TlsContext(ctx));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // Renegotiation is what a client could use to make a connection busy again without sending
  // a request; the devices never need it.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // Writes go out on non-blocking sockets: a partly written answer continues where it stopped.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_default_passwd_cb(ctx, noPassphrase);
  ERR_clear_error();
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
    ERR_clear_error();
    throw std::runtime_error("the TLS certificate " + certFile + " holds no PEM certificate");
  }
  EVP_PKEY* key = nullptr;
  if (std::FILE* file = std::fopen(keyFile.c_str(), "rb")) {
    key = PEM_read_PrivateKey(file, nullptr, noPassphrase, nullptr);
    std::fclose(file);
  }
  if (!key) {
    ERR_clear_error();
    throw std::runtime_error("the TLS key file " + keyFile + " holds no PEM private key (or one protected by a passphrase)");
  }
  const bool used = SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
  EVP_PKEY_free(key);
  if (!used) {
    ERR_clear_error();
    throw std::runtime_error("the TLS key file " + keyFile + " does not belong to the certificate " + certFile);
  }
  return context;
}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

}  // namespace lodgera
