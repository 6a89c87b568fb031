/*
 * Shows one record as a page: a bar with back, edit and delete, then its badge, field tiles,
 * computed tiles, action and print buttons, an optional chat reminder button, and lists of child
 * and referring records. rebuild recreates all of this from the controller on each change signal.
 * When the record is gone, it switches to a "Deleted" state, and it keeps keyboard focus on the
 * same button across rebuilds. Actions, printing and deletion are coroutines that look the record
 * up again, work on a copy, and hold QPointer guards so a page closed during a wait is not touched
 * afterwards. Actions reach the page through PageActionContext, which forwards dialogs and
 * formatting to the session's objects.
 */
#include "screens/detail/record_detail_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/action_context.h"
#include "session/app_controller.h"
#include "core/translator.h"
#include "core/user_error.h"
#include "screens/shell/app_shell.h"
#include "session/dialogs.h"
#include "session/session.h"
#include "screens/widgets/failure_report.h"
#include "screens/widgets/flow_layout.h"
#include "screens/lists/record_list.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "text/trim.h"

#ifndef LODGERA_CHAT_ADDRESS
// The chat address used when the build does not define one.
#define LODGERA_CHAT_ADDRESS "https://wa.me/"
#endif

namespace lodgera {

namespace {

// What an action sees from this page: the record as shown and the values form.
class PageActionContext final : public ActionContext {
 public:
  // Holds references to the page, controller, dialogs and database, and owns its own copy of the
  // record; runAction creates it only inside the apply callback, for the length of one action.
  PageActionContext(QWidget* page, AppController& controller, Dialogs& dialogs, RecordDatabase& database, Record record)
      : page_(page), controller_(controller), dialogs_(dialogs), database_(database), record_(std::move(record)) {}
  const Record& record() const override { return record_; }
  RecordDatabase& database() override { return database_; }
  MoneyFormat moneyFormat() const override { return controller_.moneyFormat(); }
  // Title and button label go through as plain text, while confirm translates its texts through
  // qtr.
  std::optional<Json> askValues(const std::string& title, const std::vector<FieldDef>& fields, const Json& initial,
                                const std::string& buttonLabel) override {
    return dialogs_.askValues(page_, controller_, QString::fromStdString(title), fields, initial,
                               QString::fromStdString(buttonLabel));
  }
  bool confirm(const std::string& title, const std::string& text, const Placeholders& values,
               const std::string& confirmLabel) override {
    return dialogs_.confirm(page_, qtr(title), qtr(text, values), qtr(confirmLabel));
  }

