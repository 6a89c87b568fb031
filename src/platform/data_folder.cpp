/*
 * Asks Qt for the per-user generic data location and returns it as a path, refusing an empty
 * answer.
 */
#include "platform/data_folder.h"

#include <QStandardPaths>
#include <stdexcept>

namespace lodgera {

std::filesystem::path applicationDataFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) throw std::runtime_error("no application data folder");
  return std::filesystem::path(base.toStdString());
}

}  // namespace lodgera
