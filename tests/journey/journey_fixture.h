#pragma once
// The whole window over a fresh data folder, with the real record forms and date picker, the
// real document printer (its print dialog "prints to a file"), and helpers to find what a
// person sees: buttons by their text, the navigation, the page on top.
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <memory>

#include "platform/qt_document_printer.h"
#include "screens/form/record_form.h"
#include "screens/widgets/widgets.h"
#include "support/person.h"
#include "support/shell_fixture.h"

namespace lodgera::testing {

// The print dialog answered with "Print to file" at `path`: the rendered PDF goes through the
// same writer the real dialog uses, so a folder that cannot be written fails the same way.
class PrintToFile final : public PrintDialog {
 public:
  QString path;
  QStringList jobs;
  QCoro::Task<bool> print(QString jobName, QByteArray pdf, std::function<void(QPagedPaintDevice&)>) override {
    jobs << jobName;
    writePdfFile(path, pdf);
    co_return true;
  }
};

class JourneyFixture : public ShellFixture {
 protected:
  bool realForms() const override { return true; }
  std::shared_ptr<DocumentPrinter> printer() override {
    printDialog_ = std::make_shared<PrintToFile>();
    printDialog_->path = dir_.filePath("folio.pdf");
    return std::make_shared<QtDocumentPrinter>(std::filesystem::path(LODGERA_SOURCE_DIR) / "assets" / "fonts",
                                               printDialog_);
  }
  void SetUp() override {
    ShellFixture::SetUp();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    pause();
  }

  // A visible button showing `text` (push or tool button) anywhere in the window or a dialog.
  static QAbstractButton* button(const QString& text, QWidget* root = nullptr) {
    QList<QAbstractButton*> all;
    if (root) all = root->findChildren<QAbstractButton*>();
    else
      for (QWidget* top : QApplication::topLevelWidgets()) all += top->findChildren<QAbstractButton*>();
    for (auto* b : all)
      if (b->text() == text && b->isVisible()) return b;
    return nullptr;
  }
  // A visible icon-only button by its tooltip ("More", "Close").
  static QToolButton* iconButton(const QString& tip, QWidget* root) {
    for (auto* b : root->findChildren<QToolButton*>())
      if (b->toolTip() == tip && b->isVisible()) return b;
    return nullptr;
  }
  // The filled action button of a record page (not the "Add charge" of its charges section).
  QPushButton* action(const QString& text) {
    for (auto* b : shell_->topPage()->findChildren<QPushButton*>())
      if (b->text() == text && b->isVisible() && b->objectName() == "filled") return b;
    return nullptr;
  }
  void goTo(const QString& destination) {
    for (auto* b : window_.findChildren<QToolButton*>("navButton"))
      if (b->text().trimmed() == destination && b->isVisible()) {
        click(b);
        settle();
        return;
      }
    ADD_FAILURE() << "no navigation entry " << destination.toStdString();
  }
  QString snack() const {
    SnackBar* bar = SnackBar::current(const_cast<QMainWindow*>(&window_));
    return bar ? bar->text() : QString();
  }
  // Takes the message bar away, as its four seconds would, so the next message is a new one.
  void clearSnack() {
    if (SnackBar* bar = SnackBar::current(&window_)) bar->hide();
  }
  // Waits until the snack bar says `expected` and gives back what it says by then (an
  // earlier message may still be showing: clearSnack() first when the same text may repeat).
  QString waitForSnack(const QString& expected, int ms = 5000) {
    (void)QTest::qWaitFor([&] { return snack() == expected; }, ms);
    return snack();
  }
  const Record* bookingNumbered(const std::string& number) const {
    for (const auto& r : controller_->database().table("bookings"))
      if (readText(r, "number") == number) return &r;
    return nullptr;
  }

  std::shared_ptr<PrintToFile> printDialog_;
};

// The record form the next step happens in.
inline std::function<bool(QWidget*)> isForm() { return isA<RecordForm>(); }

}  // namespace lodgera::testing