 private:
  QWidget* page_;
  AppController& controller_;
  Dialogs& dialogs_;
  RecordDatabase& database_;
  Record record_;
};
}  // namespace

// Reminder links are built on this prefix, followed by the phone digits and the message.
QString RecordDetailScreen::chatAddress() { return QStringLiteral(LODGERA_CHAT_ADDRESS); }

RecordDetailScreen::RecordDetailScreen(Session& session, std::string collection, std::string id, QWidget* parent)
    : QWidget(parent), controller_(session.controller()), dialogs_(session.dialogs()), collection_(std::move(collection)), id_(std::move(id)) {
  setObjectName("page");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  PageBar pageBar = makePageBar(this, "back", qtr("Back"), QString());
  QFrame* bar = pageBar.frame;
  QHBoxLayout* bl = pageBar.layout;
  connect(pageBar.leading, &QToolButton::clicked, this, [this] {
    // Back pops this page only when it sits inside a shell; otherwise the click does nothing.
    if (auto* shell = AppShell::of(this)) shell->popPage();
  });
  title_ = pageBar.title;
  topButtons_ = new QWidget(bar);
  auto* tb = new QHBoxLayout(topButtons_);
  tb->setContentsMargins(0, 0, 0, 0);
  auto* edit = makeIconButton("edit", qtr("Edit"), topButtons_);
  connect(edit, &QToolButton::clicked, this, &RecordDetailScreen::editRecord);
  auto* del = makeIconButton("delete", qtr("Delete"), topButtons_);
  // The coroutine's task is dropped, so the click returns at once while deletion goes on.
  connect(del, &QToolButton::clicked, this, [this] { deleteRecord(); });
  tb->addWidget(edit);
  tb->addWidget(del);
  bl->addWidget(topButtons_);
  outer->addWidget(bar);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("page");
  scroll->setWidgetResizable(true);
  content_ = new QWidget;
  content_->setObjectName("page");
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(24, 20, 24, 24);
  keepReadableWidth(content_, column_, kWideContentWidth);
  column_->setSpacing(14);
  scroll->setWidget(content_);
  outer->addWidget(scroll, 1);

  // Each change rebuilds the page, which also catches deletion of this record from elsewhere.
  connect(&controller_, &AppController::changed, this, &RecordDetailScreen::rebuild);
  rebuild();
}

QString RecordDetailScreen::reminderLink() const {
  // Empty when the record is gone, the collection has no reminder, the reminder function returns
  // nothing, or the phone has too few digits.
  const Record* record = controller_.database().recordById(collection_, id_);
  const CollectionDef& def = controller_.definition().collection(collection_);
  if (!record || !def.reminder) return {};
  auto reminder = def.reminder(*record, controller_.database(), controller_.moneyFormat());
  if (!reminder) return {};
  QString digits;
  // Keeps only ASCII digits, so "+12 345-678" becomes "12345678".
  for (char c : reminder->phone)
    if (c >= '0' && c <= '9') digits += QChar(c);
  // Fewer than 7 digits gives no link, and then rebuild shows no reminder button.
  if (digits.size() < 7) return {};
  // Percent-encoding keeps spaces and symbols in the message intact inside the query string.
  QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(reminder->message));
  return chatAddress() + digits + "?text=" + QString::fromLatin1(encoded);
}

bool RecordDetailScreen::businessNameMissing() const {
  const Json& settings = controller_.database().settings();
  // A missing "business" key, or a value that is blank as text, both count as no name.
  return !settings.contains("business") || isBlankText(valueText(settings["business"]));
}

