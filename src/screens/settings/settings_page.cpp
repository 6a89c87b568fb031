#include "screens/settings/settings_page.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <vector>

#include "session/app_controller.h"
#include "core/formatting.h"
#include "session/localization.h"
#include "core/translator.h"
#include "session/dialogs.h"
#include "screens/widgets/failure_report.h"
#include "screens/widgets/flow_layout.h"
#include "screens/sync/sync_section.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "transfer/backup.h"
#include "session/backup_service.h"
#include "session/session.h"

namespace lodgera {

namespace {

// The page's column never grows wider than this; wider windows centre it.
constexpr int kColumnWidth = 640;
constexpr int kSideMargin = 24;

// An on/off switch with its label on the start side and the track on the end side; a click
// anywhere on the row, or Space, flips it.
class SwitchButton : public QAbstractButton {
 public:
  SwitchButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setText(text);
    setAccessibleName(text);
    // Reached with Tab; a click flips it without taking the keyboard from the field in use.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  QSize sizeHint() const override {
    return {fontMetrics().horizontalAdvance(text()) + kTrackWidth + kGap + 2 * kRing, kHeight};
  }
  QSize minimumSizeHint() const override { return {kTrackWidth + 2 * kRing, kHeight}; }

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    const Qt::LayoutDirection direction = layoutDirection();
    // Laid out left to right, then mirrored for right-to-left languages.
    const QRect trackArea(width() - kTrackWidth - kRing, (height() - kTrackHeight) / 2, kTrackWidth, kTrackHeight);
    const QRect track = QStyle::visualRect(direction, rect(), trackArea);
    const QRect textArea = QStyle::visualRect(direction, rect(), QRect(0, 0, trackArea.left() - kGap, height()));

    p.setPen(palette().color(QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width());
    p.drawText(textArea, static_cast<int>(QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter)), shown);

    const bool on = isChecked();
    const qreal radius = kTrackHeight / 2.0;
    if (hasFocus()) {
      QColor ring = Theme::brand();
      ring.setAlphaF(0.35);
      p.setPen(QPen(ring, 3));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(track).adjusted(-2.5, -2.5, 2.5, 2.5), radius + 2.5, radius + 2.5);
    }
    p.setPen(on ? QPen(Theme::brand(), 1) : QPen(Theme::muted(), 1.5));
    p.setBrush(on ? Theme::brand() : Theme::divider());
    p.drawRoundedRect(QRectF(track).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    const int thumb = on ? kTrackHeight - 6 : kTrackHeight - 10;
    // The thumb rests on the end side when on, whichever way the language reads.
    const bool thumbRight = on != (direction == Qt::RightToLeft);
    const int inset = (kTrackHeight - thumb) / 2;
    const int x = thumbRight ? track.right() - inset - thumb + 1 : track.left() + inset;
    p.setPen(Qt::NoPen);
    p.setBrush(on ? QColor(Qt::white) : Theme::muted());
    p.drawEllipse(QRect(x, track.top() + inset, thumb, thumb));
  }

 private:
  static constexpr int kTrackWidth = 44;
  static constexpr int kTrackHeight = 24;
  static constexpr int kGap = 12;
  static constexpr int kRing = 4;
  static constexpr int kHeight = 36;
};

QCoro::Task<> changeLanguage(Localization* localization, std::string code) { co_await localization->setLanguage(code); }

// Texts line up with the start of the reading direction whatever language they are in, so a
// text still in English on an Arabic page sits on the right like its neighbours.
void alignToStart(QLabel* label) {
  label->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                      (label->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
}

// A card holding a bold heading and, when given, a muted line under it.
QVBoxLayout* addSection(QVBoxLayout* column, const QString& heading, const QString& subtitle) {
  auto* card = makeCard(column->parentWidget());
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(20, 16, 20, 20);
  layout->setSpacing(8);
  auto* title = new QLabel(heading, card);
  title->setObjectName("sectionTitle");
  title->setWordWrap(true);
  alignToStart(title);
  layout->addWidget(title);
  if (!subtitle.isEmpty()) {
    auto* line = makeMutedLabel(subtitle, card);
    alignToStart(line);
    layout->addWidget(line);
    layout->addSpacing(4);
  }
  column->addWidget(card);
  return layout;
}

// A refusal in its own words; a failed write as one plain sentence (the cause goes to the log).
QString errorText(const std::exception& e) { return failureMessage(e, kCouldNotSave); }

// "backup.json holds 12 bookings, 8 guests, 0 rooms ..., saved on 05 Mar 2024. ...": the
// records of every collection, so an old or unexpected file shows before it replaces anything.
QString restoreQuestion(const QString& fileName, const BackupContents& contents) {
  QStringList counts;
  for (const auto& count : contents.counts)
    counts << qRecordNameText("{count} {what}", count.pluralLabel, {{"count", count.records}});
  // The file name goes in last: its own braces are never read as a placeholder.
  const std::string list = counts.join(QStringLiteral(", ")).toStdString();
  if (contents.savedOn)
    return qtr("{file} holds {contents}, saved on {date}. Everything on this device will be replaced by it. A copy of "
               "the current data is kept first.",
               {{"contents", list}, {"date", formatDate(contents.savedOn)}, {"file", fileName.toStdString()}});
  return qtr("{file} holds {contents}. Everything on this device will be replaced by it. A copy of the current data "
             "is kept first.",
             {{"contents", list}, {"file", fileName.toStdString()}});
}

}  // namespace

