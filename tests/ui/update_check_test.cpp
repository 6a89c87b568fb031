// The update check and its badge against a small HTTP server on the loopback interface that
// answers each version file with a canned response (or not at all).
#include "support/offscreen.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "session/app_controller.h"
#include "session/localization.h"
#include "core/translator.h"
#include "hotel/hotel_definition.h"
#include "session/secure_store.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/language_menu.h"
#include "screens/widgets/theme.h"
#include "screens/shell/update_badge.h"
#include "session/session.h"
#include "session/update_check.h"
#include "support/run_sync.h"
#include "support/scripted_dialogs.h"

using namespace lodgera;
using lodgera::testing::runSync;
using lodgera::testing::ScriptedDialogs;

namespace {

const std::filesystem::path kAssets = std::filesystem::path(LODGERA_SOURCE_DIR) / "assets";

// Three rounds let queued slots that post more events run, and let deleteLater'd sockets and
// timers actually be destroyed between steps.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Builds a raw HTTP/1.1 reply with Content-Length taken from the body and Connection: close. Each
// extra header must end in CRLF, since the blank line follows it directly. For example, status 404
// with an empty body ends in Content-Length: 0, CRLF, CRLF.
QByteArray httpResponse(int status, const QByteArray& body, const QByteArray& extraHeaders = {}) {
  return "HTTP/1.1 " + QByteArray::number(status) + " Canned\r\nContent-Type: text/plain\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

// Answers GET requests by path with canned responses; a path without one gets no answer at all.
class CannedServer : public QObject {
 public:
  // Keyed by request path; a path with no entry is read but never answered.
  std::map<QByteArray, QByteArray> responses;
  // Counts every complete request by path, whether it was answered or not.
  std::map<QByteArray, int> requests;
  // Incremented for every accepted socket, even one that never sends a request.
  int connections = 0;
  int tlsHandshakes = 0;  // a client that was sent on to https

  bool listen() {
    // The handler is connected before listening, so no early connection is missed; sockets take
    // this object as parent and die with it.
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
      }
    });
    // No port is given, so the system picks a free one; origin() reads it back.
    return server_.listen(QHostAddress::LocalHost);
  }
  QString origin() const { return QString("http://127.0.0.1:%1").arg(server_.serverPort()); }
  QString base() const { return origin() + "/downloads/"; }

 private:
  void answer(QTcpSocket* socket) {
    // Bytes build up per socket until the header block is complete, so a request split over
    // several reads is still answered once.
    QByteArray& pending = buffers_[socket];
    pending += socket->readAll();
    if (pending.startsWith('\x16')) {  // a TLS handshake record
      ++tlsHandshakes;
      socket->abort();
      return;
    }
    if (!pending.contains("\r\n\r\n")) return;
    // The path is the second space-separated word of the request line, e.g.
    // /downloads/moved.version from a GET line.
    const QByteArray path = pending.split(' ').value(1);
    // Cleared so that a later request on the same socket is parsed from its own start.
    pending.clear();
    ++requests[path];
    auto it = responses.find(path);
    if (it == responses.end()) return;  // silent: the client has to give up by itself
    socket->write(it->second);
    // disconnectFromHost sends the written bytes before closing, which matches the Connection:
    // close header.
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> buffers_;
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  // The default checker uses a download base, the installer pattern with {id}, current version
  // 1.0.3 and a 3000 ms limit. The host is shown so that a badge can report isVisible at all.
  void SetUp() override {
    ASSERT_TRUE(server_.listen());
    useChecker({server_.base(), "{id}-setup.exe", "1.0.3", 3000});
    localization_ = std::make_unique<Localization>(secrets_, kAssets);
    dialogs_ = std::make_unique<ScriptedDialogs>();
    host_.setLayout(new QHBoxLayout);
    host_.show();
  }
  // Destroys the previous checker; because badges hold a reference to it, this must be called
  // before badgeFor.
  void useChecker(UpdateSource source) { checker_ = std::make_unique<UpdateChecker>(std::move(source)); }
  UpdateBadge* badgeFor(const QString& applicationId) {
    // The badge is owned by the host and placed in its layout, so it lives until the fixture ends.
    auto* badge = new UpdateBadge(*localization_, *checker_, *dialogs_, applicationId, &host_);
    host_.layout()->addWidget(badge);
    return badge;
  }
  // The check's result once it is in, with every waiting badge brought up to date.
  std::optional<QString> resultFor(const QString& applicationId) {
    // runSync drives the event loop until the check finishes; settle then lets waiting badges
    // apply the result.
    auto result = runSync(checker_->check(applicationId));
    settle();
    return result;
  }
  // operator[] inserts a zero count, so a path that was never requested reads as 0.
  int requestsFor(const QString& applicationId) { return server_.requests["/downloads/" + applicationId.toUtf8() + ".version"]; }
  void publish(const QString& applicationId, const QByteArray& response) {
    server_.responses["/downloads/" + applicationId.toUtf8() + ".version"] = response;
  }

  CannedServer server_;
  std::unique_ptr<UpdateChecker> checker_;
  MemorySecureStore secrets_;
  std::unique_ptr<Localization> localization_;
  std::unique_ptr<ScriptedDialogs> dialogs_;
  QWidget host_;
};

