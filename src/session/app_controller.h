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
#include "session/document_printer.h"
#include "session/sync_engine.h"
#include "session/writer_queue.h"

namespace lodgera {

class Localization;

// What the controller works with besides its data, handed over when it is built.
struct ControllerServices {
  // The interface language loads at start-up when there is one.
  Localization* localization = nullptr;
  // printDocument throws without one.
  std::shared_ptr<DocumentPrinter> printer;
  // A NullSyncEngine (sync unavailable) when not given.
  std::unique_ptr<SyncEngine> syncEngine;
};

// The single application state: owns the definition, the database, the store and the sync
// engine, and is the only writer of stored data: every change goes through save, deleteRecord,
// apply or one of the named operations below, which write what changed and then announce it
// once with `changed`. Others read the database and never change it themselves.
// Lives on the UI thread; asynchronous steps interleave only at their waits.
class AppController : public QObject {
  Q_OBJECT

 public:
  AppController(AppDefinition definition, std::shared_ptr<FileStore> store, const Clock& clock = systemClock(),
                ControllerServices services = {}, QObject* parent = nullptr);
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

  // Hands over a new engine (nothing: sync unavailable); the controller owns it like its data.
  void setSyncEngine(std::unique_ptr<SyncEngine> engine);
  SyncEngine& syncEngine() { return *syncEngine_; }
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
  // Why deleteRecord would refuse `record` now (in the current language), or nothing when it
  // may go, so a screen can say so before asking to confirm.
  std::optional<std::string> deleteRefusal(const Record& record) const;
  std::vector<std::pair<const CollectionDef*, const Record*>> referencesTo(const Record& record) const;

  // Writes the dirty documents in first-marked order, except that a collection's document
  // goes before those of its child collections; then notifies once. A failed write stops
  // there and propagates; what was not written stays marked for the next persist.
  QCoro::Task<> persist();
  // Runs `change` on the database (a record action, an import's rows), then persists when it
  // marked anything: what it marked is written and the screens hear of it once. A change that
  // throws writes nothing and the failure propagates; what it did in memory stays marked for
  // the next persist.
  QCoro::Task<> apply(std::function<void(RecordDatabase&)> change);
  // The same for a change that takes turns with the event loop (a long import in slices).
  QCoro::Task<> applyInSlices(std::function<QCoro::Task<>(RecordDatabase&)> change);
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
