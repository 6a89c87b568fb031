#include "screens/lists/collection_list_page.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

#include "session/app_controller.h"
#include "core/translator.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/failure_report.h"
#include "session/dialogs.h"
#include "screens/widgets/flow_layout.h"
#include "screens/lists/record_list.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "session/session.h"
#include "session/transfer_flows.h"
#include "core/formatting.h"
#include "core/text_search.h"

namespace lodgera {

CollectionListPage::CollectionListPage(Session& session, std::string collection, QWidget* parent)
    : QWidget(parent), controller_(session.controller()), dialogs_(session.dialogs()), collection_(std::move(collection)) {
  setObjectName("page");
  const CollectionDef& def = controller_.definition().collection(collection_);
  for (const auto& f : def.fields)
    if (f.type == FieldType::choice) {
      filterField_ = f.key;
      break;
    }

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 16, 24, 8);
  keepReadableWidth(this, outer, kWideContentWidth);
  outer->setSpacing(12);
  auto* title = new QLabel(qtr(def.pluralLabel), this);
  title->setObjectName("title");
  outer->addWidget(title);

  auto* toolbar = new QWidget(this);
  auto* flow = new FlowLayout(toolbar, 0, 10, 8);
  search_ = new QLineEdit(toolbar);
  search_->setFixedWidth(280);
  search_->setPlaceholderText(qRecordNameText("Search {what}", def.pluralLabel));
  search_->setClearButtonEnabled(true);
  search_->addAction(glyphIcon("search", Theme::muted()), QLineEdit::LeadingPosition);
  connect(search_, &QLineEdit::textChanged, this, &CollectionListPage::refresh);
  flow->addWidget(search_);
  if (!filterField_.empty()) {
    filter_ = new DropDown(toolbar);
    filter_->setMaximumWidth(200);
    filter_->setAccessibleName(qtr(def.field(filterField_)->label));
    filter_->addItem(qtr("All"), QString());
    for (const auto& choice : def.field(filterField_)->choices) filter_->addItem(qtr(choice), QString::fromStdString(choice));
    connect(filter_, &QComboBox::currentIndexChanged, this, &CollectionListPage::refresh);
    flow->addWidget(filter_);
  }
  if (def.listFilters) {
    listFilter_ = new DropDown(toolbar);
    listFilter_->setObjectName("listFilter");
    listFilter_->setMaximumWidth(200);
    listFilter_->setAccessibleName(qtr(def.listFilters->label));
    listFilter_->addItem(qtr(def.listFilters->allLabel));
    for (const auto& f : def.listFilters->filters) listFilter_->addItem(qtr(f.label));
    connect(listFilter_, &QComboBox::currentIndexChanged, this, &CollectionListPage::refresh);
    flow->addWidget(listFilter_);
  }
  if (def.listSorts.size() > 1) {
    sort_ = new DropDown(toolbar);
    sort_->setObjectName("listSort");
    sort_->setMaximumWidth(220);
    sort_->setAccessibleName(qtr("Sort by"));
    sort_->setToolTip(qtr("Sort by"));
    for (const auto& s : def.listSorts) sort_->addItem(qtr(s.label));
    connect(sort_, &QComboBox::currentIndexChanged, this, &CollectionListPage::refresh);
    flow->addWidget(sort_);
  }
  auto* add = makeButton(qRecordNameText("New {what}", def.singularLabel), "add", ButtonKind::filled, toolbar);
  add->setShortcut(QKeySequence::New);
  connect(add, &QPushButton::clicked, this, &CollectionListPage::startNew);
  flow->addWidget(add);
  more_ = makeIconButton("more_vert", qtr("More"), toolbar);
  moreMenu_ = new QMenu(more_);
  QAction* importAction = moreMenu_->addAction(qtr("Import from CSV or Excel"));
  importAction->setData("import");
  connect(importAction, &QAction::triggered, this, [this] { importRecords(); });
  QAction* exportAction = moreMenu_->addAction(qtr("Export CSV"));
  exportAction->setData("export");
  connect(exportAction, &QAction::triggered, this, [this] { exportRecords(); });
  more_->setMenu(moreMenu_);
  more_->setPopupMode(QToolButton::InstantPopup);
  more_->setStyleSheet(more_->styleSheet() + " QToolButton::menu-indicator { image: none; }");
  flow->addWidget(more_);
  // Shown while an import works through its file; the rest of the page stays usable.
  busy_ = new QWidget(toolbar);
  busy_->setObjectName("importBusy");
  auto* busyLayout = new QHBoxLayout(busy_);
  busyLayout->setContentsMargins(0, 0, 0, 0);
  busyLayout->setSpacing(8);
  auto* spinner = new QProgressBar(busy_);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(120, 6);
  busyLayout->addWidget(spinner);
  busyLayout->addWidget(makeMutedLabel(qtr("Importing…"), busy_));
  busy_->setFixedHeight(add->sizeHint().height());  // centred on the toolbar's row
  busy_->hide();
  flow->addWidget(busy_);
  outer->addWidget(toolbar);

