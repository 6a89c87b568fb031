#include "screens/sync/sync_section.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <optional>
#include <utility>

#include "session/app_controller.h"
#include "session/dialogs.h"
#include "session/session.h"
#include "screens/widgets/failure_report.h"
#include "screens/widgets/flow_layout.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "sync/setup_code.h"
#include "sync/sync_error.h"

namespace lodgera {

namespace {

// Buttons are told apart by this property, so the keyboard can stay on the same action when
// the section is rebuilt under it.
constexpr const char* kActionProperty = "syncAction";

QPushButton* makeAction(QWidget* host, const QString& text, const std::string& icon, ButtonKind kind,
                        const char* action) {
  QPushButton* button = makeButton(text, icon, kind, host);
  button->setProperty(kActionProperty, action);
  host->layout()->addWidget(button);
  return button;
}

// Lines up with the start of the reading direction, so a text not yet translated still sits
// on the right of a right-to-left page, like its neighbours.
QLabel* alignedToStart(QLabel* label) {
  label->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                      (label->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
  return label;
}

// Shows `text` in the snack bar of the window `anchor` (or, once it has gone, `window`) is in.
void showOutcome(const QPointer<QWidget>& anchor, const QPointer<QWidget>& window, const QString& text) {
  if (QWidget* target = anchor ? anchor.data() : window.data()) SnackBar::show(target, text);
}

// Runs an action of the section that nobody awaits. Sync's own failures end up in the state and
// the status line; anything else would otherwise vanish, so it is shown in the snack bar.
QCoro::Task<> runAction(QPointer<QWidget> anchor, QCoro::Task<> action) {
  QPointer<QWidget> window = anchor ? anchor->window() : nullptr;
  try {
    co_await std::move(action);
  } catch (const std::exception& e) {
    showOutcome(anchor, window, failureMessage(e, kSomethingFailed));
  }
}

// The setup code of this device's account, with a Copy button, in a dialog of its own over
// `context`'s window. Showing it does not block: the section keeps following runs.
QCoro::Task<> showSetupCode(QPointer<QWidget> context, AppController& controller) {
  const SyncAccount account = co_await controller.syncEngine().keptAccount();
  if (!context) co_return;
  if (account.serviceAddress.empty() || account.accountKey.empty()) throw SyncError(std::string(kSyncNoAccount));
  const QString code = QString::fromStdString(makeSetupCode({account.serviceAddress, account.accountKey}));

  auto* dialog = new QDialog(context->window());
  dialog->setObjectName("setupCodeDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(qtr("Setup code for another device"));
  dialog->setMinimumWidth(440);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(8);
  auto* heading = new QLabel(qtr("Setup code for another device"), dialog);
  heading->setObjectName("sectionTitle");
  heading->setWordWrap(true);
  layout->addWidget(heading);
  auto* body = new QLabel(qtr("On your other device, choose Turn on sync and paste this code into Setup code. Then "
                              "enter the same sync password."),
                          dialog);
  body->setWordWrap(true);
  layout->addWidget(body);
  // Read-only but selectable, so it can also be copied by hand.
  auto* field = new QLineEdit(code, dialog);
  field->setObjectName("setupCode");
  field->setReadOnly(true);
  field->setAccessibleName(qtr("Setup code"));
  field->setCursorPosition(0);
  layout->addWidget(field);
  auto* secret = new QLabel(qtr("Keep this code secret: it holds the account key of your business. Give it only to "
                                "your own devices."),
                            dialog);
  secret->setObjectName("setupCodeSecret");
  secret->setWordWrap(true);
  secret->setStyleSheet(QString("color: %1; font-size: 12px;").arg(Theme::status().bad.name()));
  layout->addWidget(secret);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* close = makeButton(qtr("Close"), "", ButtonKind::text, dialog);
  auto* copy = makeButton(qtr("Copy"), "", ButtonKind::filled, dialog);
  copy->setObjectName("copySetupCode");
  buttons->addWidget(close);
  buttons->addWidget(copy);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, code] {
    QGuiApplication::clipboard()->setText(code);
    SnackBar::show(dialog, qtr("Copied."));
  });
  copy->setDefault(true);
  copy->setFocus();
  // Modal like every dialog of the program, but without a nested event loop: the coroutine
  // that opened it has nothing to wait for.
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
}

}  // namespace

QString syncStatusText(AppController& controller) {
  if (controller.syncing()) return qtr("Syncing…");
  SyncEngine& engine = controller.syncEngine();
  if (const std::string error = engine.lastError(); !error.empty()) return qtr(error);
  const std::optional<std::int64_t> last = engine.lastSyncedMs();
  if (!last) return qtr("Sync is on.");
  // Only the time of day, in 24-hour form, whatever day the run was on.
  const QString time = QDateTime::fromMSecsSinceEpoch(*last, Qt::LocalTime).toString(QStringLiteral("HH:mm"));
  return qtr("Sync is on. Last synced {time}.", {{"time", time.toStdString()}});
}

SyncSection::SyncSection(Session& session, QWidget* parent)
    : QWidget(parent), controller_(session.controller()), dialogs_(session.dialogs()) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QFrame* card = makeCard(this);
  outer->addWidget(card);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(20, 16, 20, 20);
  layout->setSpacing(8);
  auto* heading = new QLabel(qtr("Sync between your devices"), card);
  heading->setObjectName("sectionTitle");
  heading->setWordWrap(true);
  layout->addWidget(alignedToStart(heading));
  QLabel* about = makeMutedLabel(qtr("Keep this business the same on every computer where you use this program. "
                                     "Records are encrypted on this computer before they are sent, so the sync "
                                     "service cannot read them."),
                                 card);
  about->setObjectName("syncAbout");
  layout->addWidget(alignedToStart(about));
  layout->addSpacing(4);
  face_ = new QVBoxLayout;
  face_->setContentsMargins(0, 0, 0, 0);
  face_->setSpacing(0);
  layout->addLayout(face_);
  rebuild();
  connect(&controller_, &AppController::changed, this, &SyncSection::rebuild);
}