void RecordDetailScreen::rebuild() {
  // The page is rebuilt after every change and the reader must stay where they were. A focused
  // widget that is hidden hands the focus on, and the scroll area scrolls to wherever that
  // lands: the page holds the focus while the content is replaced, and it goes back to the
  // same button when the new content has one.
  QString focusedButton;
  // Only focus inside the content is remembered; focus in the top bar is left alone.
  if (QWidget* focus = window()->focusWidget(); focus && content_->isAncestorOf(focus)) {
    // Buttons are matched by their text alone; if several share a label, the first match below
    // gets the focus.
    if (auto* button = qobject_cast<QAbstractButton*>(focus)) focusedButton = button->text();
    // The page takes the focus before the content is cleared, so the hidden button cannot pass it
    // on and move the scroll position.
    setFocus();
  }
  clearLayout(column_);
  const auto& definition = controller_.definition();
  const CollectionDef& def = definition.collection(collection_);
  const Record* found = controller_.database().recordById(collection_, id_);
  // deleted_ records whether the record was missing at the last rebuild.
  deleted_ = found == nullptr;
  // Edit and delete are hidden once the record no longer exists.
  topButtons_->setVisible(!deleted_);
  if (deleted_) {
    title_->clear();
    column_->addWidget(new EmptyState(def.icon, qtr("Deleted"), QString(), content_));
    return;
  }
  const Record record = *found;  // the database may change while a dialog is open
  const auto& db = controller_.database();
  MoneyFormat format = controller_.moneyFormat();
  // The title is the collection's singular label, a middle dot, then the record's title.
  title_->setText(qtr(def.singularLabel) + " \u00B7 " + QString::fromStdString(controller_.recordTitle(&record)));

  if (def.badge)
    if (auto badge = def.badge(record, db)) {
      auto* row = new QHBoxLayout;
      row->addWidget(new StatusChip(qtr(badge->label), QColor::fromRgb(badge->colour.rgb), content_));
      row->addStretch();
      column_->addLayout(row);
    }

  // Tiles have a fixed width of 250 px so the flow layout wraps them into even columns; an empty
  // value shows an em dash.
  auto addTile = [&](FlowLayout* flow, QWidget* host, const QString& label, const QString& value, std::optional<QColor> colour) {
    auto* tile = new QWidget(host);
    tile->setFixedWidth(250);
    auto* tl = new QVBoxLayout(tile);
    tl->setContentsMargins(4, 4, 4, 4);
    tl->setSpacing(2);
    auto* l = makeMutedLabel(label, tile);
    l->setStyleSheet("font-size: 12px;");
    tl->addWidget(l);
    auto* v = new QLabel(value.isEmpty() ? QStringLiteral("\u2014") : value, tile);
    v->setWordWrap(true);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (colour) v->setStyleSheet(QString("color: %1; font-weight: 700;").arg(colour->name()));
    tl->addWidget(v);
    flow->addWidget(tile);
  };

  auto* fields = makeCard(content_);
  auto* ff = new FlowLayout(fields, 16, 12, 12);
  // The number tile appears only for collections with a number prefix, and reads the record's
  // "number" field.
  if (def.numberPrefix) addTile(ff, fields, qtr("Number"), QString::fromStdString(readText(record, "number")), {});
  for (const auto& f : def.fields)
    addTile(ff, fields, qtr(f.label), QString::fromStdString(controller_.displayValue(record, f.key)), {});
  column_->addWidget(fields);

  if (!def.computed.empty()) {
    auto* computed = makeCard(content_, true);
    auto* cf = new FlowLayout(computed, 16, 12, 12);
    for (const auto& c : def.computed) {
      // A computed entry without a compute function shows the text for a default CellValue.
      CellValue v = c.compute ? c.compute(record, db) : CellValue{};
      std::optional<QColor> colour;
      if (c.colour)
        if (auto col = c.colour(record, db)) colour = QColor::fromRgb(col->rgb);
      addTile(cf, computed, qtr(c.label), QString::fromStdString(computedValueText(v, c.money, format)), colour);
    }
    column_->addWidget(computed);
  }

  auto* buttons = new QWidget(content_);
  auto* bf = new FlowLayout(buttons, 0, 10, 10);
  for (std::size_t i = 0; i < def.actions.size(); ++i) {
    const auto& a = def.actions[i];
    // An action whose visibleWhen returns false for this record gets no button.
    if (a.visibleWhen && !a.visibleWhen(record, db)) continue;
    auto* b = makeButton(qtr(a.label), a.icon, ButtonKind::filled, buttons);
    // Only the index is captured; runAction looks the action up again, in the definition as it is
    // at click time.
    connect(b, &QPushButton::clicked, this, [this, i] { runAction(i); });
    bf->addWidget(b);
  }
  for (std::size_t i = 0; i < def.documents.size(); ++i) {
    auto* b = makeButton(qtr(def.documents[i].title), "print", ButtonKind::outlined, buttons);
    connect(b, &QPushButton::clicked, this, [this, i] { printDocument(i); });
    bf->addWidget(b);
  }
  // This call only decides whether the button appears; sendReminder builds the link again when
  // clicked.
  if (!reminderLink().isEmpty()) {
    auto* b = makeButton(qtr("WhatsApp reminder"), "chat", ButtonKind::outlined, buttons);
    connect(b, &QPushButton::clicked, this, &RecordDetailScreen::sendReminder);
    bf->addWidget(b);
  }
  // The button row is added only when it holds at least one button.
  if (bf->count() > 0) column_->addWidget(buttons);
  // Focus is restored only among the action and print buttons just built.
  if (!focusedButton.isEmpty())
    for (auto* b : buttons->findChildren<QPushButton*>())
      if (b->text() == focusedButton) {
        b->setFocus();
        break;
      }

  for (const CollectionDef* child : definition.childCollections(collection_)) {
    auto* header = new QHBoxLayout;
    auto* label = new QLabel(qtr(child->pluralLabel), content_);
    label->setObjectName("sectionTitle");
    header->addWidget(label);
    header->addStretch();
    auto* add = makeButton(qRecordNameText("Add {what}", child->singularLabel), "add", ButtonKind::text, content_);
    std::string childKey = child->key;
    connect(add, &QPushButton::clicked, this, [this, childKey] { addLinked(childKey); });
    header->addWidget(add);
    column_->addLayout(header);

    // Child records whose parent field holds this record's id.
    std::vector<const Record*> linked = db.recordsWhere(child->key, *child->parentField, id_);
    if (child->newestFirst)
      std::stable_sort(linked.begin(), linked.end(), [](const Record* a, const Record* b) {
        return readText(*a, "number") > readText(*b, "number");
      });
    if (linked.empty()) {
      column_->addWidget(makeMutedLabel(qtr("None yet."), content_));
      continue;
    }
    std::vector<std::string> ids;
    for (const Record* r : linked) ids.push_back(r->id);
    column_->addWidget(makeRecordListCard(controller_, child->key, std::move(ids), content_));
  }
  for (const ReferringList& list : def.referringLists) addReferringList(list);
  column_->addStretch();
}

