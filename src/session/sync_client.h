#pragma once
#include <memory>
#include <qcoro/qcorotask.h>
#include <string>

#include "core/json.h"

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
  // "Sync failed (<status>).") for a status of 400 or above.
  virtual QCoro::Task<Json> call(std::string baseAddress, std::string operation, Json body);

  // 30 seconds unless a test shortens it.
  void setTimeoutMs(int ms) { timeoutMs_ = ms; }

 private:
  std::unique_ptr<QNetworkAccessManager> network_;
  int timeoutMs_ = 30'000;
};

}  // namespace lodgera