SettingsPage::SettingsPage(Session& session, std::optional<Draft> draft,
                           QWidget* parent)
    : QScrollArea(parent),
      session_(session),
      controller_(session.controller()),
      localization_(session.localization()),
      backup_(session.backup()),
      dialogs_(session.dialogs()) {
  setObjectName("page");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  content->setObjectName("page");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kSideMargin, 16, kSideMargin, 32);
  column->setSpacing(16);
  auto* title = new QLabel(qtr("Settings"), content);
  title->setObjectName("title");
  alignToStart(title);
  column->addWidget(title);
  buildLanguage(column);
  buildBusinessDetails(column);
  buildYourData(column);
  column->addWidget(new SyncSection(session_, content));
  column->addStretch();
  setWidget(content);

  // Keyboard order follows the page from top to bottom.
  const std::vector<QWidget*> order = focusOrder();
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

  if (draft) {
    working_ = std::move(draft->working);
    for (std::size_t i = 0; i < fields_.size(); ++i) fields_[i]->setText(draft->texts[i]);
    QSignalBlocker quiet(decimals_);
    decimals_->setChecked(screenMoneyFormat(working_).decimals == 2);
    // Put the keyboard and the view back where they were once the page is on screen.
    QTimer::singleShot(0, this, [this, focused = draft->focused, scroll = draft->scroll] {
      const std::vector<QWidget*> widgets = focusOrder();
      if (focused >= 0 && focused < static_cast<int>(widgets.size()))
        widgets[static_cast<std::size_t>(focused)]->setFocus();
      verticalScrollBar()->setValue(scroll);
    });
  } else {
    loadStored();
  }
  connect(&backup_, &BackupService::busyChanged, this, &SettingsPage::refreshBusy);
  refreshBusy();
}

void SettingsPage::buildLanguage(QVBoxLayout* column) {
  QVBoxLayout* section = addSection(column, qtr("Language"), {});
  QWidget* card = section->parentWidget();
  language_ = new DropDown(card);
  language_->setAccessibleName(qtr("Language"));
  language_->setMaximumWidth(320);
  for (const auto& language : languages()) {
    language_->addItem(QString::fromUtf8(language.nativeName), QString::fromUtf8(language.code));
    if (language.code == localization_.code()) language_->setCurrentIndex(language_->count() - 1);
  }
  connect(language_, &QComboBox::activated, this, [this](int index) {
    std::string code = language_->itemData(index).toString().toStdString();
    // The whole interface, this page included, is rebuilt in the new language; the coroutine
    // must not hold on to the page.
    if (code != localization_.code()) changeLanguage(&localization_, code);
  });
  section->addWidget(language_);
  auto* note = makeMutedLabel(
      qtr("Printed documents stay in English so they can be read by customers and banks everywhere."), card);
  note->setStyleSheet("font-size: 12px;");
  alignToStart(note);
  section->addWidget(note);
}

