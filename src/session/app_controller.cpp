#include "session/app_controller.h"

#include <QDebug>
#include <QLocale>
#include <algorithm>
#include <map>
#include <qcoro/qcorosignal.h>
#include <unordered_set>

#include "core/database_io.h"
#include "core/file_store.h"
#include "core/record_name_text.h"
#include "session/localization.h"
#include "core/translator.h"
#include "core/user_error.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace lodgera {

namespace {

// True when a text anywhere in `value`, a member name included, is not valid UTF-8.
bool holdsBrokenText(const Json& value) {
  if (value.is_string()) return !isValidUtf8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      if (!isValidUtf8(it.key()) || holdsBrokenText(it.value())) return true;
  } else if (value.is_array()) {
    for (const Json& element : value)
      if (holdsBrokenText(element)) return true;
  }
  return false;
}

// Runs a task nobody awaits (timer ticks) and keeps its failure from vanishing silently.
QCoro::Task<> runDetached(QCoro::Task<> task) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    qWarning() << "background sync failed:" << e.what();
  }
}

}  // namespace

AppController::AppController(AppDefinition definition, std::shared_ptr<FileStore> store, const Clock& clock,
                             ControllerServices services, QObject* parent)
    : QObject(parent),
      definition_(std::move(definition)),
      clock_(clock),
      writer_(std::move(store)),
      database_(clock),
      localization_(services.localization),
      syncEngine_(services.syncEngine ? std::move(services.syncEngine) : std::make_unique<NullSyncEngine>()),
      printer_(std::move(services.printer)) {
  debounceTimer_.setSingleShot(true);
  debounceTimer_.setInterval(8 * 1000);
  periodicTimer_.setInterval(600 * 1000);
  connect(&debounceTimer_, &QTimer::timeout, this, [this] { runDetached(syncNow()); });
  connect(&periodicTimer_, &QTimer::timeout, this, [this] { runDetached(syncNow()); });
}

AppController::~AppController() { writer_.drain(); }

void AppController::setSyncEngine(std::unique_ptr<SyncEngine> engine) {
  syncEngine_ = engine ? std::move(engine) : std::make_unique<NullSyncEngine>();
}

void AppController::setSyncIntervals(int debounceMs, int periodicMs) {
  debounceTimer_.setInterval(debounceMs);
  periodicTimer_.setInterval(periodicMs);
}

bool AppController::isFirstRun() const {
  for (const auto& c : definition_.collections)
    if (!database_.table(c.key).empty()) return false;
  return true;
}

std::string AppController::displayValue(const Record& record, const std::string& key) const {
  return lodgera::displayValue(definition_, database_, moneyFormat(), record, key);
}

std::string AppController::computedValueText(const CellValue& value, bool money) const {
  return lodgera::computedValueText(value, money, moneyFormat());
}

std::string AppController::recordTitle(const Record* record) const {
  return lodgera::recordTitle(definition_, database_, moneyFormat(), record);
}

Record AppController::newRecord(const CollectionDef& collection, const Json& initial) {
  Record record;
  record.collection = collection.key;
  record.id = database_.newId();
  for (const auto& field : collection.fields) {
    if (field.defaultValue.is_string() && field.defaultValue.get_ref<const std::string&>() == "today") {
      record.set(field.key, dateText(clock_.today()));
    } else if (!field.defaultValue.is_null()) {
      record.set(field.key, field.defaultValue);
    } else if (field.type == FieldType::choice && !field.choices.empty()) {
      record.set(field.key, field.choices.front());
    }
  }
  if (initial.is_object())
    for (auto it = initial.begin(); it != initial.end(); ++it) record.set(it.key(), it.value());
  return record;
}

bool AppController::isNew(const Record& record) const { return !database_.table(record.collection).contains(record.id); }

QCoro::Task<Record> AppController::save(Record record) {
  const CollectionDef& collection = definition_.collection(record.collection);
  // The last guard behind the form: stored broken text would make the collection's document
  // unwritable for good, so such a record is refused before it touches the database.
  if (!isValidUtf8(record.id) || holdsBrokenText(record.fields))
    throw UserError(lodgera::tr("This record holds text that is not valid UTF-8 and cannot be saved."));
  const bool fresh = isNew(record);
  // Folios and receipts carry these numbers, so they must run without gaps: the next number
  // is shown to the checks but taken only once they pass and the record has been written.
  const bool numbering = fresh && collection.numberPrefix && valueText(record.value("number")).empty();
  const std::int64_t lastNumber = database_.counter(collection.key);
  if (numbering) record.set("number", formatRunningNumber(*collection.numberPrefix, lastNumber + 1));
  for (const auto& field : collection.fields) {
    if (!field.required) continue;
    if (isBlankText(valueText(record.value(field.key))))
      throw UserError(lodgera::tr("{field} is required.", {{"field", lodgera::tr(field.label)}}));
  }
  if (collection.validator)
    if (auto message = collection.validator(record, database_)) throw UserError(lodgera::tr(*message));
  std::optional<Record> previous;
  if (const Record* stored = database_.recordById(record.collection, record.id)) previous = *stored;
  if (numbering) database_.setCounter(collection.key, lastNumber + 1);
  database_.upsert(record);
  try {
    co_await persist();
  } catch (...) {
    // What could not be written is taken back, so memory matches the disk, the number stays
    // free and the form can try again. Both documents stay marked and are rewritten later.
    if (previous) database_.upsert(*previous);
    else database_.remove(record);
    if (numbering) database_.setCounter(collection.key, lastNumber);
    throw;
  }
  co_return record;
}

