// Sync across a network: the app's client against the service over TLS, the turn-on dialog's
// setup code and its refusal of plain http addresses, the setup code a syncing device shows,
// and a service that limits the account (429) as the status line tells it.
#include "support/offscreen.h"
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QPointer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "hotel/hotel_definition.h"
#include "screens/sync/sync_section.h"
#include "screens/widgets/system_dialogs.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "session/app_controller.h"
#include "session/secure_store.h"
#include "session/service_sync_engine.h"
#include "session/session.h"
#include "session/sync_client.h"
#include "support/person.h"
#include "support/run_sync.h"
#include "support/scripted_dialogs.h"
#include "support/test_certificate.h"
#include "sync/setup_code.h"
#include "sync/sync_error.h"
#include "sync/sync_protocol.h"
#include "sync_server.h"
#include "sqlite_sync_store.h"
#include "tls_context.h"

using namespace lodgera;
using lodgera::testing::runSync;
using lodgera::testing::ScriptedDialogs;

namespace {

// Assets folder under the source tree, handed to Theme::apply in main.
const std::filesystem::path kAssets = std::filesystem::path(LODGERA_SOURCE_DIR) / "assets";

// One 15-second limit for every wait in this file; qWaitFor keeps processing events while it
// polls.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 15000); }

// Three rounds of events and deferred deletes. Widgets closed with deleteLater are then gone, and
// events they post in turn are handled before the checks.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The real service on a free loopback port, over TLS with a certificate made for the test.
class TlsService {
 public:
  // Members are built in declaration order, and the initializers rely on it. options() writes
  // made_'s certificate and key into folder_ before server_ uses them. bind on port 0 picks a free
  // port, and serving starts only after the bind.
  TlsService()
      : made_(lodgera::testing::makeTestCertificate()),
        store_(std::filesystem::path(folder_.path().toStdString()) / "sync.db"),
        server_(store_, options()),
        port_(server_.bind("127.0.0.1", 0)),
        serving_([this] { server_.serve(); }) {}
  // serve() blocks until stopped, so the stop has to come before the join.
  ~TlsService() {
    server_.stop();
    serving_.join();
  }
  // https, so the client's certificate checks apply; the port is the one bind chose.
  std::string address() const { return "https://127.0.0.1:" + std::to_string(port_); }
  QSslCertificate certificate() const { return QSslCertificate(QByteArray::fromStdString(made_.certPem)); }
  SqliteSyncStore& store() { return store_; }

 private:
  // The TLS context loads from files, so the generated PEM text is written into the temporary
  // folder first. This runs inside the constructor's initializer list, after folder_ and made_
  // exist.
  SyncServerOptions options() {
    const std::filesystem::path folder = folder_.path().toStdString();
    lodgera::testing::writeTextFile(folder / "cert.pem", made_.certPem);
    lodgera::testing::writeTextFile(folder / "key.pem", made_.keyPem);
    SyncServerOptions options;
    options.tls = TlsContext::fromFiles((folder / "cert.pem").string(), (folder / "key.pem").string());
    return options;
  }