void SyncSection::rebuild() {
  QByteArray focusedAction;
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
    focusedAction = focused->property(kActionProperty).toByteArray();

  clearLayout(face_);
  status_ = error_ = nullptr;
  syncNow_ = turnOff_ = newPassword_ = turnOn_ = setupCode_ = nullptr;
  auto* host = new QWidget(this);
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (controller_.syncEngine().isOn())
    buildOn(host);
  else
    buildOff(host);
  face_->addWidget(host);

  if (focusedAction.isEmpty()) return;
  for (auto* button : host->findChildren<QPushButton*>()) {
    if (button->property(kActionProperty).toByteArray() != focusedAction) continue;
    if (button->isEnabled()) {
      button->setFocus();
    } else {
      // "Sync now" is disabled while its run goes on: the keyboard waits beside it, not on
      // some other control, and returns to it when the run has ended.
      host->setProperty(kActionProperty, focusedAction);
      host->setFocus();
    }
  }
}

void SyncSection::buildOn(QWidget* host) {
  auto* column = static_cast<QVBoxLayout*>(host->layout());
  const bool running = controller_.syncing();
  const bool failed = !running && !controller_.syncEngine().lastError().empty();

  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(8);
  const StatusColors& colours = Theme::status();
  auto* icon = running  ? new IconLabel("sync", 20, Theme::brand(), host)
               : failed ? new IconLabel("sync_problem", 20, colours.bad, host)
                        : new IconLabel("cloud_done", 20, colours.good, host);
  statusRow->addWidget(icon, 0, Qt::AlignTop);
  status_ = new QLabel(syncStatusText(controller_), host);
  status_->setObjectName("syncStatus");
  status_->setWordWrap(true);
  alignedToStart(status_);
  status_->setMinimumHeight(icon->sizeHint().height());
  statusRow->addWidget(status_, 1, Qt::AlignTop);
  column->addLayout(statusRow);
  column->addSpacing(14);

  auto* buttons = new QWidget(host);
  new FlowLayout(buttons, 0, 10, 10);
  syncNow_ = makeAction(buttons, qtr("Sync now"), "sync", ButtonKind::outlined, "syncNow");
  syncNow_->setEnabled(!running);
  turnOff_ = makeAction(buttons, qtr("Turn off on this device"), "", ButtonKind::outlined, "turnOff");
  newPassword_ = makeAction(buttons, qtr("Forgot the password? Set a new one"), "", ButtonKind::text, "newPassword");
  // As tall as the framed buttons beside it (their padding plus the 1 px frame), so the
  // texts of the row line up.
  newPassword_->setStyleSheet("padding-top: 9px; padding-bottom: 9px;");
  setupCode_ = makeAction(buttons, qtr("Setup code for another device"), "", ButtonKind::text, "setupCode");
  setupCode_->setStyleSheet("padding-top: 9px; padding-bottom: 9px;");
  column->addWidget(buttons);

  connect(syncNow_, &QPushButton::clicked, this, [this] { runAction(this, controller_.syncNow()); });
  // At once and without a question: only this device stops; nothing is lost.
  connect(turnOff_, &QPushButton::clicked, this, [this] { runAction(this, controller_.turnSyncOff()); });
  connect(newPassword_, &QPushButton::clicked, this, [this] { showSyncPasswordDialog(this, controller_, dialogs_, true); });
  connect(setupCode_, &QPushButton::clicked, this, [this] { runAction(this, showSetupCode(this, controller_)); });
}

