#include "screens/widgets/toggle_switch.h"
#include "screens/form/record_form.h"

#include <QBrush>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStringEncoder>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "session/app_controller.h"
#include "core/translator.h"
#include "core/user_error.h"
#include "exchange/import_date.h"
#include "session/dialogs.h"
#include "screens/widgets/failure_report.h"
#include "screens/widgets/flow_layout.h"
#include "screens/widgets/page_modality.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "text/text_case.h"

namespace lodgera {

namespace {

bool isTextLike(FieldType t) {
  switch (t) {
    case FieldType::text:
    case FieldType::multiline:
    case FieldType::number:
    case FieldType::money:
    case FieldType::percent:
    case FieldType::phone:
    case FieldType::email: return true;
    default: return false;
  }
}
bool isNumeric(FieldType t) { return t == FieldType::number || t == FieldType::money || t == FieldType::percent; }

// Single-line editors are this wide from 820 px on; a multi-line one takes two of them and the gap.
constexpr int kEditorWidth = 360;
constexpr int kEditorGap = 16;
// From this window width on, the form keeps related fields on one line and stays this many
// editors wide, centred, rather than spreading over the whole screen.
constexpr int kWideFrom = 1920;
constexpr int kWideColumns = 3;
// A drop-down item's own text, before any mark is added to it.
constexpr int kOptionTextRole = Qt::UserRole + 1;

// The text an editor starts with: whole numbers without decimals (3, not 3.0).
QString initialText(const Json& v) {
  if (v.is_null()) return {};
  if (v.is_number()) {
    double d = v.get<double>();
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 1e15) return QString::number(static_cast<long long>(d));
  }
  return QString::fromStdString(valueText(v));
}

// The text as UTF-8, or nothing when it holds half of a surrogate pair (pasted, or set by
// code): QString keeps such a half, and its plain conversion would quietly store "?" instead.
std::optional<std::string> exactUtf8(const QString& text) {
  QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
  const QByteArray bytes = encoder.encode(text);
  if (encoder.hasError()) return std::nullopt;
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
}  // namespace

struct RecordForm::Editor {
  FieldDef field;
  QWidget* box = nullptr;  // label + input + message
  QWidget* input = nullptr;
  QLineEdit* line = nullptr;
  QPlainTextEdit* multi = nullptr;
  QComboBox* combo = nullptr;
  ToggleSwitch* toggle = nullptr;
  QLabel* message = nullptr;
  // Opens the calendar of a date editor.
  std::function<void()> pick;
  // A date editor holds text that names no day between 1950 and 2100.
  bool badDate = false;
  // The text was filled in from a choice elsewhere in the form and not typed over since.
  bool filledByChoice = false;
  QString text() const { return line ? line->text() : multi ? multi->toPlainText() : QString(); }
};

RecordForm::RecordForm(QWidget* parent, AppController& controller, Dialogs& dialogs, const QString& title,
                       const QString& buttonLabel, std::vector<FieldDef> fields, Json values, SaveCallback save,
                       std::string recordId)
    : QDialog(parent ? parent->window() : nullptr), controller_(controller), dialogs_(dialogs), fields_(std::move(fields)), values_(std::move(values)),
      save_(std::move(save)), recordId_(std::move(recordId)) {
  if (!values_.is_object()) values_ = Json::object();
  setWindowTitle(title);
  setObjectName("page");
  setAutoFillBackground(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  PageBar pageBar = makePageBar(this, "close", qtr("Close"), title);
  QFrame* bar = pageBar.frame;
  QHBoxLayout* bl = pageBar.layout;
  connect(pageBar.leading, &QToolButton::clicked, this, &QDialog::reject);
  auto* saveButton = makeButton(buttonLabel, "check", ButtonKind::filled, bar);
  saveButton->setObjectName("filled");
  saveButton->setAccessibleName("save");
  // Enter that no editor takes saves, page or window alike (a dialog window would only pick
  // its default button by itself).
  saveButton->setDefault(true);
  connect(saveButton, &QPushButton::clicked, this, &RecordForm::submit);
  bl->addWidget(saveButton);
  outer->addWidget(bar);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName("page");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 24);
  column->setSpacing(12);
  noticeSlot_ = new QVBoxLayout;
  column->addLayout(noticeSlot_);
  editorsHost_ = new QWidget(content);
  new FlowLayout(editorsHost_, 0, kEditorGap, 14);
  column->addWidget(editorsHost_);
  column->addStretch();
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);
  buildEditors();
  openedState_ = editorState();
  if (parent) {
    // A page of the window, not a window of its own: it covers the window and follows its
    // size until it closes.
    setWindowFlags(Qt::Widget);
    setGeometry(parentWidget()->rect());
    parentWidget()->installEventFilter(this);
  }
}