  QTemporaryDir folder_;
  lodgera::testing::TestCertificate made_;
  SqliteSyncStore store_;
  SyncServer server_;
  int port_;
  std::thread serving_;
};

TEST(SyncClientTls, TalksToATrustedServiceAndRefusesAnUntrustedOne) {
  TlsService service;
  // A new account added straight to the store gives the key; the device id and folder name
  // complete the identity.
  const SyncIdentity who{service.store().addAccount().key, "device-0123456789abcdefghij", "lodgera-stays"};
  SyncClient trusting;
  trusting.trustCertificates({service.certificate()});
  const Json reply = runSync(trusting.call(service.address(), "state", syncRequest(who)));
  // A fresh account has no password setup yet. The default of true makes a missing field fail this
  // check.
  EXPECT_EQ(reply.value("ready", true), false);
  // The service's own refusal comes through the encrypted channel too.
  try {
    runSync(trusting.call(service.address(), "state", syncRequest({"no-such-key", who.deviceId, who.app})));
    ADD_FAILURE() << "an unknown key was accepted";
  } catch (const SyncError& e) {
    EXPECT_EQ(std::string(e.what()), "This sync account key is not known. Check the account key in the sync settings.");
  }
  // Another certificate than the service's, and none at all beyond the system's.
  SyncClient other;
  other.trustCertificates({QSslCertificate(QByteArray::fromStdString(lodgera::testing::makeTestCertificate().certPem))});
  SyncClient plain;
  // Both clients must fail with the untrusted-certificate message, not a general connection error.
  for (SyncClient* client : {&other, &plain}) {
    try {
      runSync(client->call(service.address(), "state", syncRequest(who)));
      ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const SyncError& e) {
      EXPECT_EQ(std::string(e.what()), kSyncUntrusted);
    }
  }
}

TEST(SyncClientTls, PlainHttpOffThisComputerIsRefusedBeforeConnecting) {
  SyncClient client;
  // A short timeout keeps the test quick if the client did try to connect.
  client.setTimeoutMs(2000);
  // 192.0.2.0/24 is reserved for documentation: nothing answers there, so a refusal that came
  // from trying would read "No connection".
  try {
    runSync(client.call("http://192.0.2.10:8787", "state", syncRequest({"key", "device-0123456789abcdefghij", "a"})));
    ADD_FAILURE() << "plain http was sent";
  } catch (const SyncError& e) {
    EXPECT_EQ(std::string(e.what()), kSyncPlainAddress);
  }
}

TEST(SyncClientRedirect, ARedirectIsRefusedAndTheKeyGoesNowhereElse) {
  // Two services on loopback: the first sends every sync request on to the second.
  std::atomic<int> reachedElsewhere{0};
  httplib::Server elsewhere;
  // Counts every request that reaches this server; the test expects none.
  elsewhere.Post(R"(/api/sync/.*)", [&](const httplib::Request&, httplib::Response& res) {
    ++reachedElsewhere;
    res.set_content("{}", "application/json");
  });
  const int elsewherePort = elsewhere.bind_to_any_port("127.0.0.1");
  httplib::Server redirecting;
  redirecting.Post(R"(/api/sync/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    res.status = 307;  // 307 and 308 would repeat the POST with its body, the account key included
    res.set_header("Location", "http://127.0.0.1:" + std::to_string(elsewherePort) + req.path);
  });
  const int redirectingPort = redirecting.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks, so each server runs on its own thread, and the wait below makes sure
  // both are up before the call.
  std::thread a([&] { elsewhere.listen_after_bind(); });
  std::thread b([&] { redirecting.listen_after_bind(); });
  EXPECT_TRUE(waitFor([&] { return elsewhere.is_running() && redirecting.is_running(); }));

  SyncClient client;
  client.setTimeoutMs(5000);
  try {
    // Plain http to loopback is allowed, so this request does reach the redirecting server.
    runSync(client.call("http://127.0.0.1:" + std::to_string(redirectingPort), "state",
                        syncRequest({"account-key", "device-0123456789abcdefghij", "lodgera-stays"})));
    ADD_FAILURE() << "a redirect was followed";
  } catch (const SyncError& e) {
    // The redirect status is reported as a failure instead of being followed.
    EXPECT_EQ(std::string(e.what()), "Sync failed (307).");
  }
  EXPECT_EQ(reachedElsewhere.load(), 0);
  // Both servers are stopped before their threads are joined, since each listen call returns only
  // once stopped.
  redirecting.stop();
  elsewhere.stop();
  a.join();
  b.join();
}

