#include "screens/widgets/page_modality.h"

#include <QAction>
#include <QShortcut>
#include <QWidget>

namespace lodgera {

PageModality::PageModality(QWidget* page) : window_(page->window()) {
  if (window_ == page) return;
  focus_ = window_->focusWidget();
  for (QObject* child : window_->children()) {
    if (auto* widget = qobject_cast<QWidget*>(child)) {
      // Dialogs of their own keep their own modality; what was disabled already stays so.
      if (widget == page || widget->isWindow() || !widget->isEnabled()) continue;
      widget->setEnabled(false);
      widgets_.emplace_back(widget);
    } else if (auto* shortcut = qobject_cast<QShortcut*>(child); shortcut && shortcut->isEnabled()) {
      shortcut->setEnabled(false);
      shortcuts_.emplace_back(shortcut);
    }
  }
  // Actions added to the window itself answer their shortcuts wherever the focus is.
  for (QAction* action : window_->actions()) {
    if (!action->isEnabled()) continue;
    action->setEnabled(false);
    actions_.emplace_back(action);
  }
}

PageModality::~PageModality() {
  for (auto& shortcut : shortcuts_)
    if (shortcut) shortcut->setEnabled(true);
  for (auto& action : actions_)
    if (action) action->setEnabled(true);
  for (auto& widget : widgets_)
    if (widget) widget->setEnabled(true);
  // The focus goes back where it was, unless that widget went away or can no longer take it
  // (a screen rebuilt under the page); then the window finds the next one itself.
  if (focus_ && focus_->isVisible() && focus_->isEnabled()) focus_->setFocus(Qt::OtherFocusReason);
}

}  // namespace lodgera
