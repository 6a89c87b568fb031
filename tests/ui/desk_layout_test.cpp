// What the front desk reads: record-name titles as each language writes them, file dialogs that
// open where the person keeps files, pages that stay readable on a wide screen, report tables
// whose headings stand over their values, and the settings actions that say they worked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "session/backup_service.h"
#include "screens/detail/record_detail_screen.h"
#include "screens/lists/collection_list_page.h"
#include "screens/reports/reports_page.h"
#include "screens/widgets/system_dialogs.h"
#include "screens/widgets/widgets.h"
#include "screens/widgets/theme.h"
#include "support/offscreen.h"
#include "support/person.h"
#include "support/shell_fixture.h"

using namespace lodgera;
using lodgera::testing::runSync;
using lodgera::testing::settle;

namespace {

class DeskLayoutTest : public lodgera::testing::ShellFixture {
 protected:
  bool realForms() const override { return true; }
  // Runs the shell fixture's teardown first, then calls installTranslations with null as the last
  // step of each test here, since the language test switches languages through the session.
  void TearDown() override {
    ShellFixture::TearDown();
    installTranslations(nullptr);
  }
  HomeScreen& home() { return *shell_->home(); }
  // The navigation entry a person clicks, by its text.
  void go(const QString& label) {
    // Only a visible entry with exactly this text counts, and the first match is clicked. When
    // none matches, ADD_FAILURE records a failure but lets the test go on, so callers still check
    // that the page they expect is current.
    for (auto* b : shell_->findChildren<QToolButton*>("navButton"))
      if (b->text() == label && b->isVisible()) {
        lodgera::testing::click(b);
        settle();
        return;
      }
    ADD_FAILURE() << "no navigation entry " << label.toStdString();
  }
  // Returns the first visible push button under root whose text equals text exactly, or nullptr
  // when there is none.
  QPushButton* button(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
      if (b->text() == text && b->isVisible()) return b;
    return nullptr;
  }
  QString snackText() {
    // Empty when no snack bar is current for the window, so a wait for a message keeps polling
    // instead of failing.
    auto* bar = SnackBar::current(&window_);
    return bar ? bar->text() : QString();
  }
};

// The first and last columns of `rect` in `image` holding a pixel that differs from the
// background (the pixel just inside the rect's top-left corner): where the text's ink lies.
std::pair<int, int> inkSpan(const QImage& image, QRect rect) {
  // The pixel one step inside the top-left corner is taken as the background, so the rect must
  // start on plain background and not on text.
  const QColor background = image.pixelColor(rect.left() + 1, rect.top() + 1);
  int first = -1, last = -1;
  // Columns run left to right, and two rows are skipped at the top and the bottom edge. A pixel is
  // ink when its summed channel gap exceeds 150. For example, dark text (60,60,60) on white gives
  // 585 and counts, while a faint (220,220,220) edge gives 105 and does not. The break moves on to
  // the next column once one ink pixel is found.
  for (int x = rect.left(); x <= rect.right(); ++x)
    for (int y = rect.top() + 2; y < rect.bottom() - 1; ++y) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
              std::abs(c.blue() - background.blue()) > 150) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  // Both values stay -1 when no column holds ink, which the callers rule out with ASSERT_GE.
  return {first, last};
}

}  // namespace

TEST_F(DeskLayoutTest, RecordNameTitlesReadAsEachLanguageWritesThem) {
  runSync(controller_->addSampleData());
  struct Case {
    const char* language;
    QString bookings, newButton, searchHint;
  };
  // Each case gives the entry, button and search hint as that language writes them. The button
  // text is also the title the new form must carry.
  const Case cases[] = {
      {"de", "Buchungen", "Neue Buchung", "Buchungen suchen"},
      {"en", "Bookings", "New booking", "Search bookings"},
  };
  for (const auto& c : cases) {
    // The language is switched before navigating, so go looks the entry up by its translated
    // label.
    runSync(localization_->setLanguage(c.language));
    settle();
    go(c.bookings);
    auto* list = qobject_cast<CollectionListPage*>(home().currentPage());
    ASSERT_NE(list, nullptr) << c.language;
    EXPECT_EQ(list->searchField()->placeholderText(), c.searchHint) << c.language;
    QPushButton* add = button(list, c.newButton);
    ASSERT_NE(add, nullptr) << c.language << ": no button " << c.newButton.toStdString();
    QString formTitle;
    // Registered before the click that opens the form. The handler keeps the title and presses
    // Escape, so the form closes and the loop can go on to the next language.
    lodgera::testing::WhenModal form(lodgera::testing::isA<QDialog>(), [&](QDialog& d) {
      formTitle = d.windowTitle();
      lodgera::testing::press(Qt::Key_Escape);
    });
    lodgera::testing::click(add);
    ASSERT_TRUE(form.wait()) << c.language << ": no form opened";
    EXPECT_EQ(formTitle, c.newButton) << c.language;
  }
}