  body_ = new QStackedWidget(this);
  auto* card = makeCard(body_);
  auto* cl = new QVBoxLayout(card);
  cl->setContentsMargins(0, 4, 0, 4);
  list_ = new RecordListView(controller_, false, card);
  connect(list_, &RecordListView::recordActivated, this, [this](QString c, QString id) {
    if (auto* shell = AppShell::of(this)) shell->openRecord(c.toStdString(), id.toStdString());
  });
  cl->addWidget(list_);
  body_->addWidget(card);
  outer->addWidget(body_, 1);

  connect(&controller_, &AppController::changed, this, &CollectionListPage::refresh);
  refresh();
}

// The records as last read, with what searching and ordering them needs. After records change
// only the rows they touch are read again: the collection's changed records and the rows that
// name a changed linked record (whose title they show and may sort by). The money format is
// part of the shown texts; a change of it, or changes the database cannot list, rebuild all.
struct CollectionListPage::Rows {
  std::uint64_t syncedAt = 0;  // the database's change counter when last brought up to date
  std::string currency;
  int decimals = 0;
  std::vector<const Record*> records;     // table order
  std::vector<std::string> searchTexts;   // per record; built on the first search
  // Per sort (or the one order), built on first use: the rows ordered by key and then by
  // table order, as a stable sort of the table by key leaves them.
  struct Order {
    bool built = false;
    std::vector<std::string> keys;  // per record; empty without a sort key
    std::vector<std::uint32_t> ascending;
  };
  std::vector<Order> orders;
};

CollectionListPage::~CollectionListPage() = default;

namespace {

// Where row `i` with `key` belongs among rows ordered by key, then by row.
std::vector<std::uint32_t>::iterator orderedPlace(std::vector<std::uint32_t>& ascending,
                                                  const std::vector<std::string>& keys, std::uint32_t i) {
  return std::lower_bound(ascending.begin(), ascending.end(), i, [&](std::uint32_t a, std::uint32_t b) {
    int c = keys[a].compare(keys[b]);
    return c < 0 || (c == 0 && a < b);
  });
}

}  // namespace

const CollectionListPage::Rows& CollectionListPage::rows() const {
  const auto& db = controller_.database();
  const MoneyFormat money = controller_.moneyFormat();
  const std::uint64_t now = db.changeCounter();
  if (rows_ && rows_->currency == money.currency && rows_->decimals == money.decimals) {
    if (rows_->syncedAt == now) return *rows_;
    if (auto changes = db.changesSince(rows_->syncedAt); changes && updateRows(*rows_, *changes)) {
      rows_->syncedAt = now;
      return *rows_;
    }
  }
  auto rows = std::make_unique<Rows>();
  rows->syncedAt = now;
  rows->currency = money.currency;
  rows->decimals = money.decimals;
  const Table& table = db.table(collection_);
  rows->records.reserve(table.size());
  for (const Record& r : table) rows->records.push_back(&r);
  rows_ = std::move(rows);
  return *rows_;
}

