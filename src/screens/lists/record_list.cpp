/*
 * Turns a list of record ids from one collection into painted, clickable list rows.
 * RecordListModel keeps the ids and builds each row's title, subtitle and chip only when a row is
 * first read, using a RowFormatter and the collection's badge, and caches them by id.
 * updateRecords uses the database's change counter to decide whether to drop the whole cache or
 * only the changed rows. RecordRowDelegate paints those roles into fixed-height rows, mirrored for
 * right-to-left. RecordListView joins the model and delegate and turns a click or Enter into
 * recordActivated, which makeRecordListCard forwards to the shell.
 */
#include "screens/lists/record_list.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "session/app_controller.h"
#include "core/translator.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"

namespace lodgera {

RecordListModel::RecordListModel(AppController& controller, QObject* parent)
    : QAbstractListModel(parent), controller_(controller) {}

void RecordListModel::setRecords(std::string collection, std::vector<std::string> ids) {
  beginResetModel();
  collection_ = std::move(collection);
  ids_ = std::move(ids);
  cache_.clear();
  formatter_.reset();
  // The counter and day saved here are what the next updateRecords compares against. Resetting the
  // formatter makes the next row rebuild it with the current money format.
  syncedAt_ = controller_.database().changeCounter();
  day_ = controller_.database().today();
  endResetModel();
}

void RecordListModel::updateRecords(std::string collection, std::vector<std::string> ids) {
  const RecordDatabase& db = controller_.database();
  std::optional<RecordDatabase::ChangeSet> changes;
  // Changes are only asked for within the same collection, so switching collections leaves this
  // empty and takes the full reset below. The same reset happens when the database cannot say what
  // changed.
  if (collection == collection_) changes = db.changesSince(syncedAt_);
  const MoneyFormat money = controller_.moneyFormat();
  // The money format is compared only when a formatter exists, because format_ is set only when
  // one is built. Without a formatter, no cached text used the old format.
  if (!changes || db.today() != day_ ||
      (formatter_ && (money.currency != format_.currency || money.decimals != format_.decimals))) {
    setRecords(std::move(collection), std::move(ids));
    return;
  }
  // The counter moves forward before any branch below returns, so the next call only sees changes
  // made after this one.
  syncedAt_ = db.changeCounter();
  // Figures and linked titles read other collections: a change there may touch any row.
  bool everyRow = false;
  // One changed record in any other collection, such as a linked room, is enough to mark every row
  // as stale.
  for (const auto& c : changes->all()) everyRow = everyRow || c.collection != collection_;
  if (everyRow) {
    cache_.clear();
    formatter_.reset();  // it holds the linked collections' titles as they were
  } else {
    // Only the changed ids are dropped from the cache. Rows of records that did not change keep
    // their cached text.
    for (const auto& c : changes->all()) cache_.erase(c.id);
  }
  // A different id list resets the view. Cache entries for ids that are still listed stay valid,
  // because the cache is keyed by id and not by row.
  if (ids != ids_) {
    beginResetModel();
    ids_ = std::move(ids);
    endResetModel();
    return;
  }
  // Returning here also keeps index(rowCount() - 1) from being asked for row -1.
  if (ids_.empty()) return;
  if (everyRow) {
    Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    return;
  }
  // Each change searches the id list once, so the cost grows with the number of changes times the
  // number of rows.
  for (const auto& c : changes->all()) {
    auto at = std::find(ids_.begin(), ids_.end(), c.id);
    if (at == ids_.end()) continue;
    QModelIndex changed = index(static_cast<int>(at - ids_.begin()));
    Q_EMIT dataChanged(changed, changed);
  }
}

int RecordListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

// An id with no record still gets an empty Row, and that empty Row is cached as well. The returned
// reference is valid only until the next clear or erase of the cache; data() copies the field at
// once.
const RecordListModel::Row& RecordListModel::row(int index) const {
  const std::string& id = ids_[static_cast<std::size_t>(index)];
  auto it = cache_.find(id);
  if (it != cache_.end()) return it->second;
  Row r;
  const Record* record = controller_.database().recordById(collection_, id);
  if (record) {
    const auto& def = controller_.definition();
    const CollectionDef& collection = def.collection(collection_);
    // The formatter is built on the first row after a reset. The money format it captures is what
    // updateRecords later compares against.
    if (!formatter_) {
      format_ = controller_.moneyFormat();
      formatter_.emplace(def, controller_.database(), format_, collection);
    }
    r.title = QString::fromStdString(formatter_->title(*record));
    r.subtitle = QString::fromStdString(formatter_->subtitle(*record));
    if (collection.badge) {
      if (auto badge = collection.badge(*record, controller_.database())) {
        r.chipText = QString::fromStdString(lodgera::tr(badge->label));
        r.chipColour = QColor::fromRgb(badge->colour.rgb);
      }
    }
  }
  return cache_.emplace(id, std::move(r)).first->second;
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
  // Indices past the end, for example from a view that has not caught up with a reset, give an
  // empty value.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  switch (role) {
    case TitleRole:
    case Qt::DisplayRole: return row(index.row()).title;
    case SubtitleRole: return row(index.row()).subtitle;
    case ChipTextRole: return row(index.row()).chipText;
    case ChipColourRole: return row(index.row()).chipColour;
    case IconRole: return QString::fromStdString(controller_.definition().collection(collection_).icon);
    case IdRole: return QString::fromStdString(ids_[static_cast<std::size_t>(index.row())]);
    // The second call to row() is a cache hit.
    case Qt::AccessibleTextRole: return row(index.row()).title + ", " + row(index.row()).subtitle;
    default: return {};
  }
}