void RecordDetailScreen::addReferringList(const ReferringList& list) {
  const auto& db = controller_.database();
  const CollectionDef& other = controller_.definition().collection(list.collection);
  auto* label = new QLabel(qtr(other.pluralLabel), content_);
  label->setObjectName("sectionTitle");
  column_->addWidget(label);
  std::vector<const Record*> records = db.recordsWhere(list.collection, list.field, id_);
  // When the list has an ordering function, it sorts the pointers in place before the ids are
  // taken.
  if (list.order) list.order(records, db);
  if (records.empty()) {
    column_->addWidget(makeMutedLabel(qtr("None yet."), content_));
    return;
  }
  std::vector<std::string> ids;
  ids.reserve(records.size());
  for (const Record* r : records) ids.push_back(r->id);
  column_->addWidget(makeRecordListCard(controller_, list.collection, std::move(ids), content_));
}

void RecordDetailScreen::sendReminder() {
  // The message names the business; without its name it would read "at  is confirmed".
  if (businessNameMissing()) {
    // When offer returns true, the shell opens Settings; either way, no reminder is sent this
    // time.
    if (dialogs_.offer(this, qtr("Add your business name first"),
                       qtr("The message to the guest names your business. Enter its name in Settings, then send "
                           "the reminder."),
                       qtr("Cancel"), qtr("Open Settings")))
      if (auto* shell = AppShell::of(this)) shell->openSettings();
    return;
  }
  const QString link = reminderLink();
  // Empty when the reminder no longer applies since the button was built; nothing happens then.
  if (link.isEmpty()) return;
  // When no application opens the link, a snack bar says so.
  if (!dialogs_.openLink(QUrl(link)))
    SnackBar::show(window(), qtr("No application could open the link. Install a web browser and try again."));
}

