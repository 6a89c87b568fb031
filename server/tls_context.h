#pragma once
#include <memory>
#include <string>

struct ssl_ctx_st;

namespace lodgera {

// The service's TLS settings: its certificate chain and private key, TLS 1.2 at the least.
class TlsContext {
 public:
  // Loads the PEM certificate chain `certFile` and the PEM private key `keyFile`. Throws
  // std::runtime_error saying which file is missing or unreadable, holds no certificate or no
  // usable key (a key protected by a passphrase counts as none: the service never asks for
  // one), or that the key does not belong to the certificate. Nothing of the key is ever in
  // the message.
  static std::shared_ptr<TlsContext> fromFiles(const std::string& certFile, const std::string& keyFile);

  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  ssl_ctx_st* get() const { return ctx_; }

 private:
  explicit TlsContext(ssl_ctx_st* ctx) : ctx_(ctx) {}
  ssl_ctx_st* ctx_;
};

}  // namespace lodgera