RecordForm::~RecordForm() = default;

void RecordForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (isWindow()) return;
  // Above whatever the window holds; the window's other widgets wait until the form is done.
  raise();
  if (!modality_) modality_ = std::make_unique<PageModality>(this);
  // As a dialog would, the form takes the keyboard: its window becomes the active one again
  // when the form follows a question that has just closed.
  if (!window()->isActiveWindow()) window()->activateWindow();
  if (!editors_.empty() && editors_.front()->input) editors_.front()->input->setFocus(Qt::OtherFocusReason);
  else setFocus(Qt::OtherFocusReason);
}

void RecordForm::hideEvent(QHideEvent* event) {
  // Gives the window back, with the focus where it was before the form opened.
  modality_.reset();
  QDialog::hideEvent(event);
}

bool RecordForm::focusNextPrevChild(bool next) {
  if (isWindow() || !modality_) return QDialog::focusNextPrevChild(next);
  // The window's other widgets lie under the page: Tab cycles through the form's own.
  QWidget* start = focusWidget() ? focusWidget() : this;
  QWidget* w = start;
  do {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    if (w != this && isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() &&
        (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy()) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  } while (w != start);
  return false;
}

bool RecordForm::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  if (isWindow()) return handled;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      // What the form does not use ends here: it never reaches the window under the page.
      event->accept();
      return true;
    default: return handled;
  }
}

