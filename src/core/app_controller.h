#pragma once
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <string>
#include <utility>
#include <vector>

#include "core/definition.h"
#include "core/formatting.h"
#include "core/record_database.h"
#include "core/sync_engine.h"
#include "core/writer_queue.h"

namespace lodgera {

class Localization;

// Prints a document (the system dialog lets the user print or save it as PDF).
class DocumentPrinter {
 public:
  virtual ~DocumentPrinter() = default;
  virtual QCoro::Task<> print(PrintDoc doc, Json settings) = 0;
};

// The single application state: owns the definition, the database, the store and the sync
// engine, performs every change of stored data and announces each one with `changed`.
// Lives on the UI thread; asynchronous steps interleave only at their waits.
class AppController : public QObject {
  Q_OBJECT

 public:
  AppController(AppDefinition definition, std::shared_ptr<FileStore> store, const Clock& clock = systemClock(),
                QObject* parent = nullptr);
  ~AppController() override;

  const AppDefinition& definition() const { return definition_; }
  RecordDatabase& database() { return database_; }
  const RecordDatabase& database() const { return database_; }
  const Clock& clock() const { return clock_; }
  WriterQueue& writer() { return writer_; }
  bool loaded() const { return loaded_; }
  bool syncing() const { return syncing_; }
  bool applyingSync() const { return applyingSync_; }
  // Every collection of the definition is empty: the dashboard greets a new user.
  bool isFirstRun() const;

  void setLocalization(Localization* localization) { localization_ = localization; }
  void setSyncEngine(std::unique_ptr<SyncEngine> engine);
  SyncEngine& syncEngine() { return *syncEngine_; }
  void setPrinter(std::shared_ptr<DocumentPrinter> printer) { printer_ = std::move(printer); }
  // Timer lengths; tests shorten them.
  void setSyncIntervals(int debounceMs, int periodicMs);
  bool debounceActive() const { return debounceTimer_.isActive(); }
  bool periodicActive() const { return periodicTimer_.isActive(); }

  // Built afresh each time, so a settings change shows at once.
  MoneyFormat moneyFormat() const { return screenMoneyFormat(database_.settings()); }
  std::string displayValue(const Record& record, const std::string& key) const;
  std::string computedValueText(const CellValue& value, bool money) const;
  std::string recordTitle(const Record* record) const;

  // A record with its defaults and `initial` copied over them; not stored, not numbered.
  Record newRecord(const CollectionDef& collection, const Json& initial = Json::object());
  bool isNew(const Record& record) const;
  // Numbers a new record, checks required fields and the validator (UserError), stores it
  // and persists. A refused save leaves the stored record unchanged.
  QCoro::Task<Record> save(Record record);
  // Refused with UserError while records other than its own children point at it;
  // otherwise removes it with its children and persists.
  QCoro::Task<> deleteRecord(Record record);
  std::vector<std::pair<const CollectionDef*, const Record*>> referencesTo(const Record& record) const;

  // Writes the dirty documents in first-marked order, except that a collection's document
  // goes before those of its child collections; then notifies once. A failed write stops
  // there and propagates; what was not written stays marked for the next persist.
  QCoro::Task<> persist();
  QCoro::Task<> addSampleData();
  QCoro::Task<> saveSettings(Json settings);
  QCoro::Task<> printDocument(PrintDoc doc);

  // Loads everything, the language, then sync; `loaded` turns true after the language.
  // Children a crash left without their parent are removed from the documents on the way.
  QCoro::Task<> startUp();

  QCoro::Task<> syncNow();
  QCoro::Task<> turnSyncOn(SyncSetup setup);
  QCoro::Task<> turnSyncOff();

  // Puts a restored database in place of the current one in one step and writes what it has
  // marked (after a restore: every document) together, so a crash leaves either all of the
  // old data or all of the new. A failed write puts the old database back and propagates.
  // The caller has checked the whole file.
  QCoro::Task<> replaceDatabase(RecordDatabase database);


 Q_SIGNALS:
  void changed();

 private:
  void notify() { Q_EMIT changed(); }
  void restartDebounce();
  QCoro::Task<> persistApplied();
  std::vector<std::string> parentsFirst(std::vector<std::string> entries) const;

  AppDefinition definition_;
  const Clock& clock_;
  WriterQueue writer_;
  RecordDatabase database_;
  Localization* localization_ = nullptr;
  std::unique_ptr<SyncEngine> syncEngine_;
  std::shared_ptr<DocumentPrinter> printer_;
  QTimer debounceTimer_;
  QTimer periodicTimer_;
  bool loaded_ = false;
  bool syncing_ = false;
  bool applyingSync_ = false;
};

}  // namespace lodgera
