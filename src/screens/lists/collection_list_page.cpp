#include "screens/lists/collection_list_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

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
#include "text/text_case.h"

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

  connect(&controller_, &AppController::changed, this, [this] {
    indexValid_ = false;
    refresh();
  });
  refresh();
}

void CollectionListPage::ensureSearchIndex() const {
  if (indexValid_) return;
  const auto& def = controller_.definition();
  const CollectionDef& collection = def.collection(collection_);
  const auto& db = controller_.database();
  MoneyFormat format = controller_.moneyFormat();
  indexIds_.clear();
  indexTexts_.clear();
  const Table& table = db.table(collection_);
  indexIds_.reserve(table.size());
  indexTexts_.reserve(static_cast<qsizetype>(table.size()));
  RowFormatter rows(def, db, format, collection);
  for (const auto& r : table) {
    std::string text = rows.title(r);
    for (const auto& f : collection.fields) {
      text += '\x1f';
      text += rows.fieldText(r, f);
    }
    indexIds_.push_back(r.id);
    indexTexts_.push_back(QString::fromStdString(lowerText(text)));
  }
  indexValid_ = true;
}

std::vector<std::string> CollectionListPage::matching(const QString& search, const std::string& filter) const {
  const CollectionDef& def = controller_.definition().collection(collection_);
  const auto& db = controller_.database();
  std::vector<std::string> out;
  if (search.isEmpty()) {
    for (const auto& r : db.table(collection_))
      if (filter.empty() || filterField_.empty() || valueText(r.value(filterField_)) == filter) out.push_back(r.id);
  } else {
    ensureSearchIndex();
    const QString needle = lowerCaseText(search);
    for (std::size_t i = 0; i < indexIds_.size(); ++i) {
      if (!indexTexts_[static_cast<qsizetype>(i)].contains(needle)) continue;
      if (!filter.empty() && !filterField_.empty()) {
        const Record* r = db.table(collection_).find(indexIds_[i]);
        if (!r || valueText(r->value(filterField_)) != filter) continue;
      }
      out.push_back(indexIds_[i]);
    }
  }
  if (def.newestFirst) std::reverse(out.begin(), out.end());
  return out;
}

void CollectionListPage::refresh() {
  std::string filter = filter_ ? filter_->currentData().toString().toStdString() : std::string();
  std::vector<std::string> ids = matching(search_->text(), filter);
  if (!ids.empty()) {
    list_->setRecords(collection_, std::move(ids));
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
    const std::string notice = co_await importFile(controller, collection, std::move(*file));
    message = QString::fromStdString(notice);
  } catch (const std::exception& e) {
    message = failureMessage(e, kCouldNotSave);
  }
  if (!alive) co_return;
  setImporting(false);
  SnackBar::show(this, message);
}

QCoro::Task<> CollectionListPage::exportRecords() {
  QPointer<CollectionListPage> alive(this);
  try {
    co_await exportCollectionCsv(controller_, dialogs_, controller_.definition().collection(collection_), this);
  } catch (const std::exception& e) {
    reportFailure(alive, e, kCouldNotSave);
  }
}

void CollectionListPage::startNew() {
  const CollectionDef& def = controller_.definition().collection(collection_);
  dialogs_.editRecord(this, controller_, controller_.newRecord(def));
}

}  // namespace lodgera
