#pragma once
#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <optional>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/definition.h"
#include "core/formatting.h"

namespace lodgera {

class AppController;

// Records of one collection as list rows. Titles, subtitles and chips are computed when a
// row is first painted, so a list of tens of thousands opens at once.
class RecordListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, ChipTextRole, ChipColourRole, IconRole, IdRole };

  RecordListModel(AppController& controller, QObject* parent = nullptr);

  // Shows these records of `collection`, in this order.
  void setRecords(std::string collection, std::vector<std::string> ids);
  // The same after records changed: when the database can tell what changed and the rows are
  // the same, only the rows whose texts may differ are read again and repainted (the changed
  // records' own rows; every row once another collection, the money format or the day has
  // changed, as figures and linked titles read those).
  void updateRecords(std::string collection, std::vector<std::string> ids);
  const std::string& collection() const { return collection_; }
  const std::string& idAt(int row) const { return ids_[static_cast<std::size_t>(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Row {
    QString title, subtitle, chipText;
    QColor chipColour;
  };
  const Row& row(int index) const;

  AppController& controller_;
  std::string collection_;
  std::vector<std::string> ids_;
  // Rows painted so far, by record id.
  mutable std::unordered_map<std::string, Row> cache_;
  std::uint64_t syncedAt_ = 0;  // the database's change counter when the rows were read
  Date day_{};
  // Made on first use after each setRecords, which every change of data or settings calls.
  mutable MoneyFormat format_;
  mutable std::optional<RowFormatter> formatter_;
};

// Paints a row: round avatar with the collection icon, title, up to two subtitle lines,
// and a status chip or a chevron at the end; mirrored for right-to-left.
class RecordRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr int rowHeight = 68;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A list of record rows; a click opens the record. `fitContents` makes a short list as tall
// as its rows instead of scrolling (dashboard and linked lists).
class RecordListView : public QListView {
  Q_OBJECT

 public:
  RecordListView(AppController& controller, bool fitContents, QWidget* parent = nullptr);
  RecordListModel& model() { return *model_; }
  void setRecords(std::string collection, std::vector<std::string> ids);
  void updateRecords(std::string collection, std::vector<std::string> ids);

 Q_SIGNALS:
  void recordActivated(QString collection, QString id);

 private:
  RecordListModel* model_;
  bool fit_;
};

// A card holding the compact list of `ids` (records of `collection`, in that order); a click or
// Enter on one opens its page. The card's layout takes what a caller adds under the list.
QWidget* makeRecordListCard(AppController& controller, const std::string& collection, std::vector<std::string> ids,
                            QWidget* parent);

}  // namespace lodgera