// The real turn-on dialog, answered by a person once it is up.
class TurnOnDialogTest : public ::testing::Test {
 protected:
  // askSyncPassword runs the dialog modally. The zero timer fires inside that dialog's own loop,
  // where the dialog is the active modal widget, and answer plays the person. kept is passed on as
  // the account already stored.
  std::optional<SyncSetup> ask(const std::function<void(QDialog&)>& answer, const SyncAccount& kept = {}) {
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      answer(*dialog);
    });
    SystemDialogs system;
    return system.askSyncPassword(&parent_, "Turn on sync", "Choose a password.", "Turn on", kept);
  }
  // Fields are found by object name; the result is null if the dialog has no such field.
  static QLineEdit* field(QDialog& dialog, const char* name) { return dialog.findChild<QLineEdit*>(name); }
  // Empty when the problem label is missing or hidden, so "no problem" compares equal to "".
  static QString problem(QDialog& dialog) {
    auto* label = dialog.findChild<QLabel*>("syncSetupProblem");
    return label && !label->isHidden() ? label->text() : QString();
  }
  // The dialog argument goes unused: the key goes to whatever has focus.
  static void key(QDialog&, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    lodgera::testing::press(key, modifiers);
  }
  static void type(const QString& text) { lodgera::testing::type(text); }

  QWidget parent_;
};

TEST_F(TurnOnDialogTest, APastedSetupCodeFillsAddressAndKey) {
  const std::string code = makeSetupCode({"https://sync.example.com", "account-key-from-code"});
  // The trailing newline is part of the pasted text, and the code must still be read.
  QGuiApplication::clipboard()->setText(QString::fromStdString(code) + "\n");
  auto answer = ask(
      [&](QDialog& dialog) {
        type("password1");
        // Focus starts on the password; one Tab reaches the setup code field.
        key(dialog, Qt::Key_Tab);
        ASSERT_EQ(lodgera::testing::focused(), field(dialog, "syncSetupCode"));
        // Pasting a valid code fills address and key at once, replacing the kept account passed
        // below, and clears any problem.
        key(dialog, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field(dialog, "syncAddress")->text(), "https://sync.example.com");
        EXPECT_EQ(field(dialog, "syncAccountKey")->text(), "account-key-from-code");
        EXPECT_EQ(problem(dialog), "");
        key(dialog, Qt::Key_Return);
      },
      SyncAccount{"https://old.example.com", "old-key"});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->password, "password1");
  EXPECT_EQ(answer->serviceAddress, "https://sync.example.com");
  EXPECT_EQ(answer->accountKey, "account-key-from-code");
}