void SettingsPage::buildBusinessDetails(QVBoxLayout* column) {
  QVBoxLayout* section =
      addSection(column, qtr("Business details"), qtr("Printed at the top of receipts, statements and reports."));
  QWidget* card = section->parentWidget();
  // Labels and hints of the fields of `textKeys`, in the same order.
  const std::array<std::pair<QString, QString>, textKeys.size()> captions = {{
      {qtr("Business name"), {}},
      {qtr("Address"), {}},
      {qtr("Phone"), {}},
      {qtr("Currency symbol"), qtr("Rs, $, AED, ₹, €")},
      {qtr("Note at the bottom of documents"), qtr("Thank you for your business.")},
  }};
  for (std::size_t i = 0; i < textKeys.size(); ++i) {
    auto* caption = new QLabel(captions[i].first, card);
    caption->setStyleSheet("font-size: 12px; font-weight: 600;");
    caption->setWordWrap(true);
    alignToStart(caption);
    auto* field = new QLineEdit(card);
    // Typed text starts where the labels do, in either reading direction.
    field->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                        (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    field->setAccessibleName(captions[i].first);
    field->setPlaceholderText(captions[i].second);
    caption->setBuddy(field);
    if (std::string_view(textKeys[i]) == "phone") field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // Enter saves, as in the record form, rather than leaving the edits behind.
    connect(field, &QLineEdit::returnPressed, this, [this] { save(); });
    if (i > 0) section->addSpacing(6);
    section->addWidget(caption);
    section->addWidget(field);
    fields_[i] = field;
  }
  section->addSpacing(6);
  decimals_ = new SwitchButton(qtr("Show 2 decimal places"), card);
  connect(decimals_, &QAbstractButton::toggled, this, [this](bool on) { working_["decimals"] = on ? 2 : 0; });
  section->addWidget(decimals_);
  section->addSpacing(8);
  save_ = makeButton(qtr("Save"), "check", ButtonKind::filled, card);
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  section->addWidget(save_, 0, Qt::AlignLeading);
}

void SettingsPage::buildYourData(QVBoxLayout* column) {
  QVBoxLayout* section =
      addSection(column, qtr("Your data"),
                 qtr("Everything stays on this device. Make a backup regularly and keep it somewhere safe."));
  QWidget* card = section->parentWidget();
  auto* buttons = new QWidget(card);
  auto* flow = new FlowLayout(buttons, 0, 10, 10);
  saveBackup_ = makeButton(qtr("Save backup"), "save", ButtonKind::outlined, buttons);
  connect(saveBackup_, &QPushButton::clicked, this, [this] { saveBackupFile(); });
  restoreBackup_ = makeButton(qtr("Restore backup"), "restore", ButtonKind::outlined, buttons);
  connect(restoreBackup_, &QPushButton::clicked, this, [this] { restoreBackupFile(); });
  sampleData_ = makeButton(qtr("Add sample data"), "auto_awesome", ButtonKind::outlined, buttons);
  connect(sampleData_, &QPushButton::clicked, this, [this] { addSampleData(); });
  flow->addWidget(saveBackup_);
  flow->addWidget(restoreBackup_);
  flow->addWidget(sampleData_);
  section->addWidget(buttons);
  busyBar_ = new QProgressBar(card);
  busyBar_->setRange(0, 0);
  busyBar_->setTextVisible(false);
  busyBar_->setFixedHeight(4);
  busyBar_->setAccessibleName(qtr("Your data"));
  // Keeps its room while hidden, so the card does not jump when a backup starts.
  QSizePolicy keep = busyBar_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  busyBar_->setSizePolicy(keep);
  section->addWidget(busyBar_);
}

std::vector<QWidget*> SettingsPage::focusOrder() const {
  std::vector<QWidget*> order{language_};
  order.insert(order.end(), fields_.begin(), fields_.end());
  order.insert(order.end(), {decimals_, save_, saveBackup_, restoreBackup_, sampleData_});
  return order;
}

void SettingsPage::loadStored() {
  working_ = controller_.database().settings();
  if (!working_.is_object()) working_ = Json::object();
  for (std::size_t i = 0; i < textKeys.size(); ++i) {
    const std::string key = textKeys[i];
    QString text;
    if (key == "currency") {
      // With nothing stored the symbol in use ("Rs") is shown, so saving keeps it.
      text = QString::fromStdString(screenMoneyFormat(working_).currency);
    } else if (auto it = working_.find(key); it != working_.end() && !it->is_null()) {
      text = QString::fromStdString(valueText(*it));
    }
    fields_[i]->setText(text);
  }
  // Setting the switch writes the working copy only when the user flips it.
  QSignalBlocker quiet(decimals_);
  decimals_->setChecked(screenMoneyFormat(working_).decimals == 2);
}

SettingsPage::Draft SettingsPage::draft() const {
  Draft d;
  d.working = working_;
  for (std::size_t i = 0; i < fields_.size(); ++i) d.texts[i] = fields_[i]->text();
  const std::vector<QWidget*> order = focusOrder();
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i]->hasFocus()) d.focused = static_cast<int>(i);
  d.scroll = verticalScrollBar()->value();
  return d;
}

QLineEdit* SettingsPage::textField(const std::string& key) const {
  for (std::size_t i = 0; i < textKeys.size(); ++i)
    if (key == textKeys[i]) return fields_[i];
  return nullptr;
}

bool SettingsPage::dataBusy() const { return backup_.busy() || savingBackup_; }

