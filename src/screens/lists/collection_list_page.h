#pragma once
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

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

// A collection's records with a search field, a choice filter, "New {what}" and "More".
class CollectionListPage : public QWidget {
  Q_OBJECT

 public:
  CollectionListPage(Session& session, std::string collection, QWidget* parent = nullptr);

  const std::string& collectionKey() const { return collection_; }
  QLineEdit* searchField() const { return search_; }
  QComboBox* filterBox() const { return filter_; }
  RecordListView* listView() const { return list_; }
  QMenu* moreMenu() const { return moreMenu_; }
  // True while an import reads its file and adds its records.
  bool importing() const { return importing_; }
  // Ids shown, top to bottom; the empty state's title when nothing is shown.
  std::vector<std::string> shownIds() const;
  QString emptyTitle() const;

  // The records shown for a search text and filter value, in list order.
  std::vector<std::string> matching(const QString& search, const std::string& filter) const;

  // The "More" menu's entries: pick a file and add its rows as records, with the outcome in
  // the snack bar; offer the records as a CSV file.
  QCoro::Task<> importRecords();
  QCoro::Task<> exportRecords();

 private:
  void refresh();
  void startNew();
  void ensureSearchIndex() const;
  void setImporting(bool importing);

  AppController& controller_;
  Dialogs& dialogs_;
  std::string collection_;
  QLineEdit* search_;
  QComboBox* filter_ = nullptr;
  QStackedWidget* body_;
  RecordListView* list_;
  EmptyState* empty_ = nullptr;
  QToolButton* more_;
  QMenu* moreMenu_;
  QWidget* busy_;
  bool importing_ = false;
  std::string filterField_;
  // Lower-cased title and display values per record, built on the first search after a change.
  mutable std::vector<std::string> indexIds_;
  mutable QStringList indexTexts_;
  mutable bool indexValid_ = false;
};

}  // namespace lodgera
