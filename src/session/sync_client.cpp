#include "session/sync_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

#include "sync/service_address.h"
#include "sync/sync_error.h"
#include "sync/sync_protocol.h"

namespace lodgera {

namespace {

struct DeleteLater {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};

}  // namespace

SyncClient::SyncClient() : network_(std::make_unique<QNetworkAccessManager>()) {}

SyncClient::~SyncClient() = default;

QCoro::Task<Json> SyncClient::call(std::string baseAddress, std::string operation, Json body) {
  co_return co_await post(std::move(baseAddress), std::move(operation), body.dump());
}

QCoro::Task<Json> SyncClient::push(std::string baseAddress, const SyncIdentity& identity,
                                   const std::vector<SyncPushItem>& items) {
  co_return co_await post(std::move(baseAddress), "push", syncPushRequestText(identity, items));
}

QCoro::Task<Json> SyncClient::post(std::string baseAddress, std::string operation, std::string text) {
  // The body carries the account key: it never crosses a network unencrypted, whatever address
  // a device kept from before.
  if (sendsKeyInClear(baseAddress)) throw SyncError(std::string(kSyncPlainAddress));
  const QUrl url(QString::fromStdString(syncEndpoint(baseAddress, operation)), QUrl::StrictMode);
  // An address that is not http(s) cannot reach the service; it reads like any other failure
  // to connect, and the user corrects the address in the sync dialog.
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty())
    throw SyncError(std::string(kSyncNoConnection));
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  // Sealed items are Base64 of random-looking bytes and hardly compress; asking for compressed
  // answers only made the service spend most of a pull compressing them.
  request.setRawHeader("Accept-Encoding", "identity");
  // A redirect would resend the account key to an address the user never chose.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (!extraTrust_.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(extraTrust_);
    request.setSslConfiguration(tls);
  }
  // The reply goes with deleteLater, never from inside its own signal: an abort emits
  // `finished` synchronously, which resumes this coroutine while abort() is still running,
  // and a throw from here would otherwise free the reply (and the timer) under Qt's feet.
  std::unique_ptr<QNetworkReply, DeleteLater> reply(
      network_->post(request, QByteArray(text.data(), static_cast<qsizetype>(text.size()))));
  // The whole exchange, not only a silent stretch of it, must end within the time-out. The
  // abort is queued, so the timer's own signal has returned before the coroutine resumes.
  auto deadline = std::unique_ptr<QTimer, DeleteLater>(new QTimer);
  deadline->setSingleShot(true);
  QObject::connect(deadline.get(), &QTimer::timeout, reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
  deadline->start(timeoutMs_);
  // A certificate that does not verify ends the handshake before anything is sent; it is told
  // apart from a service that cannot be reached, since trying again will not help.
  bool untrusted = false;
  const QMetaObject::Connection watch = QObject::connect(
      reply.get(), &QNetworkReply::sslErrors, reply.get(), [&untrusted](const QList<QSslError>& errors) {
        if (!errors.isEmpty()) untrusted = true;
      });
  co_await reply.get();
  deadline->stop();
  QObject::disconnect(watch);
  if (untrusted) throw SyncError(std::string(kSyncUntrusted));

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || status.toInt() == 0) throw SyncError(std::string(kSyncNoConnection));
  const QByteArray answer = reply->readAll();
  // A status of 400 or above carries the service's own message; a half-received body after a
  // time-out or a dropped connection is no answer at all.
  if (reply->error() != QNetworkReply::NoError && status.toInt() < 400) throw SyncError(std::string(kSyncNoConnection));
  // Redirects are not followed (see above), so their body is not the service's answer.
  if (status.toInt() >= 300 && status.toInt() < 400) throw SyncError(syncFailedMessage(status.toInt()));
  co_return readSyncReply(status.toInt(), std::string_view(answer.constData(), static_cast<std::size_t>(answer.size())));
}

}  // namespace lodgera
