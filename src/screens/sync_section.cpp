/*
 * Builds the sync block of the settings page. The block starts with a margin-free vertical layout,
 * is filled once, and is refilled whenever the controller signals a change.
 */
#include "screens/sync_section.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/app_controller.h"
#include "screens/widgets.h"

namespace lodgera {

SyncSection::SyncSection(AppController& controller, QWidget* parent) : QWidget(parent), controller_(controller) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The block is filled here, before connecting, so it has content before the controller's first
  // change.
  rebuild();
  connect(&controller_, &AppController::changed, this, &SyncSection::rebuild);
}

void SyncSection::rebuild() {
  clearLayout(layout());
  auto* heading = new QLabel(qtr("Sync between your devices"), this);
  heading->setObjectName("sectionTitle");
  layout()->addWidget(heading);
}

}  // namespace lodgera