std::vector<std::pair<const CollectionDef*, const Record*>> AppController::referencesTo(const Record& target) const {
  std::vector<std::pair<const CollectionDef*, const Record*>> refs;
  for (const auto& [collection, field] : definition_.fieldsPointingAt(target.collection))
    for (const Record* r : database_.recordsWhere(collection->key, field->key, target.id)) refs.emplace_back(collection, r);
  return refs;
}

std::optional<std::string> AppController::deleteRefusal(const Record& target) const {
  // A record's own children go with it; anything else pointing at it must go or change first.
  std::vector<std::pair<const CollectionDef*, const Record*>> blocking;
  for (const auto& ref : referencesTo(target)) {
    const CollectionDef* owner = ref.first;
    const FieldDef* parent = owner->parentField ? owner->field(*owner->parentField) : nullptr;
    if (!parent || parent->refCollection != target.collection) blocking.push_back(ref);
  }
  if (blocking.empty()) return std::nullopt;
  // The blocking record's kind is named as each language writes it ("Buchung", not "buchung").
  const std::string& what = blocking.front().first->singularLabel;
  const std::string name = recordTitle(blocking.front().second);
  if (blocking.size() == 1)
    return recordNameText("This record is used by 1 other record ({what} {name}). Delete or change it first.", what,
                          {{"name", name}});
  return recordNameText("This record is used by {n} other records ({what} {name}). Delete or change those first.",
                        what, {{"n", static_cast<std::int64_t>(blocking.size())}, {"name", name}});
}

QCoro::Task<> AppController::deleteRecord(Record target) {
  if (auto refusal = deleteRefusal(target)) throw UserError(*refusal);
  auto refs = referencesTo(target);
  std::vector<Record> children;
  children.reserve(refs.size());
  for (const auto& ref : refs) children.push_back(*ref.second);
  const Record* stored = database_.recordById(target.collection, target.id);
  std::optional<Record> removed = stored ? std::optional<Record>(*stored) : std::nullopt;
  // The record's own document is written first (persist keeps parents ahead of children): a
  // crash after it leaves only children without a parent, which the next start removes, never
  // a booking whose payments are gone and which would show its whole amount as due.
  database_.remove(target);
  for (const auto& child : children) database_.remove(child);
  try {
    co_await persist();
  } catch (...) {
    // Not written, not deleted: the record and its children come back, as the disk still has them.
    if (removed) database_.upsert(*removed);
    for (const auto& child : children) database_.upsert(child);
    throw;
  }
}

std::vector<std::string> AppController::parentsFirst(std::vector<std::string> entries) const {
  // How many parent links lie above a document's collection (settings and counters: none).
  auto depth = [this](const std::string& entry) {
    int d = 0;
    const CollectionDef* c = definition_.findCollection(entry);
    while (c && c->parentField && d <= static_cast<int>(definition_.collections.size())) {
      const FieldDef* parent = c->field(*c->parentField);
      if (!parent || !parent->refCollection) break;
      c = definition_.findCollection(*parent->refCollection);
      ++d;
    }
    return d;
  };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const std::string& a, const std::string& b) { return depth(a) < depth(b); });
  return entries;
}

QCoro::Task<> AppController::persist() {
  // A parent's document goes first whatever the order of the changes: after a crash between
  // the documents, a new child waits for nothing and a deleted parent leaves only orphans,
  // which the next start removes.
  std::vector<std::string> entries = parentsFirst(database_.takeDirty());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    try {
      co_await writer_.write(documentNameOf(entries[i]), documentText(database_, entries[i]));
    } catch (...) {
      // Keeping the change in memory is not enough: what was not written stays marked, so
      // the next persist writes it instead of losing it until that document changes again.
      database_.restoreDirty(std::vector<std::string>(entries.begin() + static_cast<std::ptrdiff_t>(i), entries.end()));
      throw;
    }
  }
  if (!entries.empty() && !applyingSync_ && syncEngine_->isOn()) restartDebounce();
  notify();
}

void AppController::restartDebounce() { debounceTimer_.start(); }