// The constant height matches setUniformItemSizes in the view, which lets it skip measuring each
// row.
QSize RecordRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), rowHeight};
}

void RecordRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect r = option.rect;
  const Qt::LayoutDirection dir = option.direction;
  // Rectangles are laid out left to right, then mirrored inside the row when the direction is
  // right-to-left.
  auto visual = [&](const QRect& logical) { return QStyle::visualRect(dir, r, logical); };

  if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected | QStyle::State_HasFocus)) {
    QColor hover = Theme::brand();
    // Focus gets a stronger tint (0.10) than hover or selection (0.06).
    hover.setAlphaF((option.state & QStyle::State_HasFocus) ? 0.10 : 0.06);
    painter->fillRect(r, hover);
  }
  // Divider under every row.
  painter->setPen(QPen(Theme::divider(), 1));
  painter->drawLine(r.left() + 16, r.bottom(), r.right() - 16, r.bottom());

  // Avatar.
  QRect avatar = visual(QRect(r.left() + 16, r.top() + (r.height() - 36) / 2, 36, 36));
  QColor avatarFill = Theme::brand();
  avatarFill.setAlphaF(0.12);
  painter->setPen(Qt::NoPen);
  painter->setBrush(avatarFill);
  painter->drawEllipse(avatar);
  painter->setPen(Theme::brand());
  painter->setFont(Theme::iconFont(20));
  painter->drawText(avatar, Qt::AlignCenter, iconGlyph(index.data(RecordListModel::IconRole).toString().toStdString()));

  // Trailing chip or chevron.
  QString chip = index.data(RecordListModel::ChipTextRole).toString();
  int trailingWidth = 28;
  QFont base = option.font;
  if (!chip.isEmpty()) {
    QFont chipFont = base;
    chipFont.setPixelSize(12);
    chipFont.setWeight(QFont::DemiBold);
    QFontMetrics fm(chipFont);
    // The pill is the text width plus 22 px of padding, capped at 130. For example, 60 px of text
    // gives an 82 px pill and a trailing width of 90 that the title keeps clear of.
    int w = std::min(130, fm.horizontalAdvance(chip) + 22);
    trailingWidth = w + 8;
    QRect pill = visual(QRect(r.right() - 16 - w, r.top() + (r.height() - 24) / 2, w, 24));
    QColor colour = index.data(RecordListModel::ChipColourRole).value<QColor>();
    QColor fill = colour, border = colour;
    fill.setAlphaF(0.12);
    border.setAlphaF(0.40);
    painter->setBrush(fill);
    painter->setPen(QPen(border, 1));
    painter->drawRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter->setPen(colour);
    painter->setFont(chipFont);
    painter->drawText(pill.adjusted(8, 0, -8, 0), Qt::AlignCenter, fm.elidedText(chip, Qt::ElideRight, pill.width() - 16));
  } else {
    QRect chevron = visual(QRect(r.right() - 16 - 24, r.top() + (r.height() - 24) / 2, 24, 24));
    painter->setPen(Theme::muted());
    painter->setFont(Theme::iconFont(22));
    painter->drawText(chevron, Qt::AlignCenter, iconGlyph(dir == Qt::RightToLeft ? "arrow_back" : "chevron_right"));
  }

  // Title and subtitle.
  int textLeft = r.left() + 16 + 36 + 14;
  int textWidth = r.right() - 16 - trailingWidth - textLeft;
  QFont titleFont = base;
  titleFont.setPixelSize(15);
  titleFont.setWeight(QFont::DemiBold);
  QFontMetrics tfm(titleFont);
  QString subtitle = index.data(RecordListModel::SubtitleRole).toString();
  QFont subFont = base;
  subFont.setPixelSize(13);
  QFontMetrics sfm(subFont);
  // The number of lines is estimated from the unwrapped width: any subtitle wider than one line is
  // given two lines.
  int subLines = subtitle.isEmpty() ? 0 : (sfm.horizontalAdvance(subtitle) > textWidth ? 2 : 1);
  int blockHeight = tfm.height() + subLines * sfm.height();
  // The title and subtitle block is centred vertically in the 68 px row.
  int top = r.top() + (r.height() - blockHeight) / 2;
  // Absolute: the painter follows the layout direction and would flip a plain AlignRight back.
  Qt::Alignment align = Qt::AlignAbsolute | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
  painter->setFont(titleFont);
  painter->setPen(Theme::text());
  QRect titleRect = visual(QRect(textLeft, top, textWidth, tfm.height()));
  painter->drawText(titleRect, align, tfm.elidedText(index.data(RecordListModel::TitleRole).toString(), Qt::ElideRight, textWidth));
  if (subLines > 0) {
    painter->setFont(subFont);
    painter->setPen(Theme::muted());
    QRect subRect = visual(QRect(textLeft, top + tfm.height(), textWidth, subLines * sfm.height()));
    QString shown = subtitle;
    if (dir == Qt::RightToLeft) {
      // Each part keeps its own direction: without isolates the bidirectional algorithm runs a
      // phone number or a date into its neighbours ("17 Dec 2026" read as "Dec 2026 17").
      QStringList parts = subtitle.split(QStringLiteral(" \u00B7 "));
      // U+2068 and U+2069 wrap each part in a first-strong isolate.
      for (QString& part : parts) part = QChar(0x2068) + part + QChar(0x2069);
      shown = parts.join(QStringLiteral(" \u00B7 "));
    }
    // Two lines less 20 px leave room for the ellipsis where word wrapping breaks early. The width
    // is measured on the plain subtitle, while the text that gets elided is the one with isolates.
    if (subLines == 2 && sfm.horizontalAdvance(subtitle) > textWidth * 2 - 20)
      shown = sfm.elidedText(shown, Qt::ElideRight, textWidth * 2 - 20);
    // The vertical centring is replaced by top alignment so the wrapped lines start right under
    // the title.
    painter->drawText(subRect, (align & ~Qt::AlignVCenter) | Qt::AlignTop | Qt::TextWordWrap, shown);
  }
  painter->restore();
}