TEST_F(DeskLayoutTest, FileDialogsOpenInTheDocumentsFolderThenInTheLastOneUsed) {
  // HOME and XDG_CONFIG_HOME are pointed into a temporary folder that has a Documents subfolder.
  // The first dialog's starting folder, and any folder it remembers, then stay inside folders the
  // test owns.
  QTemporaryDir home, elsewhere;
  ASSERT_TRUE(QDir(home.path()).mkpath("Documents"));
  // The old values are kept so the environment can be put back once both dialogs are done.
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  SystemDialogs dialogs;
  QString firstFolder, secondFolder;
  QSize firstSize;
  // While the save dialog is up, the handler notes its folder and size. It then replaces the
  // suggested name in the file name field with a full path in the other temporary folder and
  // presses Return, so the file goes there instead of into Documents.
  lodgera::testing::WhenModal save(lodgera::testing::isA<QFileDialog>(), [&](QDialog& d) {
    auto& files = static_cast<QFileDialog&>(d);
    firstFolder = QDir(files.directory()).canonicalPath();
    firstSize = d.size();
    auto* name = d.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->selectAll();
    lodgera::testing::type(elsewhere.path() + "/guests.csv");
    lodgera::testing::press(Qt::Key_Return);
  });
  const std::optional<QString> saved = runSync(dialogs.saveFileAs(&window_, "guests.csv", "Name\n", {"csv"}));
  ASSERT_TRUE(save.wait());
  // The second dialog only reports where it opened and is then cancelled, and pickFile is expected
  // to yield nothing for a cancel.
  lodgera::testing::WhenModal pick(lodgera::testing::isA<QFileDialog>(), [&](QDialog& d) {
    secondFolder = QDir(static_cast<QFileDialog&>(d).directory()).canonicalPath();
    lodgera::testing::press(Qt::Key_Escape);
  });
  EXPECT_FALSE(runSync(dialogs.pickFile(&window_, {"csv"})));
  ASSERT_TRUE(pick.wait());
  // Restored before the checks, so an ASSERT below that returns early still leaves the environment
  // as it was found. XDG_CONFIG_HOME is removed if it was empty before.
  qputenv("HOME", oldHome);
  if (oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", oldConfig);

  // canonicalPath resolves symbolic links on both sides, so the same folder compares equal however
  // the temporary path was spelled.
  EXPECT_EQ(firstFolder, QDir(home.path() + "/Documents").canonicalPath());
  EXPECT_GE(firstSize.width(), 900) << "file names, sizes and dates read in full";
  ASSERT_TRUE(saved.has_value());
  // The saved path must be the one typed into the dialog, in the other folder, and the next dialog
  // must then open in that same folder.
  EXPECT_EQ(QFileInfo(*saved).canonicalFilePath(), QDir(elsewhere.path()).canonicalPath() + "/guests.csv");
  EXPECT_EQ(secondFolder, QDir(elsewhere.path()).canonicalPath());
}

TEST_F(DeskLayoutTest, PagesKeepAReadableWidthOnAWideScreen) {
  runSync(controller_->addSampleData());
  struct Case {
    int windowWidth;
    bool bounded;
  };
  // A 1920-wide window must cap the content at kWideContentWidth and centre it with equal side
  // margins, while a 1280-wide window keeps the 24-pixel margin.
  for (const Case c : {Case{1920, true}, Case{1280, false}}) {
    window_.resize(c.windowWidth, 1080);
    settle();
    go("Bookings");
    auto* list = qobject_cast<CollectionListPage*>(home().currentPage());
    ASSERT_NE(list, nullptr);
    const QMargins lm = list->layout()->contentsMargins();
    const int listWidth = list->layout()->contentsRect().width();
    if (c.bounded) {
      EXPECT_LE(listWidth, kWideContentWidth) << c.windowWidth;
      EXPECT_NEAR(lm.left(), lm.right(), 1) << "the list stands centred";
    } else {
      EXPECT_EQ(lm.left(), 24) << "a narrower window keeps the usual margin";
    }

    // Relies on addSampleData above having stored at least one booking, since begin() of the table
    // is dereferenced.
    const std::string id = controller_->database().table("bookings").begin()->id;
    shell_->openRecord("bookings", id);
    settle();
    auto* detail = qobject_cast<RecordDetailScreen*>(shell_->topPage());
    ASSERT_NE(detail, nullptr);
    // The detail's content sits inside its first scroll area, and the same width and margin rules
    // are read from that content's layout.
    auto* content = detail->findChild<QScrollArea*>()->widget();
    const QMargins dm = content->layout()->contentsMargins();
    if (c.bounded) {
      EXPECT_LE(content->layout()->contentsRect().width(), kWideContentWidth) << c.windowWidth;
      EXPECT_NEAR(dm.left(), dm.right(), 1) << "the detail stands centred";
    } else {
      EXPECT_EQ(dm.left(), 24) << "a narrower window keeps the usual margin";
    }
    // Escape leaves the detail, so the next window width starts from the list again.
    lodgera::testing::press(Qt::Key_Escape);
    settle();
  }
}

TEST_F(DeskLayoutTest, ReportHeadingsStandOverTheirValues) {
  runSync(controller_->addSampleData());
  go("Reports");
  // Opens a report card by keyboard, with focus and Return, and returns the table named
  // reportTable on the page now on top. It returns nullptr when no card has that accessible name
  // or when nothing is on top.
  auto openReport = [&](const QString& title) -> QTableWidget* {
    for (auto* card : home().currentPage()->findChildren<QFrame*>("card"))
      if (card->accessibleName() == title) {
        card->setFocus();
        lodgera::testing::press(Qt::Key_Return);
        settle();
        return shell_->topPage() ? shell_->topPage()->findChild<QTableWidget*>("reportTable") : nullptr;
      }
    return nullptr;
  };

  QTableWidget* months = openReport("Monthly revenue");
  ASSERT_NE(months, nullptr);
  EXPECT_EQ(months->item(0, 0)->text(), "Dec 2026") << "a month reads as its name and year";
  // The header and the cells are each grabbed once. Section and item rects are in the coordinates
  // of those same widgets, so they index straight into the images.
  const QImage header = months->horizontalHeader()->grab().toImage();
  const QImage cells = months->viewport()->grab().toImage();
  for (int column : {0, 1}) {
    const QHeaderView* h = months->horizontalHeader();
    const QRect headRect(h->sectionViewportPosition(column), 0, h->sectionSize(column), h->height());
    const auto head = inkSpan(header, headRect);
    const auto value = inkSpan(cells, months->visualItemRect(months->item(0, column)));
    ASSERT_GE(head.first, 0);
    ASSERT_GE(value.first, 0);
    // Column 0 is compared by the left edge of its ink and column 1 by the right edge, within 2
    // pixels. Text sits under a left-aligned heading, and money under a right-aligned one.
    if (column == 0) EXPECT_NEAR(head.first, value.first, 2) << "text starts where its heading starts";
    else EXPECT_NEAR(head.second, value.second, 2) << "money ends where its heading ends";
  }
  lodgera::testing::press(Qt::Key_Escape);
  settle();

  QTableWidget* grid = openReport("Room availability, next 14 days");
  ASSERT_NE(grid, nullptr);
  for (int column = 1; column < grid->columnCount(); ++column) {
    // The mask drops the vertical bits, so AlignHCenter | AlignVCenter still reads as
    // AlignHCenter. Every column from index 1 on, heading and first row alike, must be centred.
    EXPECT_EQ(grid->horizontalHeaderItem(column)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(grid->item(0, column)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  }
  EXPECT_EQ(grid->item(0, 0)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft) << "room numbers stay left";
}

TEST_F(DeskLayoutTest, SettingsActionsSayTheyWorked) {
  go("Settings");
  lodgera::testing::click(button(home().currentPage(), "Add sample data"));
  // Waits up to 10 seconds for the snack. If the wait times out, the failure message shows what
  // the snack said instead.
  EXPECT_TRUE(QTest::qWaitFor([&] { return snackText() == "Sample data added."; }, 10000)) << snackText().toStdString();
  EXPECT_FALSE(controller_->database().table("bookings").empty());

  // The save answer is queued before the click that asks for it. The expected message uses the
  // suggested file name, which is read beforehand.
  dialogs_->saveAnswers.push_back(true);
  const QString name = session_->backup().suggestedFileName();
  lodgera::testing::click(button(home().currentPage(), "Save backup"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return snackText() == "Backup saved: " + name + "."; }, 10000))
      << snackText().toStdString();
}