void RecordForm::buildEditors() {
  auto* flow = static_cast<FlowLayout*>(editorsHost_->layout());
  QWidget* previous = nullptr;
  for (const auto& field : fields_) {
    auto e = std::make_shared<Editor>();
    e->field = field;
    e->box = new QWidget(editorsHost_);
    auto* l = new QVBoxLayout(e->box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    QString label = qtr(field.label) + (field.required ? " *" : "");
    const Json& value = values_.contains(field.key) ? values_[field.key] : Json();
    if (field.type != FieldType::toggle) {
      auto* caption = new QLabel(label, e->box);
      caption->setStyleSheet("font-size: 12px; font-weight: 600;");
      l->addWidget(caption);
    }
    switch (field.type) {
      case FieldType::multiline: {
        e->multi = new QPlainTextEdit(initialText(value), e->box);
        e->multi->setTabChangesFocus(true);
        e->multi->setFixedHeight(4 * e->multi->fontMetrics().lineSpacing() + 20);
        e->input = e->multi;
        break;
      }
      case FieldType::date: {
        auto* row = new QWidget(e->box);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        // The date can be typed ("17 Dec 2026", 2026-12-17, 17/12/2026) or picked: a click,
        // F4, Alt+Down, or Space on an empty or wholly selected field opens the calendar.
        e->line = new QLineEdit(row);
        e->line->addAction(glyphIcon("calendar_today", Theme::muted()), QLineEdit::TrailingPosition);
        e->line->setText(QString::fromStdString(formatDate(dateFromValue(value))));
        rl->addWidget(e->line);
        e->pick = [this, weak = std::weak_ptr<Editor>(e)] {
          auto ed = weak.lock();
          if (!ed) return;
          commitTypedDate(*ed);
          auto current = dateFromValue(values_.contains(ed->field.key) ? values_[ed->field.key] : Json());
          const Date day = current ? *current : controller_.clock().today();
          const QDate start(static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
                            static_cast<int>(static_cast<unsigned>(day.day())));
          if (auto picked = dialogs_.pickDate(this, start)) {
            std::string text = picked->toString("yyyy-MM-dd").toStdString();
            values_[ed->field.key] = text;
            ed->line->setText(QString::fromStdString(formatDate(parseIsoDate(text))));
            markUnavailable();
          }
        };
        e->line->installEventFilter(this);
        connect(e->line->actions().front(), &QAction::triggered, this, e->pick);
        connect(e->line, &QLineEdit::editingFinished, this, [this, weak = std::weak_ptr<Editor>(e)] {
          // Also sent while the form is being taken down, when the editors are gone.
          auto ed = weak.lock();
          if (!ed) return;
          commitTypedDate(*ed);
          markUnavailable();
        });
        e->input = e->line;
        l->addWidget(row);
        break;
      }
      case FieldType::choice: {
        e->combo = new DropDown(e->box);
        for (const auto& c : field.choices) e->combo->addItem(qtr(c), QString::fromStdString(c));
        int index = value.is_string() ? e->combo->findData(QString::fromStdString(value.get<std::string>())) : -1;
        e->combo->setCurrentIndex(index);
        connect(e->combo, &QComboBox::activated, this, [this, key = field.key, combo = e->combo](int i) {
          values_[key] = combo->itemData(i).toString().toStdString();
          markUnavailable();
        });
        e->input = e->combo;
        break;
      }
      case FieldType::ref: {
        e->combo = new DropDown(e->box);
        e->combo->setMaxVisibleItems(10);
        static_cast<QListView*>(e->combo->view())->setMaximumHeight(420);
        // Drawn as list items, which show an unavailable record's own colour (the menu look
        // takes the drop-down's text colour for every item).
        if (field.refOptions.unavailable) e->combo->setItemDelegate(new QStyledItemDelegate(e->combo));
        const bool any = addRefOptions(*e, value);
        connect(e->combo, &QComboBox::activated, this, [this, weak = std::weak_ptr<Editor>(e)](int i) {
          auto ed = weak.lock();
          if (!ed) return;
          const std::string id = ed->combo->itemData(i).toString().toStdString();
          if (id.empty()) {
            values_.erase(ed->field.key);
          } else {
            values_[ed->field.key] = id;
            fillFromChoice(*ed, id);
          }
          markUnavailable();
        });
        e->input = e->combo;
        const std::string refKey = field.refCollection.value_or("");
        if (!any && !refKey.empty()) {
          const CollectionDef* target = controller_.definition().findCollection(refKey);
          auto* hint = makeMutedLabel(qRecordNameText("Add {what} first.", target ? target->pluralLabel : refKey), e->box);
          l->addWidget(e->combo);
          l->addWidget(hint);
          break;
        }
        break;
      }
      case FieldType::toggle: {
        e->toggle = new ToggleSwitch(label, e->box);
        e->toggle->setChecked(value.is_boolean() && value.get<bool>());
        connect(e->toggle, &ToggleSwitch::toggled, this, [this, key = field.key](bool on) {
          values_[key] = on;
          markUnavailable();
        });
        e->input = e->toggle;
        break;
      }
      default: {
        e->line = new QLineEdit(initialText(value), e->box);
        if (isNumeric(field.type)) {
          e->line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
          e->line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (field.type == FieldType::phone) e->line->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        if (field.type == FieldType::email) e->line->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        // Typing takes the field over from whatever a choice filled in.
        connect(e->line, &QLineEdit::textEdited, this, [weak = std::weak_ptr<Editor>(e)] {
          if (auto ed = weak.lock()) ed->filledByChoice = false;
        });
        e->input = e->line;
        if (field.type == FieldType::money || field.type == FieldType::percent) {
          auto* row = new QWidget(e->box);
          auto* rl = new QHBoxLayout(row);
          rl->setContentsMargins(0, 0, 0, 0);
          rl->setSpacing(6);
          if (field.type == FieldType::money) rl->addWidget(new QLabel(QString::fromStdString(controller_.moneyFormat().currency) + " ", row));
          rl->addWidget(e->line, 1);
          if (field.type == FieldType::percent) rl->addWidget(new QLabel("%", row));
          l->addWidget(row);
        }
        break;
      }
    }
    if (e->input->parentWidget() == e->box && l->indexOf(e->input) < 0) l->addWidget(e->input);
    e->input->setAccessibleName(qtr(field.label));
    e->message = new QLabel(e->box);
    e->message->setStyleSheet(QString("color: %1; font-size: 12px;").arg(Theme::status().bad.name()));
    e->message->hide();
    l->addWidget(e->message);
    flow->addWidget(e->box);
    if (previous) QWidget::setTabOrder(previous, e->input);
    previous = e->input;
    editors_.push_back(e);
  }
  layoutEditors();
  markUnavailable();
  if (!editors_.empty()) {
    // The form opens ready for typing into its first field; what that field offers (the
    // balance of a payment) is selected, so typing replaces it as it would after a Tab.
    editors_.front()->input->setFocus();
    if (QLineEdit* first = editors_.front()->line) first->selectAll();
  }
}

bool RecordForm::addRefOptions(Editor& e, const Json& value) {
  const FieldDef& field = e.field;
  // Sorted by the lower-cased title, computed once per option rather than per comparison.
  struct Option {
    QString sortKey;
    QString text;
    std::string id;
  };
  std::vector<Option> options;
  const auto& db = controller_.database();
  const std::string refKey = field.refCollection.value_or("");
  const std::optional<std::string>& detailKey = field.refOptions.detailField;
  const CollectionDef* target = controller_.definition().findCollection(refKey);
  const FieldDef* detailField = target && detailKey ? target->field(*detailKey) : nullptr;
  for (const auto& r : db.table(refKey)) {
    const std::string title = controller_.recordTitle(&r);
    QString text = QString::fromStdString(title);
    if (detailKey) {
      const std::string detail = valueText(r.value(*detailKey));
      if (!detail.empty())
        text += QStringLiteral(" · ") + (detailField && detailField->type == FieldType::choice
                                             ? qtr(detail)
                                             : QString::fromStdString(detail));
    }
    options.push_back({QString::fromStdString(lowerText(title)), text, r.id});
  }
  std::stable_sort(options.begin(), options.end(), [](const Option& a, const Option& b) { return a.sortKey < b.sortKey; });
  if (!field.required) e.combo->addItem(qtr("None"), QString());
  for (const auto& option : options) {
    e.combo->addItem(option.text, QString::fromStdString(option.id));
    e.combo->setItemData(e.combo->count() - 1, option.text, kOptionTextRole);
  }
  int index = -1;
  if (value.is_string() && db.recordById(refKey, value.get<std::string>()))
    index = e.combo->findData(QString::fromStdString(value.get<std::string>()));
  e.combo->setCurrentIndex(index);
  return !options.empty();
}

RecordForm::Editor* RecordForm::editorFor(const std::string& key) const {
  for (const auto& e : editors_)
    if (e->field.key == key) return e.get();
  return nullptr;
}

void RecordForm::fillFromChoice(const Editor& from, const std::string& id) {
  const Record* chosen = controller_.database().recordById(from.field.refCollection.value_or(""), id);
  if (!chosen) return;
  for (const auto& [target, source] : from.field.refOptions.fills) {
    Editor* to = editorFor(target);
    // Only typed fields are filled: a date or a drop-down keeps what the person picked.
    if (!to || !to->line || to->pick) continue;
    if (!to->filledByChoice && !trimmedText(to->line->text()).isEmpty()) continue;
    to->line->setText(initialText(chosen->value(source)));
    to->filledByChoice = true;
  }
}

void RecordForm::markUnavailable() {
  const auto& db = controller_.database();
  Record working;
  working.id = recordId_;
  working.fields = values_;
  for (const auto& e : editors_) {
    const RefOptions& options = e->field.refOptions;
    if (!e->combo || !options.unavailable) continue;
    const std::string refKey = e->field.refCollection.value_or("");
    const QString mark = options.unavailableText.empty() ? QString() : QStringLiteral(" — ") + qtr(options.unavailableText);
    for (int i = 0; i < e->combo->count(); ++i) {
      const QString id = e->combo->itemData(i).toString();
      const Record* option = id.isEmpty() ? nullptr : db.recordById(refKey, id.toStdString());
      if (!option) continue;
      const bool taken = options.unavailable(working, *option, db);
      const QString text = e->combo->itemData(i, kOptionTextRole).toString();
      e->combo->setItemText(i, taken ? text + mark : text);
      e->combo->setItemData(i, taken ? QVariant(QBrush(Theme::status().bad)) : QVariant(), Qt::ForegroundRole);
    }
  }
}

int RecordForm::editorWidth() const {
  int w = window() == this ? width() : window()->width();
  return w >= 820 ? kEditorWidth : std::max(120, w - 40);
}

void RecordForm::layoutEditors() {
  int w = width();
  for (auto& e : editors_) {
    int editor = w >= 820 ? (e->field.type == FieldType::multiline ? 2 * kEditorWidth + kEditorGap : kEditorWidth)
                          : std::max(120, w - 40);
    e->box->setFixedWidth(editor);
  }
  // A wide window keeps related fields on one line, at most three editors across, and the
  // form at a readable width in the middle rather than spread over the whole screen.
  auto* flow = static_cast<FlowLayout*>(editorsHost_->layout());
  flow->clearKeptTogether();
  const bool wide = w >= kWideFrom;
  if (wide) {
    for (std::size_t i = 0; i < editors_.size();) {
      const std::string& group = editors_[i]->field.rowGroup;
      std::size_t end = i + 1;
      while (!group.empty() && end < editors_.size() && editors_[end]->field.rowGroup == group) ++end;
      if (end - i > 1) flow->keepTogether(static_cast<int>(i), static_cast<int>(end - i));
      i = end;
    }
  }
  // The flow itself bounds its rows, so the height it asks for is that of the rows it lays out.
  flow->setMaximumRowWidth(wide ? kWideColumns * kEditorWidth + (kWideColumns - 1) * kEditorGap : 0);
  flow->invalidate();
}

void RecordForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  layoutEditors();
}

bool RecordForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && !isWindow()) {
    if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // Closing the window while the form is up is leaving the form: it asks first when
    // something was changed, and the window stays until the form is gone.
    if (event->type() == QEvent::Close && isVisible()) {
      event->ignore();
      QMetaObject::invokeMethod(this, [this] { if (isVisible()) reject(); }, Qt::QueuedConnection);
      return true;
    }
    return QDialog::eventFilter(watched, event);
  }
  if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyPress) {
    for (const auto& e : editors_) {
      if (!e->pick || e->line != watched) continue;
      bool open = event->type() == QEvent::MouseButtonRelease &&
                  static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
      if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool whole = trimmedText(e->line->text()).isEmpty() || e->line->selectedText() == e->line->text();
        open = key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) ||
               (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && whole);
      }
      if (!open) break;
      // The picker is modal: run it once this event is over, so the field is not deleted
      // or rebuilt under the event that is still being delivered to it.
      QMetaObject::invokeMethod(this, [weak = std::weak_ptr<Editor>(e)] {
        if (auto ed = weak.lock()) ed->pick();
      }, Qt::QueuedConnection);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void RecordForm::commitTypedDate(Editor& e) {
  if (!e.pick) return;
  const QString text = trimmedText(e.line->text());
  const std::string& key = e.field.key;
  e.badDate = false;
  const auto stored = dateFromValue(values_.contains(key) ? values_[key] : Json());
  if (text.isEmpty()) {
    // Cleared by hand. A stored value that was never readable showed as empty and stays as it is.
    if (stored) values_.erase(key);
    return;
  }
  if (stored && text.toStdString() == formatDate(stored)) return;
  auto typed = parseImportDate(text.toStdString(), DateOrder::automatic);
  if (!typed || *typed < Date(std::chrono::year(1950), std::chrono::January, std::chrono::day(1)) ||
      Date(std::chrono::year(2100), std::chrono::January, std::chrono::day(1)) < *typed) {
    e.badDate = true;
    return;
  }
  values_[key] = dateText(*typed);
  e.line->setText(QString::fromStdString(formatDate(*typed)));
}

