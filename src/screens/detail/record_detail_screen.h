#pragma once
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <string>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace lodgera {

class AppController;
class Dialogs;
class Session;
struct RecordAction;
struct DocumentDef;
struct ReferringList;

// The full page of one record: status, fields, derived values, actions, documents, the chat
// reminder, the linked records and the records that refer to it. Looks the record up afresh on
// every change.
class RecordDetailScreen : public QWidget {
  Q_OBJECT

 public:
  RecordDetailScreen(Session& session, std::string collection, std::string id, QWidget* parent = nullptr);

  const std::string& collectionKey() const { return collection_; }
  const std::string& recordId() const { return id_; }
  bool showsDeleted() const { return deleted_; }
  // The link the reminder button opens, or empty when there is no reminder.
  QString reminderLink() const;
  // The click-to-chat address the reminder link starts with.
  static QString chatAddress();

  QCoro::Task<> runAction(std::size_t index);
  QCoro::Task<> printDocument(std::size_t index);
  // Refused at once, with no question, while other records still use this one.
  QCoro::Task<> deleteRecord();
  // Opens the chat with the reminder; asks for the business name first when it is missing.
  void sendReminder();
  void editRecord();
  void addLinked(const std::string& childCollection);

 public Q_SLOTS:
  void retranslate() { rebuild(); }

 private:
  void rebuild();
  void addReferringList(const ReferringList& list);
  // The business name the reminder and the documents carry has not been entered yet.
  bool businessNameMissing() const;

  AppController& controller_;
  Dialogs& dialogs_;
  std::string collection_;
  std::string id_;
  bool deleted_ = false;
  QLabel* title_;
  QWidget* topButtons_;
  QWidget* content_;
  QVBoxLayout* column_;
};

}  // namespace lodgera