void SyncSection::buildOff(QWidget* host) {
  auto* column = static_cast<QVBoxLayout*>(host->layout());
  // Why sync went off by itself, for example a new password set on another device.
  if (const std::string error = controller_.syncEngine().lastError(); !error.empty()) {
    error_ = new QLabel(qtr(error), host);
    error_->setObjectName("syncError");
    error_->setWordWrap(true);
    alignedToStart(error_);
    error_->setStyleSheet(QString("color: %1;").arg(Theme::status().bad.name()));
    column->addWidget(error_);
    column->addSpacing(8);
  }
  auto* buttons = new QWidget(host);
  new FlowLayout(buttons, 0, 10, 10);
  turnOn_ = makeAction(buttons, qtr("Turn on sync"), "sync", ButtonKind::filled, "turnOn");
  column->addWidget(buttons);
  connect(turnOn_, &QPushButton::clicked, this, [this] { showSyncPasswordDialog(this, controller_, dialogs_, false); });
}

QCoro::Task<> showSyncPasswordDialog(QWidget* context, AppController& controller, Dialogs& dialogs, bool reset) {
  QPointer<QWidget> anchor(context);
  QPointer<QWidget> window(context ? context->window() : nullptr);
  const QString title = reset ? qtr("Set a new sync password") : qtr("Turn on sync");
  const QString text =
      reset ? qtr("The copy in the cloud is replaced with the records on this device. Your other devices will ask for "
                  "the new password.")
            : qtr("On your first device, choose a sync password. On your other devices, enter the same password. "
                  "Your records are encrypted with it, so nobody else can read them, not even velmora.");
  const QString confirmLabel = reset ? qtr("Set new password") : qtr("Turn on");
  QString outcome;
  try {
    const SyncAccount kept = co_await controller.syncEngine().keptAccount();
    std::optional<SyncSetup> setup =
        dialogs.askSyncPassword(anchor ? anchor.data() : window.data(), title, text, confirmLabel, kept);
    if (!setup) co_return;
    setup->reset = reset;
    // The password goes on exactly as typed: spaces are part of it.
    co_await controller.turnSyncOn(std::move(*setup));
    outcome = qtr("Sync is on.");
  } catch (const std::exception& e) {
    outcome = failureMessage(e, kSomethingFailed);
  }
  showOutcome(anchor, window, outcome);
}

}  // namespace lodgera
