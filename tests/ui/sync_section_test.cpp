// The sync section and its password dialog against the real engine, talking to an in-memory
// service through the client seam: faces, the status line during and after runs, and what the
// dialog does with its answers.
#include "support/offscreen.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotimer.h>

#include "session/app_controller.h"
#include "hotel/hotel_definition.h"
#include "session/secure_store.h"
#include "screens/widgets/system_dialogs.h"
#include "screens/sync/sync_section.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "support/run_sync.h"
#include "support/scripted_dialogs.h"
#include "session/service_sync_engine.h"
#include "session/session.h"
#include "session/sync_client.h"
#include "sync/sync_error.h"

using namespace lodgera;
using lodgera::testing::runSync;
using lodgera::testing::ScriptedDialogs;

namespace {

const std::filesystem::path kAssets = std::filesystem::path(LODGERA_SOURCE_DIR) / "assets";
const std::string kAddress = "https://sync.test";
const std::string kAccount = "account-key-1";

// Three rounds, each handling posted events and then the deferred deletions queued by deleteLater.
// Events posted while one round runs are handled by the next, so widgets rebuilt after a change
// are in place and the old ones are gone before a test looks.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Microseconds since 1970 of a local date and time.
std::int64_t localMicros(QDate day, QTime time) {
  // QDateTime gives milliseconds, so the result is scaled by 1000. With TZ set to Asia/Kolkata in
  // main (UTC+5:30), 14:05 local is 08:35 UTC on that day.
  return QDateTime(day, time, Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}

// The service side of sync, in memory: keeps the account's salt and verifier and numbers what
// is pushed. It can be taken offline, and its pulls can be held to watch a run in progress.
class TestService {
 public:
  // Records the operation and body of every call in parallel lists, then answers by operation. An
  // unknown operation gets an empty object. Going offline and holding pulls are handled by
  // TestClient, not here.
  Json handle(const std::string& operation, const Json& body) {
    calls.push_back(operation);
    requests.push_back(body);
    Json reply = Json::object();
    if (operation == "state") {
      // The account counts as ready only after an "init" has stored a verifier; before that no
      // salt or verifier is sent.
      reply["ready"] = !verifier.empty();
      if (!verifier.empty()) {
        reply["salt"] = salt;
        reply["verifier"] = verifier;
      }
    } else if (operation == "init") {
      // Each init overwrites salt and verifier, so a later init from another device replaces what
      // earlier devices joined with.
      salt = body["salt"];
      verifier = body["verifier"];
    } else if (operation == "pull") {
      // Pulls never return items; they carry the current verifier and seq, so a re-init by another
      // device changes what the next pull reports.
      reply["verifier"] = verifier;
      reply["items"] = Json::array();
      reply["seq"] = seq;
    } else if (operation == "push") {
      Json accepted = Json::array();
      // Every pushed item is accepted by its "k" key, and seq grows by the number accepted: with
      // seq 2, a push of 3 items replies with three keys and seq 5.
      for (const Json& item : body["items"]) accepted.push_back(item["k"]);
      seq += static_cast<std::int64_t>(accepted.size());
      reply["accepted"] = accepted;
      reply["seq"] = seq;
    }
    return reply;
  }
  int count(const std::string& operation) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), operation));
  }
  // The body of the latest call of `operation`.
  Json last(const std::string& operation) const {
    // Walks backwards with i-- > 0 so the unsigned index never wraps below zero. `calls` and
    // `requests` share indexes because handle appends to both. Gives a null Json when the
    // operation was never called.
    for (std::size_t i = calls.size(); i-- > 0;)
      if (calls[i] == operation) return requests[i];
    return nullptr;
  }

  // Read by TestClient: every call throws a no-connection SyncError while set.
  bool offline = false;
  // While set, TestClient keeps pull calls waiting, so a run stays in progress and the section can
  // be checked mid-run.
  bool holdPulls = false;
  std::string salt, verifier;
  // Starts at 0 and only grows through pushes.
  std::int64_t seq = 0;
  std::vector<std::string> calls;
  std::vector<Json> requests;
};