TEST_F(TurnOnDialogTest, ADamagedCodeSaysSoAndKeepsTheDialogOpen) {
  std::string damaged = makeSetupCode({"https://sync.example.com", "account-key-from-code"});
  // Cutting the last four characters leaves text that still reads as a code but fails its check.
  // That gives the damaged message, while a plain address gives the foreign one.
  damaged.resize(damaged.size() - 4);
  auto answer = ask([&](QDialog& dialog) {
    type("password1");
    key(dialog, Qt::Key_Tab);
    type(QString::fromStdString(damaged));
    EXPECT_EQ(problem(dialog), QString::fromUtf8(kSetupCodeDamaged.data(), kSetupCodeDamaged.size()));
    EXPECT_EQ(field(dialog, "syncAddress")->text(), "");
    // Return is refused while the code is bad: the dialog stays open and focus goes back to the
    // code field.
    key(dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(lodgera::testing::focused(), field(dialog, "syncSetupCode"));
    // Something that is no code at all, pasted over it.
    type("https://sync.example.com");
    EXPECT_EQ(problem(dialog), QString::fromUtf8(kSetupCodeForeign.data(), kSetupCodeForeign.size()));
    // Escape cancels, so ask gives no value.
    key(dialog, Qt::Key_Escape);
  });
  EXPECT_FALSE(answer.has_value());
}

TEST_F(TurnOnDialogTest, PlainHttpIsRefusedUnlessTheServiceIsOnThisComputer) {
  auto answer = ask([&](QDialog& dialog) {
    type("password1");
    key(dialog, Qt::Key_Tab);
    // Two Tabs from the password reach the address field, after the setup code field.
    key(dialog, Qt::Key_Tab);
    ASSERT_EQ(lodgera::testing::focused(), field(dialog, "syncAddress"));
    type("http://192.168.1.20:8787");
    key(dialog, Qt::Key_Tab);
    type("account-key-1");
    // Return is refused for plain http to another machine, with the same text the client uses when
    // it refuses.
    key(dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(problem(dialog), QString::fromUtf8(kSyncPlainAddress.data(), kSyncPlainAddress.size()));
    // The address is selected for correcting: typing replaces it.
    ASSERT_EQ(lodgera::testing::focused(), field(dialog, "syncAddress"));
    // The loopback address is accepted and the problem clears while typing, before Return.
    type("http://127.0.0.1:8787");
    EXPECT_EQ(problem(dialog), "");
    key(dialog, Qt::Key_Return);
  });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->serviceAddress, "http://127.0.0.1:8787");
  EXPECT_EQ(answer->accountKey, "account-key-1");
}

// A stand-in for the service that keeps one account's password check and can be told to limit
// the account, as the service does with 429 and a JSON message.
class LimitingService {
 public:
  // The state endpoint reports ready only once init has stored a verifier, and only then includes
  // salt and verifier. httplib runs handlers on its own threads while the test calls limit, so the
  // stateful handlers lock mutex_.
  LimitingService() {
    server_.Post("/api/sync/state", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      Json reply = Json::object();
      reply["ready"] = !verifier_.empty();
      if (!verifier_.empty()) {
        reply["salt"] = salt_;
        reply["verifier"] = verifier_;
      }
      res.set_content(reply.dump(), "application/json");
    });
    // Each init replaces the salt and verifier kept before.
    server_.Post("/api/sync/init", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const Json body = Json::parse(req.body);
      salt_ = body["salt"];
      verifier_ = body["verifier"];
      res.set_content(R"({"ready":true})", "application/json");
    });
    // While a limit is set, every pull answers 429 with the set body. Otherwise it answers with no
    // items at sequence 0 and the stored verifier.
    server_.Post("/api/sync/pull", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (limit_) {
        res.status = 429;
        res.set_content(*limit_, "application/json");
        return;
      }
      Json reply = Json::object();
      reply["verifier"] = verifier_;
      reply["items"] = Json::array();
      reply["seq"] = 0;
      res.set_content(reply.dump(), "application/json");
    });
    // Push touches no shared state, so it takes no lock. Every item is accepted by its "k", and
    // seq is the count of items accepted.
    server_.Post("/api/sync/push", [](const httplib::Request& req, httplib::Response& res) {
      Json accepted = Json::array();
      const Json body = Json::parse(req.body);  // kept: a loop over a temporary's member would dangle
      for (const Json& item : body["items"]) accepted.push_back(item["k"]);
      Json reply = Json::object();
      reply["accepted"] = accepted;
      reply["seq"] = accepted.size();
      res.set_content(reply.dump(), "application/json");
    });
    // Bound before the thread starts, so port_ and address() are valid once the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LimitingService() {
    server_.stop();
    serving_.join();
  }
  // Plain http on loopback, which the client allows.
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The body of every pull answer from now on, with status 429; nothing for normal answers.
  void limit(std::optional<std::string> body) {
    std::lock_guard lock(mutex_);
    limit_ = std::move(body);
  }

 private:
  httplib::Server server_;
  // Guards salt_, verifier_ and limit_.
  std::mutex mutex_;
  std::string salt_, verifier_;
  std::optional<std::string> limit_;
  int port_ = 0;
  std::thread serving_;
};

