#include "session/session.h"

#include <stdexcept>

#include "session/app_controller.h"
#include "session/backup_service.h"
#include "session/dialogs.h"
#include "session/document_printer.h"
#include "session/localization.h"
#include "session/secure_store.h"
#include "session/sync_engine.h"

namespace lodgera {

namespace {

template <class T>
T take(T value, const char* what) {
  if (!value) throw std::invalid_argument(std::string("a session needs ") + what);
  return value;
}

}  // namespace

// The secure store and the localization are built before the controller that uses them and go
// after it (see the destructor); the backup service is the controller's child.
Session::Session(SessionParts parts, QObject* parent)
    : QObject(parent),
      secureStore_(parts.secureStore ? std::move(parts.secureStore) : std::make_shared<MemorySecureStore>()),
      dialogs_(take(std::move(parts.dialogs), "dialogs")),
      localization_(new Localization(*secureStore_, parts.assets, this)),
      controller_(new AppController(std::move(parts.definition), take(std::move(parts.store), "a store"), *parts.clock,
                                    ControllerServices{localization_, std::move(parts.printer), std::move(parts.syncEngine)},
                                    this)),
      backup_(new BackupService(*controller_, std::move(parts.files))),
      updates_(new UpdateChecker(std::move(parts.updates), this)) {}

Session::~Session() {
  // The controller finishes its writes while the services it uses are still here.
  delete controller_;
}

QCoro::Task<> Session::startUp() { co_await controller_->startUp(); }

}  // namespace lodgera