bool CollectionListPage::updateRows(Rows& rows, const RecordDatabase::ChangeSet& changes) const {
  const auto& db = controller_.database();
  const AppDefinition& definition = controller_.definition();
  const CollectionDef& def = definition.collection(collection_);
  const Table& table = db.table(collection_);

  // Rows leaving the list, or a record moving to the end of the table, shift the rows after
  // them: rebuilt. New records go last; replaced ones keep their place (and their address).
  std::vector<std::string> added;
  for (const auto* c : changes.of(collection_)) {
    if (c->readded) return false;
    // Gone, or added and removed again in between (the removal may have moved the records).
    if (!table.contains(c->id)) return false;
    if (!c->before) added.push_back(c->id);
  }
  const std::size_t kept = rows.records.size();
  if (table.size() != kept + added.size()) return false;
  if (!added.empty()) {
    // The table's storage may have moved: the rows are read afresh, the new ones last.
    std::vector<const Record*> records;
    records.reserve(table.size());
    for (const Record& r : table) records.push_back(&r);
    for (std::size_t i = 0; i < added.size(); ++i)
      if (records[kept + i]->id != added[i]) return false;
    rows.records = std::move(records);
  }

  std::vector<std::uint32_t> changed;
  for (const auto* c : changes.of(collection_)) {
    if (!c->before) continue;
    const Record* now = table.find(c->id);
    auto at = std::find(rows.records.begin(), rows.records.begin() + static_cast<std::ptrdiff_t>(kept), now);
    if (at == rows.records.begin() + static_cast<std::ptrdiff_t>(kept)) return false;
    changed.push_back(static_cast<std::uint32_t>(at - rows.records.begin()));
  }
  // Rows naming a changed linked record.
  for (const auto& f : def.fields) {
    if (f.type != FieldType::ref || !f.refCollection || !changes.touches(*f.refCollection)) continue;
    std::unordered_set<std::string> ids;
    for (const auto* c : changes.of(*f.refCollection)) ids.insert(c->id);
    for (std::uint32_t i = 0; i < kept; ++i)
      if (ids.count(valueText(rows.records[i]->value(f.key)))) changed.push_back(i);
  }
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());

  MoneyFormat format = controller_.moneyFormat();
  std::optional<RowFormatter> formatter;
  if (!rows.searchTexts.empty() || kept == 0) {
    formatter.emplace(definition, db, format, def);
    for (std::uint32_t i : changed) rows.searchTexts[i] = searchTextOf(*formatter, *rows.records[i]);
    if (rows.searchTexts.size() == kept)
      for (std::size_t i = kept; i < rows.records.size(); ++i)
        rows.searchTexts.push_back(searchTextOf(*formatter, *rows.records[i]));
  }
  for (std::size_t slot = 0; slot < rows.orders.size(); ++slot) {
    Rows::Order& order = rows.orders[slot];
    if (!order.built) continue;
    const ListSort* sort = slot < def.listSorts.size() ? &def.listSorts[slot] : nullptr;
    if (!sort || !sort->key) {
      for (std::size_t i = kept; i < rows.records.size(); ++i) order.ascending.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    for (std::uint32_t i : changed) {
      order.ascending.erase(orderedPlace(order.ascending, order.keys, i));
      order.keys[i] = sort->key(*rows.records[i], db);
      order.ascending.insert(orderedPlace(order.ascending, order.keys, i), i);
    }
    for (std::size_t i = kept; i < rows.records.size(); ++i) {
      auto row = static_cast<std::uint32_t>(i);
      order.keys.push_back(sort->key(*rows.records[i], db));
      order.ascending.insert(orderedPlace(order.ascending, order.keys, row), row);
    }
  }
  return true;
}

std::string CollectionListPage::searchTextOf(const RowFormatter& formatter, const Record& record) const {
  const CollectionDef& collection = controller_.definition().collection(collection_);
  // The values are joined (a line break ends a word like any space) and folded at once: one
  // call per record rather than one per field keeps the first search quick on a long history.
  std::string values = formatter.title(record), dates;
  for (const auto& f : collection.fields) {
    std::string& into = f.type == FieldType::date ? dates : values;
    into += '\n';
    into += formatter.fieldText(record, f);
  }
  SearchText text;
  text.add(values);
  text.addDate(dates);
  return text.take();
}

void CollectionListPage::ensureSearchTexts(const Rows& rows) const {
  if (rows.searchTexts.size() == rows.records.size()) return;
  const auto& def = controller_.definition();
  MoneyFormat format = controller_.moneyFormat();
  RowFormatter formatter(def, controller_.database(), format, def.collection(collection_));
  std::vector<std::string> texts;
  texts.reserve(rows.records.size());
  for (const Record* r : rows.records) texts.push_back(searchTextOf(formatter, *r));
  rows_->searchTexts = std::move(texts);
}

// The rows in the order of sort `sortIndex`, as positions in ascending order; the caller reads
// them from the end when the order is descending.
const std::vector<std::uint32_t>& CollectionListPage::order(const Rows& rows, int sortIndex) const {
  const CollectionDef& def = controller_.definition().collection(collection_);
  const std::size_t slot = static_cast<std::size_t>(std::max(sortIndex, 0));
  if (rows_->orders.size() <= slot) rows_->orders.resize(slot + 1);
  Rows::Order& order = rows_->orders[slot];
  if (order.built) return order.ascending;
  std::vector<std::uint32_t>& out = order.ascending;
  out.resize(rows.records.size());
  for (std::uint32_t i = 0; i < out.size(); ++i) out[i] = i;
  const ListSort* sort = slot < def.listSorts.size() ? &def.listSorts[slot] : nullptr;
  if (sort && sort->key) {
    const auto& db = controller_.database();
    order.keys.reserve(rows.records.size());
    for (const Record* r : rows.records) order.keys.push_back(sort->key(*r, db));
    std::stable_sort(out.begin(), out.end(), [&](std::uint32_t a, std::uint32_t b) { return order.keys[a] < order.keys[b]; });
  }
  order.built = true;
  return out;
}

