#pragma once
#include <QWidget>

namespace lodgera {

class AppController;

// The sync block at the bottom of the settings page: what sync does, whether it is on and how
// the last run went, and its actions. Holds no state of its own: it is rebuilt from the
// controller on every change notification.
class SyncSection : public QWidget {
  Q_OBJECT
 public:
  SyncSection(AppController& controller, QWidget* parent = nullptr);

 private:
  void rebuild();

  AppController& controller_;
};

}  // namespace lodgera
