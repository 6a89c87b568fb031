#pragma once
#include <QStackedWidget>

class QLabel;
class QVBoxLayout;

namespace lodgera {

class AppController;

// The first page: a busy indicator until the data is loaded, then each collection with
// its record count. Rebuilds on every change the controller announces.
class HomePlaceholder : public QStackedWidget {
  Q_OBJECT

 public:
  explicit HomePlaceholder(AppController& controller, QWidget* parent = nullptr);

  // The text of the loaded page's rows, top to bottom (tests read it).
  QStringList rowTexts() const;

 private:
  void rebuild();

  AppController& controller_;
  QWidget* loadingPage_;
  QWidget* listPage_;
  QVBoxLayout* rows_;
};

}  // namespace lodgera
