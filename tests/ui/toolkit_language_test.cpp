// The toolkit's own dialogs follow the language chosen in the program: the file dialog and the
// print dialog show their buttons in Arabic and in Japanese once the person picks that language
// from the top bar's menu.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QPrintDialog>
#include <QTimer>
#include <functional>

#include "platform/qt_document_printer.h"
#include "screens/shell/language_menu.h"
#include "screens/widgets/system_dialogs.h"
#include "support/offscreen.h"
#include "support/shell_fixture.h"

namespace lodgera {
namespace {

using testing::runSync;
using testing::settle;

// Waits (inside the dialog's own event loop) for a visible dialog of type T, hands it to `look`,
// then closes it without an answer.
template <class T>
void whenShown(std::function<void(T*)> look) {
  // The timer has no parent and frees itself with deleteLater once it finds the dialog or gives
  // up.
  auto* poll = new QTimer;
  poll->setInterval(20);
  // Tick count shared by every copy of the lambda; with the 20 ms interval it limits how long the
  // poll waits.
  auto started = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, look, started] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<T*>(top);
      if (!dialog || !dialog->isVisible()) continue;
      poll->stop();
      poll->deleteLater();
      look(dialog);
      // Rejecting ends the dialog's modal loop, so the call that opened it returns as if the
      // person had cancelled.
      dialog->reject();
      return;
    }
    if (++*started > 250) {  // five seconds: the dialog never came
      poll->stop();
      poll->deleteLater();
    }
  });
  poll->start();
}

// Only visible buttons with a label count, so hidden buttons and buttons with only an icon cannot
// fail the script check.
QStringList buttonTexts(QWidget* dialog) {
  QStringList texts;
  for (auto* button : dialog->findChildren<QAbstractButton*>())
    if (button->isVisible() && !button->text().isEmpty()) texts << button->text();
  return texts;
}

// True when any code point of the text lies in the closed range, so one matching character is
// enough; an empty text gives false.
bool inRange(const QString& text, char32_t first, char32_t last) {
  for (char32_t c : text.toUcs4())
    if (c >= first && c <= last) return true;
  return false;
}

struct Case {
  const char* code;
  const char* nativeName;
  // The script the buttons must be written in.
  std::function<bool(const QString&)> written;
};

class ToolkitLanguageTest : public testing::ShellFixture {
 protected:
  // ASSERT_NE returns early from this void helper; every action whose label equals the native name
  // is triggered, then settle lets the change reach the widgets.
  void choose(const char* nativeName) {
    auto* menu = shell_->home()->findChild<LanguageMenu*>();
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->menu()->actions())
      if (action->text() == QString::fromUtf8(nativeName)) action->trigger();
    settle();
  }
};

TEST_F(ToolkitLanguageTest, FileAndPrintDialogButtonsAreInTheChosenLanguage) {
  // Each case pairs a language code with its menu label and a Unicode block check: the Arabic
  // block for ar, kana or CJK unified ideographs for ja.
  const Case cases[] = {
      {"ar", "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9",
       [](const QString& t) { return inRange(t, 0x0600, 0x06FF); }},
      {"ja", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
       [](const QString& t) { return inRange(t, 0x3040, 0x30FF) || inRange(t, 0x4E00, 0x9FFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    choose(c.nativeName);
    ASSERT_EQ(localization_->code(), c.code);
    ASSERT_TRUE(localization_->toolkitTranslated()) << "the toolkit's catalogue is not installed";

    // The poll is armed before the save starts because the dialog runs its own event loop, and
    // only the timer can reach the dialog there.
    SystemDialogs dialogs;
    QStringList saveButtons;
    Qt::LayoutDirection pathDirection = Qt::LayoutDirectionAuto;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
      saveButtons = buttonTexts(dialog);
      for (const char* name : {"lookInCombo", "fileNameEdit", "fileTypeCombo"}) {
        auto* field = dialog->findChild<QWidget*>(QString::fromLatin1(name));
        // A field that is missing or not laid out left to right sets RightToLeft, and that value
        // then sticks. For example, LTR, LTR, missing ends as RightToLeft.
        if (!field || field->layoutDirection() != Qt::LeftToRight) pathDirection = Qt::RightToLeft;
        else if (pathDirection == Qt::LayoutDirectionAuto) pathDirection = Qt::LeftToRight;
      }
    });
    EXPECT_FALSE(runSync(dialogs.saveFileAs(&window_, "guests.csv", "Name\n", {"csv"})));
    // Fewer than two labels means the poll never saw the dialog, which must not count as a pass.
    ASSERT_GE(saveButtons.size(), 2) << "no file dialog was seen";
    for (const QString& text : saveButtons) EXPECT_TRUE(c.written(text)) << text.toStdString();
    EXPECT_EQ(pathDirection, Qt::LeftToRight) << "a path reads left to right in every language";

    QStringList printButtons;
    whenShown<QPrintDialog>([&](QPrintDialog* dialog) {
      // Only button boxes are read here, and without the visibility filter that buttonTexts
      // applies.
      for (auto* box : dialog->findChildren<QDialogButtonBox*>())
        for (auto* button : box->buttons()) printButtons << button->text();
    });
    SystemPrintDialog printDialog;
    EXPECT_FALSE(runSync(printDialog.print("folio", "%PDF-1.4\n%%EOF\n", [](QPagedPaintDevice&) {})));
    ASSERT_GE(printButtons.size(), 2) << "no print dialog was seen";
    for (const QString& text : printButtons) EXPECT_TRUE(c.written(text)) << text.toStdString();
  }
}

}  // namespace
}  // namespace lodgera
