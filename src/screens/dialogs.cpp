/*
 * Keeps one process-wide Dialogs object in a function-local slot, which holds a SystemDialogs
 * until installDialogs swaps in another and hands back the old one. SystemDialogs builds each
 * modal step. confirm and pickDate make a QDialog on the stack, run it with exec() and read the
 * choice. editRecord and askValues pass straight on to RecordForm. openLink hands the URL to the
 * desktop.
 */
#include "screens/dialogs.h"

#include <QCalendarWidget>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/translator.h"
#include "screens/record_form.h"
#include "screens/widgets.h"

namespace lodgera {

namespace {
// Function-local static: the default SystemDialogs is made on the first call, whatever the order
// of static start-up.
std::unique_ptr<Dialogs>& slot() {
  static std::unique_ptr<Dialogs> current = std::make_unique<SystemDialogs>();
  return current;
}
}  // namespace

Dialogs& dialogs() { return *slot(); }

// References taken from dialogs() before the swap now point at the returned object, which lives
// only as long as the caller keeps it.
std::unique_ptr<Dialogs> installDialogs(std::unique_ptr<Dialogs> replacement) {
  auto previous = std::move(slot());
  // A null replacement installs a fresh SystemDialogs, so dialogs() always has an object to
  // dereference.
  slot() = replacement ? std::move(replacement) : std::make_unique<SystemDialogs>();
  return previous;
}

bool SystemDialogs::confirm(QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel) {
  QDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.setMinimumWidth(420);
  // Every child is owned by the stack dialog and goes away when the function returns.
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(24, 20, 24, 16);
  auto* heading = new QLabel(title, &dialog);
  heading->setObjectName("sectionTitle");
  heading->setWordWrap(true);
  layout->addWidget(heading);
  auto* body = new QLabel(text, &dialog);
  body->setWordWrap(true);
  layout->addWidget(body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = makeButton(qtr("Cancel"), "", ButtonKind::text, &dialog);
  auto* ok = makeButton(confirmLabel, "", ButtonKind::filled, &dialog);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addSpacing(12);
  layout->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  cancel->setDefault(true);  // a stray Enter never deletes anything
  return dialog.exec() == QDialog::Accepted;
}

bool SystemDialogs::editRecord(QWidget* parent, AppController& controller, const Record& working) {
  return RecordForm::open(parent, controller, working);
}

std::optional<Json> SystemDialogs::askValues(QWidget* parent, AppController& controller, const QString& title,
                                             const std::vector<FieldDef>& fields, const Json& initial,
                                             const QString& buttonLabel) {
  return RecordForm::openForValues(parent, controller, title, fields, initial, buttonLabel);
}

std::optional<QDate> SystemDialogs::pickDate(QWidget* parent, QDate current) {
  QDialog dialog(parent);
  auto* layout = new QVBoxLayout(&dialog);
  auto* calendar = new QCalendarWidget(&dialog);
  calendar->setDateRange(QDate(1950, 1, 1), QDate(2100, 1, 1));
  // An invalid date (for example a default QDate) opens the calendar on today.
  calendar->setSelectedDate(current.isValid() ? current : QDate::currentDate());
  calendar->setGridVisible(false);
  layout->addWidget(calendar);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = makeButton(qtr("Cancel"), "", ButtonKind::text, &dialog);
  auto* ok = makeButton(qtr("OK"), "", ButtonKind::filled, &dialog);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  // Activating a day (double-click or Enter) accepts at once, just as OK does.
  QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The calendar is still alive here because the dialog lives until return.
  return calendar->selectedDate();
}

void SystemDialogs::openLink(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace lodgera