// Routes every sync call to the shared TestService, so devices of the same account see each
// other's inits through it.
class TestClient final : public SyncClient {
 public:
  explicit TestClient(std::shared_ptr<TestService> service) : service_(std::move(service)) {}
  QCoro::Task<Json> call(std::string, std::string operation, Json body) override {
    // Polls every 5 ms on a coroutine timer rather than blocking, so the Qt event loop and the
    // test keep running while the pull waits. Only pulls are held.
    while (operation == "pull" && service_->holdPulls) {
      QTimer wait;
      wait.setSingleShot(true);
      wait.start(5);
      co_await wait;
    }
    // The offline check comes after the hold, so a pull released while offline still fails. The
    // error carries kSyncNoConnection, which the section shows as "No connection. Sync will try
    // again later."
    if (service_->offline) throw SyncError(std::string(kSyncNoConnection));
    co_return service_->handle(operation, body);
  }
  QCoro::Task<Json> push(std::string address, const SyncIdentity& identity,
                         const std::vector<SyncPushItem>& items) override {
    // Pushes go through call, so they are recorded and fail when offline like every other
    // operation.
    co_return co_await call(std::move(address), "push", syncPushRequest(identity, items));
  }

 private:
  std::shared_ptr<TestService> service_;
};

// A device of the same account: its own folder and secure store, the same service.
struct Device {
  // Each device gets its own temporary folder and secure store, with the same address and account
  // key written before the session starts, and shares the service with every other device built
  // from it.
  explicit Device(std::shared_ptr<TestService> service, const Clock& clock) {
    secrets = std::make_shared<MemorySecureStore>();
    runSync(secrets->write(std::string(kSyncAddressStoreKey), kAddress));
    runSync(secrets->write(std::string(kSyncAccountStoreKey), kAccount));
    const std::filesystem::path folder = dir.path().toStdString();
    // The engine keeps its state through a store of its own, as in the program.
    auto engineStore = std::make_shared<FileStore>("lodgera-stays", [folder] { return folder; });
    // Both FileStores use the same name and folder: one is handed to the engine, the other to the
    // session.
    auto store = std::make_shared<FileStore>("lodgera-stays", [folder] { return folder; });
    SessionParts parts;
    parts.definition = buildHotelDefinition();
    parts.store = store;
    parts.clock = &clock;
    parts.secureStore = secrets;
    auto scripted = std::make_unique<ScriptedDialogs>();
    // Ownership of the scripted dialogs moves into the session, and the raw pointer kept here
    // stays valid only while `session` lives.
    dialogs = scripted.get();
    parts.dialogs = std::move(scripted);
    parts.syncEngine = std::make_unique<ServiceSyncEngine>("lodgera-stays", engineStore, secrets,
                                                           std::make_unique<TestClient>(service), clock);
    parts.updates = UpdateSource{QString(), QString(), QStringLiteral("1.0.0")};
    session = std::make_unique<Session>(std::move(parts));
    controller = &session->controller();
    // Start-up is run to the end before any test touches the controller.
    runSync(session->startUp());
  }
  // Declared first so it is destroyed last, after the session whose stores write into this folder.
  QTemporaryDir dir;
  std::shared_ptr<MemorySecureStore> secrets;
  std::unique_ptr<Session> session;
  AppController* controller = nullptr;
  ScriptedDialogs* dialogs = nullptr;
};

class SyncSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes "now" at 14:05 local time, which is the time the status line later shows as "Last
    // synced 14:05."
    clock_.setMicros(localMicros(QDate(2026, 12, 16), QTime(14, 5)));
    // Built on the fixture's service, so any other Device a test creates on service_ joins the
    // same account.
    device_ = std::make_unique<Device>(service_, clock_);
    dialogs_ = device_->dialogs;
    // Laid out as on the settings page: the page's background, the section at its own height.
    auto* page = new QWidget(&window_);
    page->setObjectName("page");
    // A plain QWidget paints a style-sheet background only with WA_StyledBackground set.
    page->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    section_ = new SyncSection(*device_->session, page);
    column->addWidget(section_);
    column->addStretch();
    window_.setCentralWidget(page);
    // The normal width of the settings page; grab returns to this size after its narrow shot.
    window_.resize(688, 360);
    window_.show();
    settle();
  }

  AppController& controller() { return *device_->controller; }
  // An empty string when no snack bar is up, so comparing with "" means nothing was shown.
  QString snack() { return SnackBar::current(section_) ? SnackBar::current(section_)->text() : QString(); }
  // An empty string when the section has no status line, which is the case while sync is off.
  QString status() { return section_->statusLine() ? section_->statusLine()->text() : QString(); }
  // Spins the event loop until `done` holds or 10 seconds pass.
  bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

  // Types `password` into the dialog the button opens and waits until the turn-on has ended.
  void answerDialog(QPushButton* button, const std::optional<std::string>& password) {
    // An ASSERT failing in this helper only returns from the helper; the calling test goes on to
    // its own checks.
    ASSERT_NE(button, nullptr);
    // The answer is queued before the click, and the wait below uses the prompt count to know that
    // the dialog was asked.
    dialogs_->passwordAnswers.push_back(password);
    const std::size_t asked = dialogs_->passwordPrompts.size();
    button->click();
    ASSERT_TRUE(waitFor([&] { return dialogs_->passwordPrompts.size() > asked; }));
    // The outcome: a snack bar, or nothing at all after a cancel.
    if (password) {
      // A cancel leaves no snack bar, so waiting for one would only time out.
      ASSERT_TRUE(waitFor([&] { return !snack().isEmpty(); }));
    }
    settle();
  }
  void turnOn(const std::string& password = "password1") {
    answerDialog(section_->turnOnButton(), password);
    ASSERT_EQ(snack(), "Sync is on.");
    // Hidden so the next snack() check cannot see this turn-on's message.
    hideSnack();
  }
  void hideSnack() {
    if (SnackBar* bar = SnackBar::current(section_)) bar->hide();
  }
  void clickAndSettle(QPushButton* button) {
    ASSERT_NE(button, nullptr);
    button->click();
    // Waits until the run the click started has finished.
    ASSERT_TRUE(waitFor([&] { return !controller().syncing(); }));
    settle();
  }

  // Saves each face when LODGERA_GRAB_DIR names a folder, light and dark, so it can be looked at.
  // The narrow grab shows the buttons wrapping.
  void grab(const QString& name) {
    const QString dir = qEnvironmentVariable("LODGERA_GRAB_DIR");
    if (dir.isEmpty()) return;
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    for (bool dark : {false, true}) {
      Theme::apply(app, kAssets, dark);
      // Emitting changed makes widgets rebuild with the new palette; without it, colours set while
      // building would stay light.
      Q_EMIT controller().changed();  // colours set while building follow the theme
      settle();
      window_.grab().save(QDir(dir).filePath(name + (dark ? "-dark" : "-light") + ".png"));
    }
    // Back to light and the normal size, so later checks see the layout they expect.
    Theme::apply(app, kAssets, false);
    Q_EMIT controller().changed();
    window_.resize(400, 420);
    settle();
    window_.grab().save(QDir(dir).filePath(name + "-narrow.png"));
    window_.resize(688, 360);
    settle();
  }

  // The date only seeds the clock; SetUp sets the exact time.
  FixedClock clock_{*parseIsoDate("2026-12-16")};
  std::shared_ptr<TestService> service_ = std::make_shared<TestService>();
  std::unique_ptr<Device> device_;
  ScriptedDialogs* dialogs_ = nullptr;
  // Declared after device_, so the window and the section inside it are destroyed before the
  // device whose session the section was built from.
  QMainWindow window_;
  SyncSection* section_ = nullptr;
};

