#pragma once
#include <QToolButton>

namespace lodgera {

class Localization;

// The top bar's language button: hidden until the language step has run, then a menu of
// the 17 languages by native name with a check on the current one.
class LanguageMenu : public QToolButton {
  Q_OBJECT
 public:
  LanguageMenu(Localization& localization, QWidget* parent = nullptr);

 private:
  void refresh();
  Localization& localization_;
};

}  // namespace lodgera
