#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace lodgera {

// Where releases are published and which one is running.
struct UpdateSource {
  // The download service's address, ending in "/downloads/".
  QString downloadBase;
  // The installer's file name on the service, with "{id}" standing for the application id and
  // "{version}" for the newer version as published: "{id}-setup.exe" for the Windows build,
  // "lodgera_{version}_amd64.deb" for the Debian package. A build without an installer has
  // none and never checks for updates.
  QString installerName;
  QString currentVersion;
  int timeoutMs = 6000;

  // The values this build was made with.
  static UpdateSource built();
};

// Asks the download service once per application id and run whether a newer release has been
// published. Lives on the UI thread.
class UpdateChecker : public QObject {
  Q_OBJECT

 public:
  explicit UpdateChecker(UpdateSource source, QObject* parent = nullptr);
  ~UpdateChecker() override;

  const UpdateSource& source() const { return source_; }

  // The newer version's text as published, or nothing: no newer release, no installer in this
  // build, or any failure to get an answer (which is never reported and never retried). The
  // first call for an application id sends the request; later calls wait for or reuse its result.
  QCoro::Task<std::optional<QString>> check(QString applicationId);
  // The same without waiting: sends the request unless this run already did; `checked` follows.
  void request(const QString& applicationId);
  // The answer once known (the newer version, or nothing); no answer while it is still out.
  std::optional<std::optional<QString>> answer(const QString& applicationId) const;

  // Where the installer of `version` of `applicationId` is downloaded from. Each value fills
  // in as text within the file name ("/", "?" or "#" in it are escaped), so a published
  // version cannot point anywhere but into the download folder.
  QUrl installerAddress(const QString& applicationId, const QString& version) const;

 Q_SIGNALS:
  // The result for `applicationId` is known.
  void checked(QString applicationId);

 private:
  struct Result {
    bool known = false;
    std::optional<QString> newer;
  };
  void start(const QString& applicationId);
  void finish(const QString& applicationId, std::optional<QString> newer);

  UpdateSource source_;
  QNetworkAccessManager* network_;
  QHash<QString, Result> results_;
};

}  // namespace lodgera