Json RecordForm::editorState() const {
  Json state = Json::object();
  for (const auto& e : editors_) {
    if (e->line || e->multi) state[e->field.key] = e->text().toStdString();
    else state[e->field.key] = values_.contains(e->field.key) ? values_[e->field.key] : Json();
  }
  return state;
}

void RecordForm::reject() {
  // A save under way finishes first: the form holds what it writes and what it reports.
  if (saving_) return;
  // Leaving with typed changes asks first; an untouched form closes at once.
  if (editorState() != openedState_ &&
      !dialogs_.confirm(this, qtr("Discard changes?"), qtr("What you changed in this form will be lost."),
                         qtr("Discard")))
    return;
  QDialog::reject();
}

void RecordForm::keyPressEvent(QKeyEvent* event) {
  // Enter saves (a multiline editor keeps its own Enter); Escape leaves without saving.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !qobject_cast<QPlainTextEdit*>(focusWidget())) {
    submit();
    return;
  }
  QDialog::keyPressEvent(event);
}

QWidget* RecordForm::editor(const std::string& key) const {
  for (const auto& e : editors_)
    if (e->field.key == key) return e->input;
  return nullptr;
}

QString RecordForm::fieldMessage(const std::string& key) const {
  for (const auto& e : editors_)
    if (e->field.key == key) return e->message->isVisible() || !e->message->text().isEmpty() ? e->message->text() : QString();
  return {};
}

