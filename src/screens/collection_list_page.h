#pragma once
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QStackedWidget;

namespace lodgera {

class AppController;
class EmptyState;
class RecordListView;

// A collection's records with a search field, a choice filter, "New {what}" and "More".
class CollectionListPage : public QWidget {
  Q_OBJECT

 public:
  CollectionListPage(AppController& controller, std::string collection, QWidget* parent = nullptr);

  const std::string& collectionKey() const { return collection_; }
  QLineEdit* searchField() const { return search_; }
  QComboBox* filterBox() const { return filter_; }
  RecordListView* listView() const { return list_; }
  // Ids shown, top to bottom; the empty state's title when nothing is shown.
  std::vector<std::string> shownIds() const;
  QString emptyTitle() const;

  // The records shown for a search text and filter value, in list order.
  std::vector<std::string> matching(const QString& search, const std::string& filter) const;

 private:
  void refresh();
  void startNew();
  void ensureSearchIndex() const;

  AppController& controller_;
  std::string collection_;
  QLineEdit* search_;
  QComboBox* filter_ = nullptr;
  QStackedWidget* body_;
  RecordListView* list_;
  EmptyState* empty_ = nullptr;
  std::string filterField_;
  // Lower-cased title and display values per record, built on the first search after a change.
  mutable std::vector<std::string> indexIds_;
  mutable QStringList indexTexts_;
  mutable bool indexValid_ = false;
};

}  // namespace lodgera