RecordListView::RecordListView(AppController& controller, bool fitContents, QWidget* parent)
    : QListView(parent), fit_(fitContents) {
  model_ = new RecordListModel(controller, this);
  setModel(model_);
  setItemDelegate(new RecordRowDelegate(this));
  setUniformItemSizes(true);
  setMouseTracking(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A fitted list never scrolls. Its height is set by setRecords and updateRecords.
  if (fit_) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto open = [this](const QModelIndex& index) {
    Q_EMIT recordActivated(QString::fromStdString(model_->collection()),
                           index.data(RecordListModel::IdRole).toString());
  };
  connect(this, &QListView::clicked, this, open);
  connect(this, &QListView::activated, this, open);  // Enter on the keyboard
}

void RecordListView::setRecords(std::string collection, std::vector<std::string> ids) {
  model_->setRecords(std::move(collection), std::move(ids));
  // For example, three rows give 3 × 68 + 2 = 206 px.
  if (fit_) setFixedHeight(static_cast<int>(model_->rowCount()) * RecordRowDelegate::rowHeight + 2);
}

void RecordListView::updateRecords(std::string collection, std::vector<std::string> ids) {
  model_->updateRecords(std::move(collection), std::move(ids));
  if (fit_) setFixedHeight(static_cast<int>(model_->rowCount()) * RecordRowDelegate::rowHeight + 2);
}

QWidget* makeRecordListCard(AppController& controller, const std::string& collection, std::vector<std::string> ids,
                            QWidget* parent) {
  auto* card = makeCard(parent);
  // As tall as its rows: on a short page the card would otherwise take the spare height and
  // float its rows in the middle of it.
  card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 4, 0, 4);
  auto* view = new RecordListView(controller, true, card);
  view->setRecords(collection, std::move(ids));
  // Using the view as the context object removes this connection when the view is destroyed.
  // Outside an AppShell, the click does nothing.
  QObject::connect(view, &RecordListView::recordActivated, view, [view](QString c, QString id) {
    if (auto* shell = AppShell::of(view)) shell->openRecord(c.toStdString(), id.toStdString());
  });
  column->addWidget(view);
  return card;
}

}  // namespace lodgera