QString RecordForm::errorMessage() const { return error_; }

std::optional<Json> RecordForm::collect() {
  bool ok = true;
  for (auto& e : editors_) commitTypedDate(*e);
  for (auto& e : editors_) {
    QString message;
    const FieldDef& f = e->field;
    if (e->badDate) {
      message = qtr("Enter a date");
    } else if (isTextLike(f.type)) {
      QString t = trimmedText(e->text());
      if (f.required && t.isEmpty()) message = qtr("Required");
      else if (!exactUtf8(t)) message = qtr("Contains a character that cannot be saved");
      else if (isNumeric(f.type) && !t.isEmpty() && std::isnan(parseNumberText(t.toStdString()))) message = qtr("Enter a number");
    } else if (f.required && f.type != FieldType::toggle) {
      bool chosen = e->combo ? e->combo->currentIndex() >= 0 && !e->combo->currentData().toString().isEmpty()
                             : values_.contains(f.key) && !valueText(values_[f.key]).empty();
      if (!chosen) message = qtr("Required");
    }
    e->message->setText(message);
    e->message->setVisible(!message.isEmpty());
    if (!message.isEmpty()) ok = false;
  }
  if (!ok) return std::nullopt;
  Json collected = Json::object();
  for (auto& e : editors_) {
    const FieldDef& f = e->field;
    if (isNumeric(f.type)) {
      QString t = trimmedText(e->text());
      collected[f.key] = t.isEmpty() ? 0.0 : parseNumberText(t.toStdString());
    } else if (isTextLike(f.type)) {
      collected[f.key] = *exactUtf8(trimmedText(e->text()));  // checked above
    } else if (values_.contains(f.key)) {
      collected[f.key] = values_[f.key];
    } else {
      collected[f.key] = nullptr;
    }
  }
  return collected;
}

