/*
 * Makes the top bar's language button, whose click opens a menu with one checkable action per
 * entry of languages(), labelled by native name and carrying its code. Choosing one starts an
 * asynchronous language change. refresh runs at construction and on each readiness or language
 * change. It shows the button only while localization is ready, retranslates its tooltip and
 * checks the action whose code matches the current one.
 */
#include "screens/shell/language_menu.h"

#include <QMenu>

#include "session/localization.h"
#include "core/translator.h"
#include "screens/widgets/theme.h"

namespace lodgera {

namespace {
// Started and not awaited; the code is taken by value so it outlives the action's handler.
QCoro::Task<> changeLanguage(Localization* localization, std::string code) { co_await localization->setLanguage(code); }
}  // namespace

LanguageMenu::LanguageMenu(Localization& localization, QWidget* parent) : QToolButton(parent), localization_(localization) {
  setObjectName("iconButton");
  setFont(Theme::iconFont(22));
  setText(iconGlyph("translate"));
  setPopupMode(QToolButton::InstantPopup);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(QString("QToolButton { color: %1; } QToolButton::menu-indicator { image: none; }").arg(Theme::text().name()));
  auto* menu = new QMenu(this);
  setMenu(menu);
  for (const auto& language : languages()) {
    QAction* action = menu->addAction(QString::fromUtf8(language.nativeName));
    action->setCheckable(true);
    action->setData(QString::fromUtf8(language.code));
    connect(action, &QAction::triggered, this, [this, code = std::string(language.code)] { changeLanguage(&localization_, code); });
  }
  connect(&localization_, &Localization::readyChanged, this, &LanguageMenu::refresh);
  connect(&localization_, &Localization::languageChanged, this, &LanguageMenu::refresh);
  refresh();
}

void LanguageMenu::refresh() {
  setVisible(localization_.ready());
  QString tip = QString::fromStdString(lodgera::tr("Language"));
  setToolTip(tip);
  setAccessibleName(tip);
  for (QAction* action : menu()->actions())
    action->setChecked(action->data().toString().toStdString() == localization_.code());
}

}  // namespace lodgera