// A device with the sync section on screen, its engine talking to `address` through the real
// client; the account is kept as if typed into the dialog before.
class NetworkDevice {
 public:
  NetworkDevice(const std::string& address, const std::string& accountKey,
                const std::optional<QSslCertificate>& trusted = std::nullopt) {
    // Address and key are written to the secure store under the sync keys before start-up, as the
    // turn-on dialog would have stored them.
    secrets_ = std::make_shared<MemorySecureStore>();
    runSync(secrets_->write(std::string(kSyncAddressStoreKey), address));
    runSync(secrets_->write(std::string(kSyncAccountStoreKey), accountKey));
    const std::filesystem::path folder = dir_.path().toStdString();
    auto client = std::make_unique<SyncClient>();
    client->setTimeoutMs(10000);
    // Without trusted, the client trusts only the system's certificates.
    if (trusted) client->trustCertificates({*trusted});
    SessionParts parts;
    parts.definition = buildHotelDefinition();
    // The session and the sync engine each get their own FileStore over the same folder.
    parts.store = std::make_shared<FileStore>("lodgera-stays", [folder] { return folder; });
    parts.clock = &clock_;
    parts.secureStore = secrets_;
    // The raw pointer is kept before ownership moves into parts, so the test can still queue
    // answers.
    auto scripted = std::make_unique<ScriptedDialogs>();
    dialogs_ = scripted.get();
    parts.dialogs = std::move(scripted);
    parts.syncEngine = std::make_unique<ServiceSyncEngine>(
        "lodgera-stays", std::make_shared<FileStore>("lodgera-stays", [folder] { return folder; }), secrets_,
        std::move(client), clock_);
    parts.updates = UpdateSource{QString(), QString(), QStringLiteral("1.0.0")};
    session_ = std::make_unique<Session>(std::move(parts));
    runSync(session_->startUp());
    // The section is placed in a shown, settled window, so it is laid out and snack bars can
    // appear over it.
    auto* page = new QWidget(&window_);
    auto* column = new QVBoxLayout(page);
    section_ = new SyncSection(*session_, page);
    column->addWidget(section_);
    column->addStretch();
    window_.setCentralWidget(page);
    window_.resize(688, 420);
    window_.show();
    settle();
  }

  // Clicks "Turn on sync", gives the password and returns what the snack bar then says.
  QString turnOn() {
    // A password answer is queued for the dialog the button opens. The function waits for a snack
    // bar and then for syncing to stop, and returns the text shown at that point.
    dialogs_->passwordAnswers.push_back(std::string("password1"));
    section_->turnOnButton()->click();
    EXPECT_TRUE(waitFor([&] { return !snack().isEmpty(); }));
    EXPECT_TRUE(waitFor([&] { return !controller().syncing(); }));
    settle();
    return snack();
  }
  QString snack() { return SnackBar::current(section_) ? SnackBar::current(section_)->text() : QString(); }
  // statusLine() is null while sync is off, which one test below checks.
  QString status() { return section_->statusLine() ? section_->statusLine()->text() : QString(); }
  AppController& controller() { return session_->controller(); }
  SyncSection& section() { return *section_; }

 private:
  // A fixed clock, so every device in a test sees the same day.
  FixedClock clock_{*parseIsoDate("2026-12-16")};
  QTemporaryDir dir_;
  std::shared_ptr<MemorySecureStore> secrets_;
  // Owned by the session through parts.dialogs.
  ScriptedDialogs* dialogs_ = nullptr;
  std::unique_ptr<Session> session_;
  // Members are destroyed in reverse order, so the window and the section it owns go before the
  // session the section refers to.
  QMainWindow window_;
  SyncSection* section_ = nullptr;
};

TEST(SyncOverTls, ADeviceTurnsOnAndSyncsWithATrustedServiceOnly) {
  TlsService service;
  const std::string key = service.store().addAccount().key;
  NetworkDevice trusting(service.address(), key, service.certificate());
  EXPECT_EQ(trusting.turnOn(), "Sync is on.");
  EXPECT_TRUE(trusting.status().startsWith("Sync is on. Last synced")) << trusting.status().toStdString();

  // Same account, but with no certificate trusted beyond the system's: turning on fails with the
  // untrusted message and sync stays off.
  NetworkDevice untrusting(service.address(), key);
  EXPECT_EQ(untrusting.turnOn().toStdString(), kSyncUntrusted);
  EXPECT_EQ(untrusting.section().statusLine(), nullptr);  // still off
}