TEST_F(SyncSectionTest, TurningOnShowsSyncingDuringTheFirstRunThenTheTimeOfIt) {
  ASSERT_NE(section_->turnOnButton(), nullptr);
  EXPECT_EQ(section_->turnOnButton()->text(), "Turn on sync");
  EXPECT_EQ(section_->statusLine(), nullptr);
  EXPECT_EQ(section_->errorLine(), nullptr);
  grab("sync-off");

  // Holding pulls keeps the first run going, so the in-progress face can be checked.
  service_->holdPulls = true;
  dialogs_->passwordAnswers.push_back("password1");
  section_->turnOnButton()->click();
  // The run starts only after the dialog has been answered.
  ASSERT_TRUE(waitFor([&] { return controller().syncing(); }));
  settle();
  ASSERT_EQ(dialogs_->passwordPrompts.size(), 1u);
  const auto& prompt = dialogs_->passwordPrompts[0];
  EXPECT_EQ(prompt.title, "Turn on sync");
  EXPECT_EQ(prompt.confirmLabel, "Turn on");
  EXPECT_TRUE(prompt.text.startsWith("On your first device, choose a sync password."));
  EXPECT_EQ(prompt.kept.serviceAddress, kAddress);
  EXPECT_EQ(status(), "Syncing…");
  ASSERT_NE(section_->syncNowButton(), nullptr);
  EXPECT_FALSE(section_->syncNowButton()->isEnabled());
  // "Sync is on." waits for the first run to end.
  EXPECT_EQ(snack(), "");
  grab("sync-running");

  // Letting the pull go ends the run, and only then does the snack bar appear.
  service_->holdPulls = false;
  ASSERT_TRUE(waitFor([&] { return !snack().isEmpty(); }));
  settle();
  EXPECT_EQ(snack(), "Sync is on.");
  EXPECT_EQ(status(), "Sync is on. Last synced 14:05.");
  EXPECT_TRUE(section_->syncNowButton()->isEnabled());
  EXPECT_EQ(section_->turnOnButton(), nullptr);
  ASSERT_EQ(service_->count("init"), 1);
  // A first turn-on on an empty account does not reset the service copy.
  EXPECT_EQ(service_->last("init")["reset"], false);
  hideSnack();
  grab("sync-on");
}

TEST_F(SyncSectionTest, TheIntroductionPromisesOnlyWhatThisProgramDoes) {
  auto* about = section_->findChild<QLabel*>("syncAbout");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text(),
            "Keep this business the same on every computer where you use this program. Records are encrypted on this "
            "computer before they are sent, so the sync service cannot read them.");
  // There is no browser, phone or other-platform client to sync with.
  for (const QLabel* label : section_->findChildren<QLabel*>())
    for (const char* absent : {"browser", "Android", "phone", "Windows"})
      EXPECT_FALSE(label->text().contains(QLatin1String(absent), Qt::CaseInsensitive)) << label->text().toStdString();
}