void RecordForm::submit() {
  if (saving_) return;
  auto collected = collect();
  if (!collected) return;
  runSave(std::move(*collected));
}

QCoro::Task<> RecordForm::runSave(Json collected) {
  saving_ = true;
  QPointer<RecordForm> alive(this);
  QString failure;
  try {
    co_await save_(collected);
  } catch (...) {
    // A refusal shows its own text; a disk that cannot be written shows one plain sentence.
    // Either way the form stays open with everything typed, and Save answers again.
    failure = failureMessage(std::current_exception(), kCouldNotSave);
  }
  if (!alive) co_return;
  saving_ = false;
  if (failure.isEmpty()) {
    accept();
    co_return;
  }
  error_ = failure;
  if (notice_) notice_->deleteLater();
  notice_ = new NoticeBox(error_, true, this);
  noticeSlot_->addWidget(notice_);
}

namespace {

// A coroutine of its own rather than a capturing lambda: what it works on lives in its frame,
// not in a closure that goes away with the form.
QCoro::Task<> saveWorkingCopy(AppController& controller, std::shared_ptr<Record> record, Json values) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it->is_null()) record->fields.erase(it.key());
    else record->fields[it.key()] = it.value();
  }
  *record = co_await controller.save(*record);
}

}  // namespace

bool RecordForm::open(QWidget* parent, AppController& controller, Dialogs& dialogs, const Record& working) {
  const CollectionDef& def = controller.definition().collection(working.collection);
  QString title = controller.isNew(working) ? qRecordNameText("New {what}", def.singularLabel)
                                            : qRecordNameText("Edit {what}", def.singularLabel);
  auto record = std::make_shared<Record>(working);
  RecordForm form(parent, controller, dialogs, title, qtr("Save"), def.fields, working.fields,
                  [&controller, record](Json values) { return saveWorkingCopy(controller, record, std::move(values)); },
                  working.id);
  return form.exec() == QDialog::Accepted;
}

std::optional<Json> RecordForm::openForValues(QWidget* parent, AppController& controller, Dialogs& dialogs,
                                              const QString& title,
                                              const std::vector<FieldDef>& fields, const Json& initial,
                                              const QString& buttonLabel) {
  auto kept = std::make_shared<std::optional<Json>>();
  RecordForm form(parent, controller, dialogs, QString::fromStdString(lodgera::tr(title.toStdString())),
                  QString::fromStdString(lodgera::tr(buttonLabel.isEmpty() ? "Save" : buttonLabel.toStdString())), fields,
                  initial, [kept](Json values) -> QCoro::Task<> {
                    Json present = Json::object();
                    for (auto it = values.begin(); it != values.end(); ++it)
                      if (!it->is_null()) present[it.key()] = it.value();
                    *kept = std::move(present);
                    co_return;
                  });
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return *kept;
}

}  // namespace lodgera
