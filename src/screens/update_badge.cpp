/*
 * Provides a top-bar button that stays hidden until the update checker reports a newer version for
 * applicationId_. Clicking it offers the update and opens the installer's address. The constructor
 * styles and hides the button, starts showWhenFound without awaiting it, and retranslates on each
 * language change. offerUpdate depends on newer_, which only showWhenFound sets.
 */
#include "screens/update_badge.h"

#include "core/localization.h"
#include "screens/dialogs.h"
#include "screens/update_check.h"
#include "screens/widgets.h"

namespace lodgera {

UpdateBadge::UpdateBadge(Localization& localization, QString applicationId, QWidget* parent)
    : QPushButton(parent), checker_(&updateChecker()), applicationId_(std::move(applicationId)) {
  setObjectName("updateBadge");
  setCursor(Qt::PointingHandCursor);
  // Orange on either theme, so a waiting update catches the eye.
  setIcon(glyphIcon("download", QColor(colourHex)));
  setIconSize(QSize(20, 20));
  setStyleSheet(QString("QPushButton#updateBadge { background: transparent; border: none; border-radius: 16px;"
                        " padding: 6px 12px; color: %1; font-weight: 700; }"
                        "QPushButton#updateBadge:hover { background: %2; }")
                    .arg(colourHex, QColor(0xFF, 0x98, 0x00, 36).name(QColor::HexArgb)));
  // The button stays hidden until showWhenFound gets a newer version; an empty answer leaves it
  // hidden for good.
  hide();
  retranslate();
  connect(&localization, &Localization::languageChanged, this, &UpdateBadge::retranslate);
  connect(this, &QPushButton::clicked, this, &UpdateBadge::offerUpdate);
  // The task gets a QPointer instead of this, so a badge destroyed before the check ends is
  // noticed rather than used.
  showWhenFound(this, checker_, applicationId_);
}

QCoro::Task<> UpdateBadge::showWhenFound(QPointer<UpdateBadge> badge, UpdateChecker* checker, QString applicationId) {
  std::optional<QString> newer = co_await checker->check(applicationId);
  // The top bar may have gone while the service was asked.
  if (!badge || !newer) co_return;
  badge->newer_ = std::move(newer);
  badge->show();
}

void UpdateBadge::retranslate() {
  setText(qtr("Update"));
  setToolTip(qtr("Update available"));
}

void UpdateBadge::offerUpdate() {
  // A click does nothing until a newer version is known, or when there is no checker.
  if (!newer_ || !checker_) return;
  const QString text = qtr("Version {v} is ready; this computer has {cur}. It is downloaded and installed over this "
                           "one, and your records stay as they are.",
                           {{"v", newer_->toStdString()}, {"cur", checker_->source().currentVersion.toStdString()}});
  if (dialogs().offer(window(), qtr("Update available"), text, qtr("Later"), qtr("Download update")))
    // The browser downloads the installer; with no browser at all the person is told.
    if (!dialogs().openLink(checker_->installerAddress(applicationId_)))
      SnackBar::show(window(), qtr("No application could open the link. Install a web browser and try again."));
}

}  // namespace lodgera