QCoro::Task<> RecordDetailScreen::runAction(std::size_t index) {
  const Record* record = controller_.database().recordById(collection_, id_);
  // The record may have been deleted since the button was built.
  if (!record) co_return;
  const RecordAction& action = controller_.definition().collection(collection_).actions.at(index);
  QPointer<RecordDetailScreen> alive(this);
  // The controller reference and window pointer are copied into the coroutine frame, so later
  // steps do not go through a page that may be gone.
  AppController& controller = controller_;
  QPointer<QWidget> window(this->window());
  ActionOutcome outcome;
  // Runs at once, before the first wait, while this page is certainly there.
  std::function<void(RecordDatabase&)> run = [&, shown = *record](RecordDatabase& database) {
    // The context gets the copy of the record captured at the start of the action, not the live
    // record.
    PageActionContext context(this, controller, dialogs_, database, shown);
    outcome = action.run(context);
  };
  try {
    // outcome is filled in by the callback during apply and read only after the wait.
    co_await controller.apply(std::move(run));
  } catch (const std::exception& e) {
    // The failure is reported on the page if it still exists, else on the window captured before
    // the wait.
    reportFailure(alive ? alive.data() : window.data(), e, kCouldNotSave);
    co_return;
  }
  // If the page closed during apply, there is no notice and no print.
  if (!alive) co_return;
  // The notice is translated through lodgera::tr before it is shown.
  if (outcome.notice) SnackBar::show(this, QString::fromStdString(lodgera::tr(*outcome.notice)));
  if (!outcome.print) co_return;
  try {
    // The print runs only after the action has been applied successfully.
    co_await controller.printDocument(std::move(*outcome.print));
  } catch (const std::exception& e) {
    reportFailure(alive ? alive.data() : window.data(), e, kCouldNotPrint);
  }
}

QCoro::Task<> RecordDetailScreen::printDocument(std::size_t index) {
  const Record* record = controller_.database().recordById(collection_, id_);
  if (!record) co_return;
  const DocumentDef& doc = controller_.definition().collection(collection_).documents.at(index);
  QPointer<QWidget> window(this->window());
  // Documents head with the business name; they print without it, and the desk hears of it once.
  if (businessNameMissing())
    if (auto* shell = AppShell::of(this); shell && shell->firstTimeFor("business name for documents"))
      SnackBar::show(this->window(), qtr("Your business name is not set yet, so documents print without it. Add it "
                                         "in Settings."));
  try {
    // The document is built from the live record before the wait; only the window pointer is used
    // afterwards.
    co_await controller_.printDocument(doc.build(*record, controller_.database()));
  } catch (const std::exception& e) {
    reportFailure(window, e, kCouldNotPrint);
  }
}

QCoro::Task<> RecordDetailScreen::deleteRecord() {
  const Record* record = controller_.database().recordById(collection_, id_);
  if (!record) co_return;
  const CollectionDef& def = controller_.definition().collection(collection_);
  // A copy, because the database may change while the confirm dialog is open.
  Record copy = *record;
  // No point asking "cannot be undone?" about a delete that will be refused anyway.
  if (auto refusal = controller_.deleteRefusal(copy)) {
    // The refusal text is shown as it stands, and nothing is asked or deleted.
    SnackBar::show(window(), QString::fromStdString(*refusal));
    co_return;
  }
  bool confirmed = dialogs_.confirm(this, qRecordNameText("Delete this {what}?", def.singularLabel),
                                     qtr("{name} will be removed from this device. This cannot be undone.",
                                         {{"name", controller_.recordTitle(&copy)}}),
                                     qtr("Delete"));
  // Cancelling the dialog leaves the record untouched.
  if (!confirmed) co_return;
  QPointer<RecordDetailScreen> alive(this);
  QPointer<QWidget> window(this->window());
  try {
    co_await controller_.deleteRecord(copy);
  } catch (const std::exception& e) {
    reportFailure(alive ? alive.data() : window.data(), e, kCouldNotSave);
    co_return;
  }
  // The page is popped only if it still exists after the delete.
  if (alive)
    if (auto* shell = AppShell::of(this)) shell->popPage();
}

void RecordDetailScreen::editRecord() {
  const Record* record = controller_.database().recordById(collection_, id_);
  if (!record) return;
  // The dialog edits a copy, not the record held in the database.
  Record working = *record;
  dialogs_.editRecord(this, controller_, working);
}

void RecordDetailScreen::addLinked(const std::string& childCollection) {
  const CollectionDef& child = controller_.definition().collection(childCollection);
  Json initial = Json::object();
  // The new child's parent field is preset to this record's id, so once saved it appears in this
  // page's child list.
  initial[*child.parentField] = id_;
  dialogs_.editRecord(this, controller_, controller_.newRecord(child, initial));
}

}  // namespace lodgera