QCoro::Task<> AppController::addSampleData() {
  // What was there before, so samples that could not be written can be taken out again: a
  // second press after a failure must not add them twice.
  std::map<std::string, std::unordered_set<std::string>> existing;
  for (const auto& c : definition_.collections)
    for (const auto& r : database_.table(c.key)) existing[c.key].insert(r.id);
  const Json counters = database_.counters();
  if (definition_.seeder) definition_.seeder(database_);
  for (const auto& c : definition_.collections) database_.markDirty(c.key);
  try {
    co_await persist();
  } catch (...) {
    for (const auto& c : definition_.collections) {
      std::vector<Record> added;
      for (const auto& r : database_.table(c.key))
        if (!existing[c.key].count(r.id)) added.push_back(r);
      for (const auto& r : added) database_.remove(r);
    }
    database_.setCounters(counters);
    throw;
  }
}

QCoro::Task<> AppController::apply(std::function<void(RecordDatabase&)> change) {
  change(database_);
  if (!database_.dirty().empty()) co_await persist();
}

QCoro::Task<> AppController::applyInSlices(std::function<QCoro::Task<>(RecordDatabase&)> change) {
  co_await change(database_);
  if (!database_.dirty().empty()) co_await persist();
}

QCoro::Task<> AppController::saveSettings(Json settings) {
  database_.setSettings(std::move(settings));
  co_await persist();
}

QCoro::Task<> AppController::printDocument(PrintDoc doc) {
  if (!printer_) throw std::logic_error("no printer installed");
  co_await printer_->print(std::move(doc), database_.settings());
}

QCoro::Task<> AppController::startUp() {
  auto loadedDatabase = co_await writer_.load(definition_, clock_);
  database_ = std::move(*loadedDatabase);
  co_await syncEngine_->initialise();
  // A crash between the documents of a cascading delete leaves children without a parent:
  // they go now. With sync on, a child whose parent this device has never held is kept: its
  // parent may be on a later page of a pull that a crash cut short, and removing the child
  // would push its deletion to every device.
  const bool syncOn = syncEngine_->isOn();
  const std::size_t orphans =
      removeOrphans(database_, definition_, [&](const std::string& collection, const std::string& id) {
        return !syncOn || syncEngine_->hasSynced(collection + "/" + id);
      });
  if (orphans > 0) {
    // Should writing them fail, they stay marked and the next persist writes them.
    try {
      co_await persist();
    } catch (const std::exception& e) {
      qWarning() << "could not write the documents cleaned at start:" << e.what();
    }
  }
  if (localization_) co_await localization_->startUp(QLocale::system().uiLanguages());
  loaded_ = true;
  notify();
  if (syncEngine_->isOn()) {
    runDetached(syncNow());
    periodicTimer_.start();
  }
}

QCoro::Task<> AppController::syncNow() {
  if (syncing_ || !syncEngine_->isOn()) co_return;
  syncing_ = true;
  notify();
  try {
    SyncRunResult result =
        co_await syncEngine_->run(SyncTarget{database_, definition_, [this] { return persistApplied(); }});
    if (result.applied > 0) co_await persistApplied();
  } catch (...) {
    syncing_ = false;
    applyingSync_ = false;
    notify();
    throw;
  }
  syncing_ = false;
  applyingSync_ = false;
  notify();
}

// Changes a sync run brought in are written without scheduling another run.
QCoro::Task<> AppController::persistApplied() {
  applyingSync_ = true;
  co_await persist();
  applyingSync_ = false;
}

QCoro::Task<> AppController::turnSyncOn(SyncSetup setup) {
  co_await syncEngine_->turnOn(std::move(setup));
  periodicTimer_.stop();
  periodicTimer_.start();
  // A run that began before the new setup (a new password set mid-run) stops without using it;
  // the first run of the new setup must follow it, not be skipped as "already running".
  while (syncing_) co_await qCoro(this, &AppController::changed);
  co_await syncNow();
}

QCoro::Task<> AppController::turnSyncOff() {
  debounceTimer_.stop();
  periodicTimer_.stop();
  co_await syncEngine_->turnOff();
  notify();
}

QCoro::Task<> AppController::replaceDatabase(RecordDatabase database) {
  // Freeing tens of thousands of records takes a noticeable moment: the old database goes
  // away on a worker thread (nothing else refers to it once it has been swapped out).
  auto old = std::make_shared<RecordDatabase>(std::exchange(database_, std::move(database)));
  std::vector<std::string> entries = database_.takeDirty();
  std::vector<std::pair<std::string, std::string>> documents;
  documents.reserve(entries.size());
  for (const auto& entry : entries) documents.emplace_back(documentNameOf(entry), documentText(database_, entry));
  try {
    co_await writer_.writeTogether(std::move(documents));
  } catch (...) {
    // Nothing of the new data reached the disk: memory goes back to what the disk holds.
    database_ = std::move(*old);
    throw;
  }
  QThreadPool::globalInstance()->start(std::function<void()>([old = std::move(old)]() mutable { old.reset(); }));
  if (!entries.empty() && !applyingSync_ && syncEngine_->isOn()) restartDebounce();
  notify();
}

}  // namespace lodgera
