/*
 * Asks the download service whether a newer release is published, by fetching
 * "<downloadBase><id>.version" and comparing its text with the running version. Answers are kept
 * in results_. start inserts an unknown entry, and finish, called by the reply or by an early
 * rejection, stores the known answer and emits checked. request and check share this table, so a
 * later call for the same id sends nothing new. Installer addresses come from the same base, with
 * placeholders filled in escaped.
 */
#include "session/update_check.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include "core/app_version.h"

namespace lodgera {

UpdateSource UpdateSource::built() {
  return {QStringLiteral(LODGERA_DOWNLOAD_BASE), QStringLiteral(LODGERA_INSTALLER_NAME), QStringLiteral(LODGERA_VERSION)};
}

UpdateChecker::UpdateChecker(UpdateSource source, QObject* parent)
    : QObject(parent), source_(std::move(source)), network_(new QNetworkAccessManager(this)) {}

UpdateChecker::~UpdateChecker() = default;

QUrl UpdateChecker::installerAddress(const QString& applicationId, const QString& version) const {
  // Percent-encodes every character except unreserved ones and "+". For example, the version
  // "2.1/../x" becomes "2.1%2F..%2Fx" and stays inside the file name.
  const auto asText = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value, "+")); };
  QString name = source_.installerName;
  name.replace(QLatin1String("{id}"), asText(applicationId));
  name.replace(QLatin1String("{version}"), asText(version));
  return QUrl(source_.downloadBase + name);
}

void UpdateChecker::request(const QString& applicationId) {
  // Any entry, pending or known, means this id was already started, so a second request sends
  // nothing.
  if (!results_.contains(applicationId)) start(applicationId);
}

std::optional<std::optional<QString>> UpdateChecker::answer(const QString& applicationId) const {
  const auto it = results_.constFind(applicationId);
  // A missing entry and a pending one both give no answer. The outer optional separates "not known
  // yet" from a known "no newer release".
  if (it == results_.cend() || !it->known) return std::nullopt;
  return it->newer;
}

QCoro::Task<std::optional<QString>> UpdateChecker::check(QString applicationId) {
  request(applicationId);
  while (!results_.value(applicationId).known) co_await qCoro(this, &UpdateChecker::checked);
  co_return results_.value(applicationId).newer;
}

void UpdateChecker::start(const QString& applicationId) {
  // Marks the id as started before any early return.
  results_.insert(applicationId, Result{});
  if (source_.installerName.isEmpty()) {
    // Ending synchronously emits checked before any check could wait on it; check copes with that
    // by testing the entry first.
    finish(applicationId, std::nullopt);
    return;
  }
  // StrictMode rejects a malformed base or id instead of repairing it.
  const QUrl url(source_.downloadBase + applicationId + ".version", QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty()) {
    finish(applicationId, std::nullopt);
    return;
  }
  QNetworkRequest request(url);
  // Under this policy each redirect waits for redirectAllowed or an abort, decided in the handler
  // below.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkReply* reply = network_->get(request);
  connect(reply, &QNetworkReply::redirected, reply, [reply, scheme = url.scheme()](const QUrl& target) {
    // A move within the service is followed; one to another scheme (https to http) would let
    // anyone on the way answer in its name.
    if (target.scheme() == scheme)
      Q_EMIT reply->redirectAllowed();
    else
      reply->abort();
  });
  // The whole exchange, not only a silent stretch of it, ends within the time-out.
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
  // The timer is a child of the reply, so it is deleted along with the reply.
  deadline->start(source_.timeoutMs);
  connect(reply, &QNetworkReply::finished, this, [this, reply, applicationId] {
    // finished also fires after an abort by the deadline or a refused redirect; those end with an
    // error and leave newer empty.
    reply->deleteLater();
    std::optional<QString> newer;
    // A missing status reads as 0, so only an actual 200 counts.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200) {
      QStringDecoder utf8(QStringDecoder::Utf8);
      const QString text = utf8.decode(reply->readAll());
      // A body that is not text is no version.
      if (!utf8.hasError())
        if (auto found = newerPublishedVersion(text.toStdString(), source_.currentVersion.toStdString()))
          newer = QString::fromStdString(*found);
    }
    // Success and failure alike finish the entry, so waiting checks resume.
    finish(applicationId, std::move(newer));
  });
}

void UpdateChecker::finish(const QString& applicationId, std::optional<QString> newer) {
  // Replaces the pending entry inserted by start.
  results_.insert(applicationId, Result{true, std::move(newer)});
  Q_EMIT checked(applicationId);
}

}  // namespace lodgera