struct AnswerCase {
  const char* name;
  QByteArray response;
  // The version the check should report; nullopt means no badge and no result.
  std::optional<QString> newer;
};

// Lets gtest name a failing parameter by its case name instead of dumping its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class UpdateAnswerTest : public UpdateCheckTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UpdateAnswerTest, BadgeShowsOnlyForANewerPublishedVersion) {
  publish("lodgera-stays", GetParam().response);
  UpdateBadge* badge = badgeFor("lodgera-stays");
  // Checked before resultFor, while the request is still pending.
  EXPECT_FALSE(badge->isVisible()) << "no space taken while the check is pending";

  EXPECT_EQ(resultFor("lodgera-stays"), GetParam().newer);
  EXPECT_EQ(badge->isVisible(), GetParam().newer.has_value());
  EXPECT_EQ(badge->newerVersion(), GetParam().newer);
  if (GetParam().newer) {
    EXPECT_EQ(badge->text(), "Update");
  }
  // Exactly one request per check, whatever the answer was.
  EXPECT_EQ(requestsFor("lodgera-stays"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateAnswerTest,
    ::testing::Values(AnswerCase{"Newer", httpResponse(200, "1.0.4\n"), "1.0.4"},
                      AnswerCase{"NewerWithBuild", httpResponse(200, "  1.0.4+7\r\n"), "1.0.4+7"},
                      AnswerCase{"Equal", httpResponse(200, "1.0.3"), std::nullopt},
                      AnswerCase{"Older", httpResponse(200, "0.9.9"), std::nullopt},
                      AnswerCase{"NotFound", httpResponse(404, "1.0.9"), std::nullopt},
                      AnswerCase{"ServerError", httpResponse(503, "2.0.0"), std::nullopt},
                      AnswerCase{"ErrorPageWithStatus200",
                                 httpResponse(200, "<!DOCTYPE html>\n<html><body><h1>Oops</h1> try 2.0 later</body></html>"),
                                 std::nullopt},
                      AnswerCase{"NotText", httpResponse(200, "1.0.4+\xff\xfe"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, ARedirectIsFollowedWithinItsSchemeOnly) {
  publish("moved", httpResponse(200, "1.2.0"));
  // A relative Location resolves against the same origin, so this redirect leads to the moved
  // file.
  publish("lodgera-stays", httpResponse(301, "", "Location: /downloads/moved.version\r\n"));
  EXPECT_EQ(resultFor("lodgera-stays"), "1.2.0");

  // Sent on to https on the same port, a client that followed would start a TLS handshake here.
  publish("other-app", httpResponse(302, "", "Location: https://127.0.0.1:" + server_.origin().section(':', -1).toUtf8() +
                                                 "/downloads/moved.version\r\n"));
  EXPECT_EQ(resultFor("other-app"), std::nullopt);
  // Gives a client that wrongly followed the https link time for its handshake to reach the server
  // before it is counted.
  QTest::qWait(50);
  EXPECT_EQ(server_.tlsHandshakes, 0);
  // Only the first redirect reached the moved file, so the https one was not followed in any form.
  EXPECT_EQ(requestsFor("moved"), 1);
}

TEST_F(UpdateCheckTest, NoAnswerWithinTheTimeLimitIsNothing) {
  // A 150 ms limit against a path the server never answers; the result must come well under a
  // second.
  useChecker({server_.base(), "{id}-setup.exe", "1.0.3", 150});
  UpdateBadge* badge = badgeFor("lodgera-stays");  // the server never answers this path
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(resultFor("lodgera-stays"), std::nullopt);
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_EQ(requestsFor("lodgera-stays"), 1);
  EXPECT_FALSE(badge->isVisible());
  // Nothing is offered when the check fails.
  EXPECT_TRUE(dialogs_->offerPrompts.empty());
}

TEST_F(UpdateCheckTest, OneRequestPerApplicationAndRun) {
  publish("lodgera-stays", httpResponse(200, "1.1"));
  // Two badges built while the request is out share it, and so does a later check.
  UpdateBadge* first = badgeFor("lodgera-stays");
  UpdateBadge* second = badgeFor("lodgera-stays");
  // Both badges built while the one request was out pick up its answer.
  EXPECT_EQ(resultFor("lodgera-stays"), "1.1");
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(second->isVisible());
  // A second check returns the remembered answer without asking the server again.
  EXPECT_EQ(resultFor("lodgera-stays"), "1.1");
  UpdateBadge* third = badgeFor("lodgera-stays");
  settle();
  // A badge created after the answer has arrived shows it after one settle.
  EXPECT_TRUE(third->isVisible()) << "a badge built after the answer shows at once";
  EXPECT_EQ(requestsFor("lodgera-stays"), 1);

  // Another application id is asked separately; a failure is not retried either.
  publish("other-app", httpResponse(404, ""));
  EXPECT_EQ(resultFor("other-app"), std::nullopt);
  EXPECT_EQ(resultFor("other-app"), std::nullopt);
  EXPECT_EQ(requestsFor("other-app"), 1);
}

TEST_F(UpdateCheckTest, WithoutAnInstallerNothingIsAsked) {
  // An empty installer pattern means no request is made at all; connections stays 0.
  useChecker({server_.base(), "", "1.0.3", 3000});
  publish("lodgera-stays", httpResponse(200, "9.0.0"));
  UpdateBadge* badge = badgeFor("lodgera-stays");
  EXPECT_EQ(resultFor("lodgera-stays"), std::nullopt);
  EXPECT_FALSE(badge->isVisible());
  EXPECT_EQ(server_.connections, 0);
}

TEST_F(UpdateCheckTest, BadgeOffersTheInstallerAndOpensItOnlyWhenTaken) {
  publish("lodgera-stays", httpResponse(200, "1.0.4+7\n"));
  UpdateBadge* badge = badgeFor("lodgera-stays");
  resultFor("lodgera-stays");
  ASSERT_TRUE(badge->isVisible());

  // Answers are used in click order: the first click declines and the second accepts.
  dialogs_->offerAnswers = {false, true};
  QTest::mouseClick(badge, Qt::LeftButton);
  EXPECT_TRUE(dialogs_->openedLinks.empty()) << "Later opens nothing";
  EXPECT_TRUE(badge->isVisible()) << "the badge stays for the rest of the run";
  QTest::mouseClick(badge, Qt::LeftButton);

  ASSERT_EQ(dialogs_->offerPrompts.size(), 2u);
  const auto& prompt = dialogs_->offerPrompts.back();
  EXPECT_EQ(prompt.title, "Update available");
  EXPECT_EQ(prompt.declineLabel, "Later");
  EXPECT_EQ(prompt.acceptLabel, "Download update");
  EXPECT_TRUE(prompt.text.contains("1.0.4+7")) << prompt.text.toStdString();
  EXPECT_TRUE(prompt.text.contains("1.0.3")) << prompt.text.toStdString();
  ASSERT_EQ(dialogs_->openedLinks.size(), 1u);
  // The {id} in the installer pattern becomes the application id, giving base plus
  // lodgera-stays-setup.exe.
  EXPECT_EQ(dialogs_->openedLinks[0], QUrl(server_.base() + "lodgera-stays-setup.exe"));
  EXPECT_EQ(requestsFor("lodgera-stays"), 1) << "the installer is left to the browser";
}

// The Debian package offers the package of the newer version; the version file is still asked
// by the application id.
struct PackageCase {
  const char* name;
  // The version file's text, including any spaces and line ends.
  QByteArray published;  // the version file's text
  QString link;          // after the download base
};

void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

class PackageInstallerTest : public UpdateCheckTest, public ::testing::WithParamInterface<PackageCase> {};

TEST_P(PackageInstallerTest, TheBadgeOpensThePackageOfTheNewerVersionInTheDownloadFolder) {
  // {version} in this pattern takes the published version instead of the application id.
  useChecker({server_.base(), "lodgera_{version}_amd64.deb", "1.0.3", 3000});
  publish("lodgera-stays", httpResponse(200, GetParam().published));
  UpdateBadge* badge = badgeFor("lodgera-stays");
  resultFor("lodgera-stays");
  ASSERT_TRUE(badge->isVisible());

  dialogs_->offerAnswers = {true};
  QTest::mouseClick(badge, Qt::LeftButton);
  ASSERT_EQ(dialogs_->openedLinks.size(), 1u);
  const QUrl link = dialogs_->openedLinks[0];
  // Characters such as a slash, a question mark or a hash are percent-encoded inside the file
  // name, e.g. / becomes %2F.
  EXPECT_EQ(link.toString(QUrl::FullyEncoded), server_.base() + GetParam().link);
  // Removing the file name must leave exactly the download base, so no version text can lead into
  // another folder.
  EXPECT_EQ(link.adjusted(QUrl::RemoveFilename).toString(), server_.base());
  EXPECT_EQ(requestsFor("lodgera-stays"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, PackageInstallerTest,
    ::testing::Values(PackageCase{"Release", "1.0.4\n", "lodgera_1.0.4_amd64.deb"},
                      PackageCase{"ReleaseWithBuild", " 1.0.4+7\r\n", "lodgera_1.0.4+7_amd64.deb"},
                      // Read as 2.0.0, so newer; its slashes and marks stay text in the file name.
                      PackageCase{"VersionNamingAnotherPlace", "2.0.0/../../x?y#z",
                                  "lodgera_2.0.0%2F..%2F..%2Fx%3Fy%23z_amd64.deb"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, TopBarAsksForTheDefinitionAndShowsTheBadgeBeforeTheLanguageMenu) {
  publish("lodgera-stays", httpResponse(200, "1.0.4"));
  QTemporaryDir dir;
  // The store's root is the temporary folder, so this session's files vanish with dir.
  auto store = std::make_shared<FileStore>("lodgera-stays", [p = dir.path().toStdString()] { return std::filesystem::path(p); });
  FixedClock clock(*parseIsoDate("2026-12-16"));
  SessionParts parts;
  parts.definition = buildHotelDefinition();
  parts.store = store;
  parts.clock = &clock;
  parts.assets = kAssets;
  parts.dialogs = std::make_unique<ScriptedDialogs>();
  // The session uses the same download source as the fixture's checker, so it talks to the canned
  // server.
  parts.updates = checker_->source();
  Session session(std::move(parts));
  QMainWindow window;
  window.resize(1280, 720);
  auto* shell = new AppShell(session, &window);
  window.setCentralWidget(shell);
  // The shell is a child of the window, so showing the window shows the top bar; startUp and
  // settle must finish before the update check and the widget lookups.
  window.show();
  runSync(session.startUp());
  settle();

  EXPECT_EQ(runSync(session.updates().check("lodgera-stays")), "1.0.4");
  settle();
  auto* badge = shell->home()->findChild<UpdateBadge*>();
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(badge->isVisible());
  auto* languages = shell->home()->findChild<LanguageMenu*>();
  ASSERT_NE(languages, nullptr);
  EXPECT_EQ(badge->parentWidget(), languages->parentWidget());
  // The badge must end to the left of the language menu inside their shared parent.
  EXPECT_LT(badge->geometry().right(), languages->geometry().left());
  EXPECT_EQ(requestsFor("lodgera-stays"), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Must run before the QApplication exists, since the platform is chosen when it is built.
  lodgera::testing::useOffscreenUnlessSet();
  QApplication app(argc, argv);
  Theme::apply(app, kAssets, false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
