/*
 * Creates a fresh P-256 key and a self-signed certificate at run time and returns both as PEM text
 * for tests that use TLS. makeTestCertificate fills in and signs the certificate, using
 * addExtension for each X.509v3 extension and pemOf to turn the certificate and key into strings.
 * writeTextFile then puts either string on disk.
 */
#pragma once
// A throwaway self-signed certificate for tests that speak TLS on loopback: valid for
// "localhost" and 127.0.0.1, for a day. Made with OpenSSL at run time, so no key is ever kept
// in the source tree.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace lodgera::testing {

struct TestCertificate {
  std::string certPem;
  std::string keyPem;
};

namespace certificate_detail {

// Runs the writer against an in-memory BIO and copies out the bytes it wrote; any result other
// than 1 throws. The unique_ptr frees the BIO whether this returns or throws.
inline std::string pemOf(const std::function<int(BIO*)>& write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || write(bio.get()) != 1) throw std::runtime_error("cannot write PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

inline void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is given as both issuer and subject, as a self-signed certificate needs, so
  // "hash" for the subject key identifier is taken from its own public key.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("cannot make extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace certificate_detail

// A new P-256 key and a certificate signed by it for `commonName`. `keyPassphrase`, when not
// empty, encrypts the key's PEM.
inline TestCertificate makeTestCertificate(const std::string& commonName = "localhost",
                                           const std::string& keyPassphrase = "") {
  using namespace certificate_detail;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) throw std::runtime_error("cannot make a key");
  // The version is zero-based, so 2 means X.509 v3, which the extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starting a minute back lets a clock that is slightly behind still accept the certificate; it
  // ends 86400 seconds from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), name);
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), NID_subject_key_identifier, "hash");
  addExtension(cert.get(), NID_subject_alt_name, ("DNS:" + commonName + ",IP:127.0.0.1").c_str());
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign");
  TestCertificate made;
  made.certPem = pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
  made.keyPem = pemOf([&](BIO* bio) {
    // An empty passphrase writes the key unencrypted; otherwise it is encrypted with AES-256-CBC
    // under the passphrase's bytes.
    if (keyPassphrase.empty()) return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return PEM_write_bio_PrivateKey(bio, key.get(), EVP_aes_256_cbc(),
                                    reinterpret_cast<const unsigned char*>(keyPassphrase.data()),
                                    static_cast<int>(keyPassphrase.size()), nullptr, nullptr);
  });
  return made;
}

// Binary mode writes the PEM's newlines unchanged, and a file that cannot be opened is not
// reported.
inline void writeTextFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace lodgera::testing