TEST_F(SyncSectionTest, FailedTurnOnSaysWhyAndLeavesSyncOff) {
  // Another device set "password1" first.
  Device other(service_, clock_);
  // The service now holds password1's verifier, so this device must match it to join.
  runSync(other.controller->turnSyncOn(SyncSetup{"password1", "", "", false}));

  struct Case {
    std::string password;
    bool offline;
    QString message;
  };
  const Case cases[] = {
      {"1234567", false, "Use at least 8 characters."},
      {"password2", false, "That is not the sync password set on your other device."},
      {"password1", true, "No connection. Sync will try again later."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    service_->offline = c.offline;
    // Measured per case, because the other device's calls and earlier cases' calls are all
    // recorded on the same service.
    const std::size_t callsBefore = service_->calls.size();
    answerDialog(section_->turnOnButton(), c.password);
    EXPECT_EQ(snack(), c.message);
    EXPECT_FALSE(controller().syncEngine().isOn());
    ASSERT_NE(section_->turnOnButton(), nullptr);
    EXPECT_EQ(section_->statusLine(), nullptr);
    // A refusal is not a failed run: no error line stays behind.
    EXPECT_EQ(section_->errorLine(), nullptr);
    // Only the short password is expected to be refused before any service call.
    if (c.password.size() < 8) {
      EXPECT_EQ(service_->calls.size(), callsBefore) << "asked the service before checking the length";
    }
    hideSnack();
  }
}

TEST_F(SyncSectionTest, CancellingTheDialogDoesNothing) {
  answerDialog(section_->turnOnButton(), std::nullopt);
  // Not even a "state" call is made when the dialog is cancelled.
  EXPECT_TRUE(service_->calls.empty());
  EXPECT_EQ(snack(), "");
  EXPECT_FALSE(controller().syncEngine().isOn());
  EXPECT_NE(section_->turnOnButton(), nullptr);
}

TEST_F(SyncSectionTest, NoConnectionIsTheStatusLineWhileSyncStaysOnUntilARunSucceeds) {
  turnOn();
  service_->offline = true;
  // The engine is still on but the service is offline, so this run fails.
  clickAndSettle(section_->syncNowButton());
  EXPECT_EQ(status(), "No connection. Sync will try again later.");
  EXPECT_TRUE(controller().syncEngine().isOn());
  EXPECT_NE(section_->turnOffButton(), nullptr);
  EXPECT_EQ(section_->errorLine(), nullptr);
  grab("sync-on-error");

  service_->offline = false;
  // Moved on 15 minutes so the successful run shows a new time rather than the first run's 14:05.
  clock_.setMicros(localMicros(QDate(2026, 12, 16), QTime(14, 20)));
  clickAndSettle(section_->syncNowButton());
  EXPECT_EQ(status(), "Sync is on. Last synced 14:20.");
}

TEST_F(SyncSectionTest, TurningOffClearsTheErrorLine) {
  turnOn();
  service_->offline = true;
  clickAndSettle(section_->syncNowButton());
  ASSERT_EQ(status(), "No connection. Sync will try again later.");

  // Clicked while the no-connection status is showing, to check that turning off clears it.
  section_->turnOffButton()->click();
  ASSERT_TRUE(waitFor([&] { return section_->turnOnButton() != nullptr; }));
  settle();
  EXPECT_FALSE(controller().syncEngine().isOn());
  EXPECT_EQ(section_->statusLine(), nullptr);
  EXPECT_EQ(section_->errorLine(), nullptr);
  EXPECT_NE(section_->turnOnButton(), nullptr);
  // Turned off at once: no question was asked.
  EXPECT_TRUE(dialogs_->confirmTitles.empty());
}

TEST_F(SyncSectionTest, ANewPasswordSetElsewhereTurnsSyncOffWithTheReasonAboveTurnOn) {
  turnOn("password1");
  Device other(service_, clock_);
  // The last field is passed as true here, and the init it sends replaces the salt and verifier
  // this device joined with.
  runSync(other.controller->turnSyncOn(SyncSetup{"password2", "", "", true}));

  clickAndSettle(section_->syncNowButton());
  EXPECT_FALSE(controller().syncEngine().isOn());
  ASSERT_NE(section_->errorLine(), nullptr);
  ASSERT_NE(section_->turnOnButton(), nullptr);
  EXPECT_EQ(section_->errorLine()->text(),
            "The sync password was changed on another device. Turn sync on again with the new password.");
  // The error line's style sheet uses the theme's "bad" status colour.
  EXPECT_TRUE(section_->errorLine()->styleSheet().contains(Theme::status().bad.name()));
  // The error line's bottom edge in section coordinates must sit at least 8 pixels above the
  // turn-on button: with a line at y 40 and 20 high, its bottom is 60, so the button must start at
  // 68 or lower.
  const int errorBottom = section_->errorLine()->mapTo(section_, QPoint(0, section_->errorLine()->height())).y();
  EXPECT_LE(errorBottom + 8, section_->turnOnButton()->mapTo(section_, QPoint(0, 0)).y());
  EXPECT_EQ(section_->statusLine(), nullptr);
  grab("sync-off-error");

  // With the new password this device joins again and the reason goes away.
  turnOn("password2");
  EXPECT_EQ(section_->errorLine(), nullptr);
  EXPECT_EQ(status(), "Sync is on. Last synced 14:05.");
}

TEST_F(SyncSectionTest, SettingANewPasswordReplacesTheServiceCopy) {
  turnOn("password1");
  answerDialog(section_->newPasswordButton(), "a new password");
  ASSERT_EQ(dialogs_->passwordPrompts.size(), 2u);
  const auto& prompt = dialogs_->passwordPrompts[1];
  EXPECT_EQ(prompt.title, "Set a new sync password");
  EXPECT_EQ(prompt.confirmLabel, "Set new password");
  EXPECT_TRUE(prompt.text.startsWith("The copy in the cloud is replaced with the records on this device."));
  EXPECT_EQ(snack(), "Sync is on.");
  ASSERT_EQ(service_->count("init"), 2);
  // The second init is a reset, unlike the first.
  EXPECT_EQ(service_->last("init")["reset"], true);
  EXPECT_TRUE(controller().syncEngine().isOn());
}

TEST_F(SyncSectionTest, ALastSyncOnAnEarlierDayShowsOnlyItsTimeOfDay) {
  // The day comes from the real calendar, one day back, so the last sync falls on an earlier day
  // than today. The status still gives only the time, zero-padded as 09:30.
  clock_.setMicros(localMicros(QDate::currentDate().addDays(-1), QTime(9, 30)));
  turnOn();
  EXPECT_EQ(status(), "Sync is on. Last synced 09:30.");
}

TEST_F(SyncSectionTest, KeyboardStaysOnSyncNowWhenTheRunRebuildsTheSection) {
  turnOn();
  // The window is activated so that setFocus actually gives the button keyboard focus offscreen.
  window_.activateWindow();
  section_->syncNowButton()->setFocus();
  ASSERT_TRUE(section_->syncNowButton()->hasFocus());
  service_->holdPulls = true;
  section_->syncNowButton()->click();
  ASSERT_TRUE(waitFor([&] { return controller().syncing(); }));
  settle();
  // Not moved on to "Turn off on this device", where the next Space would turn sync off.
  EXPECT_FALSE(section_->turnOffButton()->hasFocus());
  service_->holdPulls = false;
  ASSERT_TRUE(waitFor([&] { return !controller().syncing(); }));
  settle();
  // After the run the focus is back on "Sync now", not lost to the rebuilt section.
  EXPECT_TRUE(section_->syncNowButton()->hasFocus());
}

// An engine that is on and has never finished a run nor failed one.
class NeverRunEngine final : public SyncEngine {
 public:
  QCoro::Task<> initialise() override { co_return; }
  bool isOn() const override { return true; }
  QCoro::Task<SyncRunResult> run(SyncTarget) override { co_return SyncRunResult{}; }
  QCoro::Task<> turnOn(SyncSetup) override { co_return; }
  QCoro::Task<> turnOff() override { co_return; }
};

TEST(SyncStatusText, OnWithoutAFinishedRunSaysOnlyThatSyncIsOn) {
  QTemporaryDir dir;
  // A bare controller with only a definition and a file store, so the status text can be checked
  // without a session.
  AppController controller(buildHotelDefinition(),
                           std::make_shared<FileStore>("lodgera-stays", [p = dir.path().toStdString()] { return p; }));
  controller.setSyncEngine(std::make_unique<NeverRunEngine>());
  EXPECT_EQ(syncStatusText(controller), "Sync is on.");
}

// The real dialog: answered by finding it once it is up.
class PasswordDialogTest : public ::testing::Test {
 protected:
  // Runs `answer` on the dialog once it is shown; returns what the dialog gave.
  std::optional<SyncSetup> ask(const std::function<void(QDialog&)>& answer) {
    // The zero timer fires only once control is inside the dialog, which by then is the active
    // modal widget. An assertion failing here returns from the lambda only.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      answer(*dialog);
    });
    SystemDialogs system;
    return system.askSyncPassword(&parent_, "Turn on sync", "Choose a password.", "Turn on",
                                  SyncAccount{kAddress, kAccount});
  }
  // Finds a button by its visible text; null when no button has that text.
  static QPushButton* button(QDialog& dialog, const QString& text) {
    for (auto* b : dialog.findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return nullptr;
  }

  QWidget parent_;
};

