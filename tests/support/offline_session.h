#pragma once
// The parts of a session for a tool that draws the real window over a data folder of its own:
// the hotel, the real dialogs and an update check that never goes online.
#include <QString>
#include <filesystem>
#include <memory>

#include "core/file_store.h"
#include "hotel/hotel_definition.h"
#include "screens/widgets/system_dialogs.h"
#include "session/session.h"

namespace lodgera::testing {

inline SessionParts offlineSessionParts(std::shared_ptr<FileStore> store, std::filesystem::path assets) {
  SessionParts parts;
  parts.definition = buildHotelDefinition();
  parts.store = std::move(store);
  parts.assets = std::move(assets);
  parts.dialogs = std::make_unique<SystemDialogs>();
  // No installer: nothing is asked of the download service.
  parts.updates = UpdateSource{QString(), QString(), QStringLiteral("1.0.0")};
  return parts;
}

}  // namespace lodgera::testing
