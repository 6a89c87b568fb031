#include "screens/shell/update_badge.h"

#include "session/localization.h"
#include "session/dialogs.h"
#include "session/update_check.h"
#include "screens/widgets/widgets.h"

namespace lodgera {

UpdateBadge::UpdateBadge(Localization& localization, UpdateChecker& checker, Dialogs& dialogs, QString applicationId,
                         QWidget* parent)
    : QPushButton(parent), checker_(&checker), dialogs_(dialogs), applicationId_(std::move(applicationId)) {
  setObjectName("updateBadge");
  setCursor(Qt::PointingHandCursor);
  // Orange on either theme, so a waiting update catches the eye.
  setIcon(glyphIcon("download", QColor(colourHex)));
  setIconSize(QSize(20, 20));
  setStyleSheet(QString("QPushButton#updateBadge { background: transparent; border: none; border-radius: 16px;"
                        " padding: 6px 12px; color: %1; font-weight: 700; }"
                        "QPushButton#updateBadge:hover { background: %2; }")
                    .arg(colourHex, QColor(0xFF, 0x98, 0x00, 36).name(QColor::HexArgb)));
  hide();
  retranslate();
  connect(&localization, &Localization::languageChanged, this, &UpdateBadge::retranslate);
  connect(this, &QPushButton::clicked, this, &UpdateBadge::offerUpdate);
  // A plain connection rather than a waiting coroutine: a check still out when the program
  // closes then leaves nothing suspended behind.
  connect(checker_, &UpdateChecker::checked, this, [this](const QString& id) {
    if (id == applicationId_) showIfNewer();
  });
  checker_->request(applicationId_);
  showIfNewer();
}

void UpdateBadge::showIfNewer() {
  if (!checker_) return;
  const auto answer = checker_->answer(applicationId_);
  if (!answer || !*answer) return;
  newer_ = **answer;
  show();
}

void UpdateBadge::retranslate() {
  setText(qtr("Update"));
  setToolTip(qtr("Update available"));
}

void UpdateBadge::offerUpdate() {
  if (!newer_ || !checker_) return;
  const QString text = qtr("Version {v} is ready; this computer has {cur}. It is downloaded and installed over this "
                           "one, and your records stay as they are.",
                           {{"v", newer_->toStdString()}, {"cur", checker_->source().currentVersion.toStdString()}});
  if (dialogs_.offer(window(), qtr("Update available"), text, qtr("Later"), qtr("Download update")))
    // The browser downloads the installer; with no browser at all the person is told.
    if (!dialogs_.openLink(checker_->installerAddress(applicationId_, *newer_)))
      SnackBar::show(window(), qtr("No application could open the link. Install a web browser and try again."));
}

}  // namespace lodgera
