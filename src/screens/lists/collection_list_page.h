#pragma once
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/record_database.h"

class QComboBox;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace lodgera {

class AppController;
class Dialogs;
class Session;
class EmptyState;
class RecordListView;
class RowFormatter;

// A collection's records with a search field, a choice filter, "New {what}" and "More".
class CollectionListPage : public QWidget {
  Q_OBJECT

 public:
  CollectionListPage(Session& session, std::string collection, QWidget* parent = nullptr);
  ~CollectionListPage() override;

  const std::string& collectionKey() const { return collection_; }
  QLineEdit* searchField() const { return search_; }
  QComboBox* filterBox() const { return filter_; }
  // The definition's filter drop-down ("Status") and the order choice; null when not offered.
  QComboBox* listFilterBox() const { return listFilter_; }
  QComboBox* sortBox() const { return sort_; }
  RecordListView* listView() const { return list_; }
  QMenu* moreMenu() const { return moreMenu_; }
  // True while an import reads its file and adds its records.
  bool importing() const { return importing_; }
  // Ids shown, top to bottom; the empty state's title when nothing is shown.
  std::vector<std::string> shownIds() const;
  QString emptyTitle() const;

  // The records shown for a search text and choice filter value, with the filter and order
  // chosen in their drop-downs, in list order.
  std::vector<std::string> matching(const QString& search, const std::string& filter) const;

  // The "More" menu's entries: pick a file and add its rows as records, with the outcome in
  // the snack bar; offer the records as a CSV file.
  QCoro::Task<> importRecords();
  QCoro::Task<> exportRecords();

 private:
  void refresh();
  void startNew();
  struct Rows;
  const Rows& rows() const;
  bool updateRows(Rows& rows, const RecordDatabase::ChangeSet& changes) const;
  std::string searchTextOf(const RowFormatter& formatter, const Record& record) const;
  void ensureSearchTexts(const Rows& rows) const;
  const std::vector<std::uint32_t>& order(const Rows& rows, int sortIndex) const;
  void setImporting(bool importing);

  AppController& controller_;
  Dialogs& dialogs_;
  std::string collection_;
  QLineEdit* search_;
  QComboBox* filter_ = nullptr;
  QComboBox* listFilter_ = nullptr;
  QComboBox* sort_ = nullptr;
  QStackedWidget* body_;
  RecordListView* list_;
  EmptyState* empty_ = nullptr;
  QToolButton* more_;
  QMenu* moreMenu_;
  QWidget* busy_;
  bool importing_ = false;
  std::string filterField_;
  mutable std::unique_ptr<Rows> rows_;
};

}  // namespace lodgera
