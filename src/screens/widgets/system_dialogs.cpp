#include "screens/widgets/system_dialogs.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QTreeView>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "core/translator.h"
#include "core/user_error.h"
#include "exchange/import_reader.h"
#include "screens/form/record_form.h"
#include "session/off_thread.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "sync/service_address.h"
#include "sync/setup_code.h"
#include "sync/sync_error.h"

namespace lodgera {

namespace {
// "*.csv *.tsv" for the file dialogs; empty (any file) when no extension is given.
QString filterFor(const QStringList& extensions) {
  QStringList patterns;
  for (const QString& extension : extensions) patterns << "*." + extension;
  return patterns.join(' ');
}

// The folder the last file was picked from or saved to while the program runs; empty until then.
QString& lastFolder() {
  static QString folder;
  return folder;
}

void rememberFolder(const QString& folder) { lastFolder() = folder; }

// Where a file dialog opens: the folder used last while it still exists, else the documents
// folder, else home (a fresh account may have no documents folder yet).
QString startFolder() {
  if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir()) return lastFolder();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

}  // namespace

namespace {

// A title, a message and two buttons: the first closes, the filled second one accepts.
bool askTwoWay(QWidget* parent, const QString& title, const QString& text, const QString& declineLabel,
               const QString& acceptLabel, bool acceptByDefault) {
  QDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.setMinimumWidth(420);
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(24, 20, 24, 16);
  auto* heading = new QLabel(title, &dialog);
  heading->setObjectName("sectionTitle");
  heading->setWordWrap(true);
  layout->addWidget(heading);
  auto* body = new QLabel(text, &dialog);
  // Messages may carry outside text (a record's label, a downloaded version) that is never markup.
  body->setTextFormat(Qt::PlainText);
  body->setWordWrap(true);
  layout->addWidget(body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* decline = makeButton(declineLabel, "", ButtonKind::text, &dialog);
  auto* accept = makeButton(acceptLabel, "", ButtonKind::filled, &dialog);
  buttons->addWidget(decline);
  buttons->addWidget(accept);
  layout->addSpacing(12);
  layout->addLayout(buttons);
  QObject::connect(decline, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(accept, &QPushButton::clicked, &dialog, &QDialog::accept);
  (acceptByDefault ? accept : decline)->setDefault(true);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

bool SystemDialogs::confirm(QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel) {
  // Cancel is the default: a stray Enter never deletes anything.
  return askTwoWay(parent, title, text, qtr("Cancel"), confirmLabel, false);
}

bool SystemDialogs::offer(QWidget* parent, const QString& title, const QString& text, const QString& declineLabel,
                          const QString& acceptLabel) {
  return askTwoWay(parent, title, text, declineLabel, acceptLabel, true);
}

bool SystemDialogs::editRecord(QWidget* parent, AppController& controller, const Record& working) {
  return RecordForm::open(parent, controller, formDialogs_, working);
}

std::optional<Json> SystemDialogs::askValues(QWidget* parent, AppController& controller, const QString& title,
                                             const std::vector<FieldDef>& fields, const Json& initial,
                                             const QString& buttonLabel) {
  return RecordForm::openForValues(parent, controller, formDialogs_, title, fields, initial, buttonLabel);
}

std::optional<QDate> SystemDialogs::pickDate(QWidget* parent, QDate current) {
  QDialog dialog(parent);
  auto* layout = new QVBoxLayout(&dialog);
  auto* calendar = new QCalendarWidget(&dialog);
  calendar->setDateRange(QDate(1950, 1, 1), QDate(2100, 1, 1));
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
  QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return calendar->selectedDate();
}

bool SystemDialogs::openLink(const QUrl& url) { return QDesktopServices::openUrl(url); }

namespace {

// The toolkit's own file dialog rather than the desktop's, so its texts follow the language
// chosen in the program. Paths read left to right in every language: in a right-to-left
// layout the folder and the file name would otherwise show their slashes at the wrong end.
QString askForFile(QWidget* parent, QFileDialog::AcceptMode mode, const QString& suggestedName,
                   const QStringList& extensions) {
  QFileDialog dialog(parent, QString(), startFolder(), filterFor(extensions));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!suggestedName.isEmpty()) dialog.selectFile(suggestedName);
  for (const char* name : {"lookInCombo", "fileNameEdit", "fileTypeCombo"}) {
    auto* field = dialog.findChild<QWidget*>(QString::fromLatin1(name));
    if (!field) continue;
    field->setLayoutDirection(Qt::LeftToRight);
    // A drop-down's list is a window of its own and keeps the program's direction otherwise.
    if (auto* combo = qobject_cast<QComboBox*>(field)) {
      combo->view()->setLayoutDirection(Qt::LeftToRight);
      combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
      combo->setMinimumContentsLength(24);
    }
  }
  // Wide enough for a folder's whole path and the file list's columns: a long file name, its
  // size and its date read in full.
  dialog.resize(dialog.sizeHint().expandedTo(QSize(960, 560)));
  if (auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    files->header()->setMinimumSectionSize(80);
    files->header()->resizeSection(0, 440);
    for (int column = 1; column < files->header()->count(); ++column)
      files->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  if (dialog.exec() != QDialog::Accepted) return QString();
  return dialog.selectedFiles().value(0);
}

}  // namespace

QCoro::Task<std::optional<QString>> SystemDialogs::saveFileAs(QWidget* parent, QString suggestedName, QByteArray bytes,
                                            QStringList extensions) {
  const QString path = askForFile(parent, QFileDialog::AcceptSave, suggestedName, extensions);
  if (path.isEmpty()) co_return std::nullopt;
  rememberFolder(QFileInfo(path).absolutePath());
  co_await writeChosenFile(path, std::move(bytes));
  co_return path;
}

QCoro::Task<std::optional<PickedFile>> SystemDialogs::pickFile(QWidget* parent, QStringList extensions) {
  const QString path = askForFile(parent, QFileDialog::AcceptOpen, QString(), extensions);
  if (path.isEmpty()) co_return std::nullopt;
  rememberFolder(QFileInfo(path).absolutePath());
  PickedFile picked = co_await readPickedFile(path);
  co_return picked;
}

namespace {

// A small caption above a field, naming it for screen readers too.
QLineEdit* addCaptionedField(QDialog& dialog, QVBoxLayout* layout, const QString& caption, bool hidden) {
  auto* label = new QLabel(caption, &dialog);
  label->setStyleSheet("font-size: 12px; font-weight: 600;");
  label->setWordWrap(true);
  auto* field = new QLineEdit(&dialog);
  field->setAccessibleName(caption);
  label->setBuddy(field);
  if (hidden) field->setEchoMode(QLineEdit::Password);
  layout->addWidget(label);
  layout->addWidget(field);
  return field;
}

}  // namespace

std::optional<SyncSetup> SystemDialogs::askSyncPassword(QWidget* parent, const QString& title, const QString& text,
                                                        const QString& confirmLabel, const SyncAccount& kept) {
  QDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.setMinimumWidth(440);
  // Hidden characters show as "•". A line edit reads this when it is made, so it is set on
  // the dialog before its fields exist.
  dialog.setStyleSheet("QLineEdit { lineedit-password-character: 8226; }");
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(6);
  auto* heading = new QLabel(title, &dialog);
  heading->setObjectName("sectionTitle");
  heading->setWordWrap(true);
  layout->addWidget(heading);
  auto* body = new QLabel(text, &dialog);
  body->setWordWrap(true);
  layout->addWidget(body);
  layout->addSpacing(6);
  QLineEdit* password = addCaptionedField(dialog, layout, qtr("Sync password"), true);
  password->setObjectName("syncPassword");
  auto* helper = makeMutedLabel(qtr("At least 8 characters. Write it down: it cannot be recovered."), &dialog);
  helper->setStyleSheet("font-size: 12px;");
  layout->addWidget(helper);
  // The account at the sync service: kept from the last turn-on, asked for the first time.
  // A setup code from a device that already syncs fills both fields in one paste; it holds
  // the account key, so it is hidden like the key.
  layout->addSpacing(10);
  QLineEdit* setupCode = addCaptionedField(dialog, layout, qtr("Setup code"), true);
  setupCode->setObjectName("syncSetupCode");
  auto* setupHelper =
      makeMutedLabel(qtr("Paste the setup code from your other device to fill in the address and key below, or type "
                         "them."),
                     &dialog);
  setupHelper->setStyleSheet("font-size: 12px;");
  layout->addWidget(setupHelper);
  layout->addSpacing(4);
  QLineEdit* address = addCaptionedField(dialog, layout, qtr("Sync service address"), false);
  address->setObjectName("syncAddress");
  address->setText(QString::fromStdString(kept.serviceAddress));
  layout->addSpacing(4);
  QLineEdit* accountKey = addCaptionedField(dialog, layout, qtr("Account key"), true);
  accountKey->setObjectName("syncAccountKey");
  accountKey->setText(QString::fromStdString(kept.accountKey));
  // Why the dialog cannot be confirmed yet; empty and hidden while nothing is wrong.
  auto* problem = new QLabel(&dialog);
  problem->setObjectName("syncSetupProblem");
  problem->setWordWrap(true);
  problem->setStyleSheet(QString("color: %1; font-size: 12px;").arg(Theme::status().bad.name()));
  problem->hide();
  layout->addSpacing(6);
  layout->addWidget(problem);
  // `about` names the field the text is about, so that editing that field takes it away.
  const auto showProblem = [problem](const QString& text, const char* about) {
    problem->setText(text);
    problem->setProperty("about", about);
    problem->setVisible(!text.isEmpty());
  };
  // Why the pasted code does not read; empty when it reads or the field is empty.
  const auto codeProblem = [setupCode]() -> QString {
    if (setupCode->text().trimmed().isEmpty()) return QString();
    try {
      readSetupCode(setupCode->text().toStdString());
      return QString();
    } catch (const SyncError& e) {
      return qtr(e.what());
    }
  };
  // A good code fills the two fields at once; they can still be edited afterwards.
  QObject::connect(setupCode, &QLineEdit::textChanged, &dialog, [=] {
    const QString why = codeProblem();
    showProblem(why, "code");
    if (!why.isEmpty() || setupCode->text().trimmed().isEmpty()) return;
    const SetupCodeAccount account = readSetupCode(setupCode->text().toStdString());
    address->setText(QString::fromStdString(account.address));
    accountKey->setText(QString::fromStdString(account.key));
  });
  QObject::connect(address, &QLineEdit::textChanged, &dialog, [=] {
    if (problem->property("about").toString() == "address") showProblem(QString(), "");
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = makeButton(qtr("Cancel"), "", ButtonKind::text, &dialog);
  auto* ok = makeButton(confirmLabel, "", ButtonKind::filled, &dialog);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addSpacing(14);
  layout->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  // The account key goes in every request: an address that would carry it across a network
  // unencrypted is refused here, where it can still be corrected.
  QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog, codeProblem, setupCode, address, showProblem] {
    if (const QString why = codeProblem(); !why.isEmpty()) {
      showProblem(why, "code");
      setupCode->setFocus();
      setupCode->selectAll();
      return;
    }
    if (sendsKeyInClear(address->text().toStdString())) {
      showProblem(qtr(std::string(kSyncPlainAddress)), "address");
      address->setFocus();
      address->selectAll();
      return;
    }
    dialog.accept();
  });
  ok->setDefault(true);
  password->setFocus();

  std::optional<SyncSetup> answer;
  if (dialog.exec() == QDialog::Accepted)
    answer = SyncSetup{password->text().toStdString(), address->text().toStdString(),
                       accountKey->text().toStdString(), false};
  // The secrets leave the widgets as soon as they have been read.
  password->clear();
  accountKey->clear();
  setupCode->clear();
  return answer;
}

QCoro::Task<PickedFile> readPickedFile(QString path) {
  auto read = [path]() {
    const QFileInfo info(path);
    checkPickedFileSize(info.exists() ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(info.size()))
                                      : std::nullopt);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw UserError(lodgera::tr("The file could not be opened: {reason}", {{"reason", file.errorString().toStdString()}}));
    // One byte past the limit is enough for the reader to refuse a file that grew after the
    // check, without holding all of it.
    PickedFile picked{info.fileName(), file.read(static_cast<qint64>(kMaxPickedFileBytes) + 1)};
    if (file.error() != QFileDevice::NoError)
      throw UserError(lodgera::tr("The file could not be opened: {reason}", {{"reason", file.errorString().toStdString()}}));
    return picked;
  };
  // The work is a named value: g++ 12 mishandles a lambda made inside a co_await expression.
  PickedFile picked = co_await runOffUiThread(std::move(read));
  co_return picked;
}

QCoro::Task<> writeChosenFile(QString path, QByteArray bytes, std::shared_ptr<FileOps> ops) {
  auto write = [path, bytes = std::move(bytes), ops = std::move(ops)]() {
    try {
      writeUserFile(*ops, QFile::encodeName(path).toStdString(),
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception& e) {
      throw UserError(lodgera::tr("The file could not be saved: {reason}", {{"reason", writeFailureReason(e)}}));
    }
  };
  co_await runOffUiThread(std::move(write));
}

}  // namespace lodgera
