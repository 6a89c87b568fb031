#pragma once
#include <QList>
#include <QSslCertificate>
#include <memory>
#include <qcoro/qcorotask.h>
#include <string>

#include <vector>

#include "core/json.h"
#include "sync/sync_protocol.h"

class QNetworkAccessManager;

namespace lodgera {

// The HTTP layer of sync: one JSON POST per call to the service. Lives on the UI thread.
class SyncClient {
 public:
  SyncClient();
  virtual ~SyncClient();
  SyncClient(const SyncClient&) = delete;
  SyncClient& operator=(const SyncClient&) = delete;

  // POSTs `body` to `baseAddress` + "/api/sync/" + `operation` and returns the answer's JSON
  // object ({} when the body is not an object). Throws SyncError "No connection. Sync will try
  // again later." when nothing answers within the time-out, and the service's "error" text (or
  // "Sync failed (<status>).") for a status of 400 or above. Throws kSyncPlainAddress, before
  // connecting, for a plain http:// address off this computer (the body carries the account
  // key), and kSyncUntrusted when the service's certificate does not verify.
  // A redirect (status 300-399) is never followed and fails as "Sync failed (<status>).",
  // although statuses below 400 are otherwise answers: every request carries the account key,
  // and following a 307 or 308 would post it to an address the user never chose (a taken-over
  // or misconfigured service could collect keys that way). A service that moved is entered
  // again in the turn-on dialog.
  virtual QCoro::Task<Json> call(std::string baseAddress, std::string operation, Json body);

  // The "push" call for these items, answered as `call` answers. The body is the text of
  // `syncPushRequest(identity, items)`, written straight from the items: a push carries
  // hundreds of sealed items and building a JSON tree of them first cost more than sealing
  // them. `identity` and `items` must outlive the task. A test double that stands in for the
  // service overrides this as well as `call`.
  virtual QCoro::Task<Json> push(std::string baseAddress, const SyncIdentity& identity,
                                 const std::vector<SyncPushItem>& items);

  // 30 seconds unless a test shortens it.
  void setTimeoutMs(int ms) { timeoutMs_ = ms; }

  // Trusts these certificates besides the system's: for tests against a service with a
  // certificate of their own.
  void trustCertificates(QList<QSslCertificate> certificates) { extraTrust_ = std::move(certificates); }

 private:
  // POSTs the JSON text `body`; what `call` does after writing its tree out.
  QCoro::Task<Json> post(std::string baseAddress, std::string operation, std::string body);

  std::unique_ptr<QNetworkAccessManager> network_;
  int timeoutMs_ = 30'000;
  QList<QSslCertificate> extraTrust_;
};

}  // namespace lodgera
