#pragma once
#include <QPointer>
#include <vector>

class QAction;
class QShortcut;
class QWidget;

namespace lodgera {

// While a page covers its window it alone takes the keys, the clicks and the focus, as a modal
// window would: the window's other widgets are disabled (so no click, Tab or shortcut of theirs
// reaches them) and the window's own actions and shortcuts are switched off. Ending gives back
// exactly what was enabled before and the focus of before. Pages nest: one opened over another
// ends first, and the one under it is then given back as it was.
class PageModality {
 public:
  // `page` is a child of the window it covers; it stays enabled.
  explicit PageModality(QWidget* page);
  ~PageModality();
  PageModality(const PageModality&) = delete;
  PageModality& operator=(const PageModality&) = delete;

 private:
  QPointer<QWidget> window_;
  QPointer<QWidget> focus_;
  std::vector<QPointer<QWidget>> widgets_;
  std::vector<QPointer<QAction>> actions_;
  std::vector<QPointer<QShortcut>> shortcuts_;
};

}  // namespace lodgera