std::vector<std::string> CollectionListPage::matching(const QString& search, const std::string& filter) const {
  const CollectionDef& def = controller_.definition().collection(collection_);
  const auto& db = controller_.database();
  const Rows& all = rows();
  const SearchQuery query(search.toStdString());
  if (!query.empty()) ensureSearchTexts(all);
  const ListFilter* narrow = nullptr;
  if (listFilter_ && def.listFilters && listFilter_->currentIndex() > 0)
    narrow = &def.listFilters->filters[static_cast<std::size_t>(listFilter_->currentIndex() - 1)];
  const bool byChoice = !filter.empty() && !filterField_.empty();
  const int sortIndex = sort_ ? sort_->currentIndex() : 0;
  const std::size_t sortSlot = static_cast<std::size_t>(std::max(sortIndex, 0));
  const ListSort* sort = sortSlot < def.listSorts.size() ? &def.listSorts[sortSlot] : nullptr;
  // Descending reverses ties too: of two stays arriving the same day, the later entry first.
  const bool descending = sort ? sort->descending : def.newestFirst;
  const std::vector<std::uint32_t>& ascending = order(all, sortIndex);
  std::vector<std::string> out;
  for (std::size_t n = 0; n < ascending.size(); ++n) {
    const std::uint32_t i = ascending[descending ? ascending.size() - 1 - n : n];
    const Record& r = *all.records[i];
    if (byChoice && valueText(r.value(filterField_)) != filter) continue;
    if (narrow && !narrow->keep(r, db)) continue;
    if (!query.empty() && !query.matches(all.searchTexts[i])) continue;
    out.push_back(r.id);
  }
  return out;
}

void CollectionListPage::refresh() {
  std::string filter = filter_ ? filter_->currentData().toString().toStdString() : std::string();
  std::vector<std::string> ids = matching(search_->text(), filter);
  if (!ids.empty()) {
    list_->updateRecords(collection_, std::move(ids));
    body_->setCurrentIndex(0);
    return;
  }
  const CollectionDef& def = controller_.definition().collection(collection_);
  bool anyRecords = !controller_.database().table(collection_).empty();
  if (empty_) {
    body_->removeWidget(empty_);
    empty_->deleteLater();
  }
  empty_ = anyRecords ? new EmptyState(def.icon, qtr("No matches"), qtr("Try another search."), body_)
                      : new EmptyState(def.icon, qRecordNameText("No {what} yet", def.pluralLabel),
                                       qtr("Add your first one with the New button."), body_);
  list_->setRecords(collection_, {});
  body_->addWidget(empty_);
  body_->setCurrentWidget(empty_);
}

std::vector<std::string> CollectionListPage::shownIds() const {
  std::vector<std::string> out;
  if (body_->currentIndex() != 0) return out;
  for (int i = 0; i < list_->model().rowCount(); ++i) out.push_back(list_->model().idAt(i));
  return out;
}

QString CollectionListPage::emptyTitle() const { return body_->currentIndex() == 0 || !empty_ ? QString() : empty_->title(); }

void CollectionListPage::setImporting(bool importing) {
  importing_ = importing;
  busy_->setVisible(importing);
  // One import at a time per page, and no export of a half-imported collection.
  more_->setEnabled(!importing);
}

QCoro::Task<> CollectionListPage::importRecords() {
  if (importing_) co_return;
  QPointer<CollectionListPage> alive(this);
  AppController& controller = controller_;
  const CollectionDef& collection = controller.definition().collection(collection_);
  QString message;
  try {
    std::optional<PickedFile> file = co_await dialogs_.pickFile(this, importFileExtensions());
    if (!file || !alive) co_return;
    setImporting(true);
    // Asked over this page, or over nothing once the page has gone.
    Dialogs& dialogs = dialogs_;
    ConfirmQuestion ask = [&dialogs, alive](const QString& title, const QString& text, const QString& confirmLabel) {
      return dialogs.confirm(alive.data(), title, text, confirmLabel);
    };
    const std::string notice = co_await importFile(controller, collection, std::move(*file), std::move(ask));
    message = QString::fromStdString(notice);
  } catch (const std::exception& e) {
    message = failureMessage(e, kCouldNotSave);
  }
  if (!alive) co_return;
  setImporting(false);
  // Empty when the person chose not to import rows that look already imported.
  if (!message.isEmpty()) SnackBar::show(this, message);
}

QCoro::Task<> CollectionListPage::exportRecords() {
  QPointer<CollectionListPage> alive(this);
  try {
    std::optional<QString> saved =
        co_await exportCollectionCsv(controller_, dialogs_, controller_.definition().collection(collection_), this);
    if (saved && alive) SnackBar::show(this, qtr("Saved {file}.", {{"file", QFileInfo(*saved).fileName().toStdString()}}));
  } catch (const std::exception& e) {
    reportFailure(alive, e, kCouldNotSave);
  }
}

void CollectionListPage::startNew() {
  const CollectionDef& def = controller_.definition().collection(collection_);
  dialogs_.editRecord(this, controller_, controller_.newRecord(def));
}

}  // namespace lodgera
