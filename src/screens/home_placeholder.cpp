/*
 * Shows a busy indicator until the controller reports its data loaded, then a page headed by the
 * definition's name with one row per collection giving its record count. Both pages sit in one
 * stack, and each change the controller announces rebuilds the list page from scratch and shows
 * it.
 */
#include "screens/home_placeholder.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "core/app_controller.h"
#include "core/translator.h"

namespace lodgera {

HomePlaceholder::HomePlaceholder(AppController& controller, QWidget* parent)
    : QStackedWidget(parent), controller_(controller) {
  loadingPage_ = new QWidget(this);
  auto* loadingLayout = new QVBoxLayout(loadingPage_);
  auto* busy = new QProgressBar(loadingPage_);
  busy->setRange(0, 0);  // an indicator that moves without a known end
  busy->setTextVisible(false);
  busy->setFixedWidth(240);
  loadingLayout->addStretch();
  loadingLayout->addWidget(busy, 0, Qt::AlignHCenter);
  loadingLayout->addStretch();
  addWidget(loadingPage_);

  listPage_ = new QWidget(this);
  rows_ = new QVBoxLayout(listPage_);
  rows_->setContentsMargins(32, 32, 32, 32);
  addWidget(listPage_);

  // Connected before the first rebuild; that call picks the starting page at once.
  connect(&controller_, &AppController::changed, this, &HomePlaceholder::rebuild);
  rebuild();
}

void HomePlaceholder::rebuild() {
  if (!controller_.loaded()) {
    setCurrentWidget(loadingPage_);
    return;
  }
  // Removes the previous heading, rows and trailing stretch (whose widget() is null, so deleting
  // it does nothing); without this each change would append another full set.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto* heading = new QLabel(QString::fromStdString(controller_.definition().name), listPage_);
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 1.6);
  font.setBold(true);
  heading->setFont(font);
  rows_->addWidget(heading);
  for (const auto& collection : controller_.definition().collections) {
    auto count = static_cast<std::int64_t>(controller_.database().table(collection.key).size());
    // For example, a collection whose translated plural label is "Guests" and which holds 3
    // records gives "Guests: 3".
    auto text = lodgera::tr(collection.pluralLabel) + ": " + std::to_string(count);
    auto* row = new QLabel(QString::fromStdString(text), listPage_);
    row->setObjectName("collectionRow");
    rows_->addWidget(row);
  }
  rows_->addStretch();
  setCurrentWidget(listPage_);
}

QStringList HomePlaceholder::rowTexts() const {
  QStringList out;
  // Only the rows carry this object name, so the heading is left out.
  for (auto* label : listPage_->findChildren<QLabel*>("collectionRow")) out << label->text();
  return out;
}

}  // namespace lodgera