void SettingsPage::refreshBusy() {
  const bool busy = dataBusy();
  saveBackup_->setEnabled(!busy);
  restoreBackup_->setEnabled(!busy);
  // Samples added while a restore runs would vanish when the restored data takes over.
  sampleData_->setEnabled(!busy && !addingSamples_);
  busyBar_->setVisible(busy);
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  auto* column = static_cast<QVBoxLayout*>(widget()->layout());
  const int side = std::max(kSideMargin, (viewport()->width() - kColumnWidth) / 2);
  QMargins m = column->contentsMargins();
  if (m.left() != side) column->setContentsMargins(side, m.top(), side, m.bottom());
}

QCoro::Task<> SettingsPage::save() {
  for (std::size_t i = 0; i < textKeys.size(); ++i) {
    const QString text = trimmedText(fields_[i]->text());
    if (text != fields_[i]->text()) fields_[i]->setText(text);
    working_[textKeys[i]] = text.toStdString();
  }
  QPointer<QWidget> window(this->window());
  QString message;
  try {
    co_await controller_.saveSettings(working_);
    message = qtr("Saved.");
  } catch (const std::exception& e) {
    message = errorText(e);
  }
  // The snack bar belongs to the window: the page may have been replaced meanwhile.
  if (window) SnackBar::show(window, message);
}

QCoro::Task<> SettingsPage::saveBackupFile() {
  if (dataBusy()) co_return;
  QPointer<SettingsPage> alive(this);
  QPointer<QWidget> window(this->window());
  savingBackup_ = true;
  refreshBusy();
  QString message;
  try {
    // A cancelled dialog writes nothing and says nothing. (g++ 12 refuses braced string
    // literals inside a co_await, hence the list of its own.)
    const QStringList extensions(QStringLiteral("json"));
    std::optional<QString> saved =
        co_await dialogs_.saveFileAs(this, backup_.suggestedFileName(), backup_.backupBytes(), extensions);
    // The name as saved: the person may have typed another one than the suggested name.
    if (saved) message = qtr("Backup saved: {file}.", {{"file", QFileInfo(*saved).fileName().toStdString()}});
  } catch (const std::exception& e) {
    message = errorText(e);
  }
  if (alive) {
    savingBackup_ = false;
    refreshBusy();
  }
  if (!message.isEmpty() && window) SnackBar::show(window, message);
}

QCoro::Task<> SettingsPage::restoreBackupFile() {
  if (dataBusy()) co_return;
  QPointer<SettingsPage> alive(this);
  QPointer<QWidget> window(this->window());
  BackupService& service = backup_;
  AppController& controller = controller_;
  Dialogs& dialogs = dialogs_;
  QString message;
  bool restored = false;
  try {
    const QStringList extensions(QStringLiteral("json"));
    std::optional<PickedFile> file = co_await dialogs.pickFile(this, extensions);
    if (!file || service.busy()) co_return;
    const QString name = file->name;
    // Asked when the file has been read and checked; a language change may have rebuilt the
    // page meanwhile, and the window then carries the question.
    RestoreApproval approve = [alive, window, name, &dialogs](const BackupContents& contents) {
      QWidget* parent = alive ? static_cast<QWidget*>(alive.data()) : window.data();
      return dialogs.confirm(parent, qtr("Restore this backup?"), restoreQuestion(name, contents), qtr("Restore"));
    };
    QCoro::Task<std::optional<QString>> restoring =
        service.restoreBackupBytes(std::move(file->bytes), name, std::move(approve));
    // A declined question changed nothing and says nothing.
    std::optional<QString> safetyCopy = co_await std::move(restoring);
    if (!safetyCopy) co_return;
    // The whole path: the person has to find the file in the open dialog to get it back.
    const QString path = QString::fromStdString((controller.writer().store().folder() / safetyCopy->toStdString()).string());
    message = qtr("Backup restored. Your earlier data is saved as {file}; restore that file to get it back.",
                  {{"file", QDir::toNativeSeparators(path).toStdString()}});
    restored = true;
  } catch (const std::exception& e) {
    message = errorText(e);
  }
  // The details shown before came from the data that has just been replaced; saving them
  // would undo part of the restore. The page that started it may have been rebuilt meanwhile.
  if (restored && window)
    for (SettingsPage* page : window->findChildren<SettingsPage*>()) page->loadStored();
  if (window) SnackBar::show(window, message);
}

QCoro::Task<> SettingsPage::addSampleData() {
  if (addingSamples_) co_return;
  QPointer<SettingsPage> alive(this);
  QPointer<QWidget> window(this->window());
  AppController& controller = controller_;
  // One press, one set of samples: the button waits for the records to be written.
  addingSamples_ = true;
  refreshBusy();
  QString message;
  try {
    co_await controller.addSampleData();
    message = qtr("Sample data added.");
  } catch (const std::exception& e) {
    message = errorText(e);
  }
  if (alive) {
    addingSamples_ = false;
    refreshBusy();
  }
  if (window) SnackBar::show(window, message);
}

}  // namespace lodgera