// Two devices of one account meet only through the HTTPS service: what the desk added on one is
// on the other after it turns sync on.
TEST(SyncOverTls, TwoDevicesKeepTheSameRecordsThroughHttps) {
  TlsService service;
  const std::string key = service.store().addAccount().key;
  NetworkDevice desk(service.address(), key, service.certificate());
  // The desk adds data before turning sync on, so that data is pushed to the service on turn-on.
  runSync(desk.controller().addSampleData());
  ASSERT_EQ(desk.turnOn(), "Sync is on.");
  const std::size_t guests = desk.controller().database().table("guests").size();
  ASSERT_GT(guests, 0u);

  NetworkDevice laptop(service.address(), key, service.certificate());
  // The laptop starts empty and gets the desk's guests and bookings during its own turn-on.
  ASSERT_EQ(laptop.turnOn(), "Sync is on.");
  EXPECT_EQ(laptop.controller().database().table("guests").size(), guests);
  EXPECT_EQ(laptop.controller().database().table("bookings").size(),
            desk.controller().database().table("bookings").size());

}

TEST(SyncLimits, TheStatusLineGivesTheServiceLimitNotAFailure) {
  LimitingService service;
  NetworkDevice device(service.address(), "account-key-1");
  ASSERT_EQ(device.turnOn(), "Sync is on.");
  struct Case {
    std::optional<std::string> body;
    std::string status;
  };
  // A JSON body's "error" text is shown as it is. A body that is not JSON falls back to the
  // kSyncLimited text.
  const std::vector<Case> cases = {
      {R"({"error":"This account has made too many requests. Sync will try again in a minute."})",
       "This account has made too many requests. Sync will try again in a minute."},
      // A proxy's own 429 page: the limit is still named, in the user's language.
      {"<html>429 Too Many Requests</html>", std::string(kSyncLimited)},
  };
  for (const Case& c : cases) {
    // The limit is set before each sync. The wait ends once syncing has stopped and the status no
    // longer reads "Syncing…".
    service.limit(c.body);
    device.section().syncNowButton()->click();
    ASSERT_TRUE(waitFor([&] { return !device.controller().syncing() && device.status() != "Syncing…"; }));
    settle();
    EXPECT_EQ(device.status().toStdString(), c.status);
  }
  // Once the limit is lifted, the next sync succeeds and the status goes back to the last-synced
  // line.
  service.limit(std::nullopt);
  device.section().syncNowButton()->click();
  ASSERT_TRUE(waitFor([&] { return device.status().startsWith("Sync is on. Last synced"); }));
}

TEST(SetupCodeOfADevice, ShowsTheKeptAccountAsACodeToCopy) {
  LimitingService service;
  NetworkDevice device(service.address(), "account-key-1");
  ASSERT_EQ(device.turnOn(), "Sync is on.");
  // Cleared, so the check after Space shows the copy happened now.
  QGuiApplication::clipboard()->clear();
  ASSERT_NE(device.section().setupCodeButton(), nullptr);
  device.section().setupCodeButton()->click();
  QDialog* dialog = nullptr;
  // The dialog is a top-level window, found by its object name once it is visible.
  ASSERT_TRUE(waitFor([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == "setupCodeDialog" && top->isVisible()) dialog = qobject_cast<QDialog*>(top);
    return dialog != nullptr;
  }));
  auto* code = dialog->findChild<QLineEdit*>("setupCode");
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->isReadOnly());
  // The code decodes to exactly the address and key kept for this device.
  EXPECT_EQ(readSetupCode(code->text().toStdString()), (SetupCodeAccount{service.address(), "account-key-1"}));
  EXPECT_TRUE(dialog->findChild<QLabel*>("setupCodeSecret")->text().contains("secret"));
  // Copy has the keyboard: Space copies.
  auto* copy = dialog->findChild<QPushButton*>("copySetupCode");
  // Keyboard presses reach the dialog only once it is the active window.
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == dialog; }));
  ASSERT_EQ(lodgera::testing::focused(), copy);
  lodgera::testing::press(Qt::Key_Space);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), code->text());
  QPointer<QDialog> open = dialog;  // the dialog deletes itself once closed
  lodgera::testing::press(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !open || !open->isVisible(); }));
}

}  // namespace

// The offscreen platform has to be chosen before QApplication is constructed, and the theme is
// applied once for all tests.
int main(int argc, char** argv) {
  lodgera::testing::useOffscreenUnlessSet();
  QApplication app(argc, argv);
  Theme::apply(app, kAssets, false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