TEST_F(PasswordDialogTest, GivesThePasswordExactlyAsTypedAndClearsTheField) {
  std::unique_ptr<QSignalSpy> cleared;
  auto answer = ask([&](QDialog& dialog) {
    auto* password = dialog.findChild<QLineEdit*>("syncPassword");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("syncAccountKey")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("syncAddress")->text(), QString::fromStdString(kAddress));
    // Checked after confirming, so the button never waits for the typing.
    EXPECT_TRUE(button(dialog, "Turn on")->isEnabled());
    // The spy is made after the checks above, so it records only the typing and whatever happens
    // to the field after confirming.
    cleared = std::make_unique<QSignalSpy>(password, &QLineEdit::textChanged);
    QTest::keyClicks(password, " pass w");
    password->insert(QString::fromUtf8("ö"));  // keyClicks types ASCII only
    QTest::keyClicks(password, "rd ");
    // Each character shows as one U+2022 bullet, so displayText is as long as the text.
    EXPECT_EQ(password->displayText(), QString(password->text().size(), QChar(0x2022)));
    if (const QString dir = qEnvironmentVariable("LODGERA_GRAB_DIR"); !dir.isEmpty())
      dialog.grab().save(QDir(dir).filePath("sync-password-dialog.png"));
    button(dialog, "Turn on")->click();
  });
  ASSERT_TRUE(answer.has_value());
  // Leading and trailing spaces and the non-ASCII letter all come back unchanged.
  EXPECT_EQ(answer->password, " pass wörd ");
  EXPECT_EQ(answer->serviceAddress, kAddress);
  EXPECT_EQ(answer->accountKey, kAccount);
  EXPECT_FALSE(answer->reset);
  ASSERT_TRUE(cleared && !cleared->isEmpty());
  // The last textChanged carries an empty string, so the field was cleared after the answer was
  // given.
  EXPECT_EQ(cleared->last().at(0).toString(), "");
}

TEST_F(PasswordDialogTest, CancelAndEscapeGiveNothing) {
  // Both ways of leaving are tried with a password already typed, and neither may return it.
  for (bool escape : {false, true}) {
    auto answer = ask([&](QDialog& dialog) {
      QTest::keyClicks(dialog.findChild<QLineEdit*>("syncPassword"), "password1");
      if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
      else
        button(dialog, "Cancel")->click();
    });
    EXPECT_FALSE(answer.has_value()) << (escape ? "escape" : "cancel");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Called before the QApplication is made, so the platform choice applies to it.
  lodgera::testing::useOffscreenUnlessSet();
  // Local time away from UTC, so a time shown in UTC cannot pass for the local one.
  qputenv("TZ", "Asia/Kolkata");
  // tzset makes the C library read the new TZ before any local time is computed.
  tzset();
  QApplication app(argc, argv);
  // Light theme for all tests; grab switches to dark and back.
  Theme::apply(app, kAssets, false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
