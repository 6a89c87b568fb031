/*
 * Drives the list and report pages of the shell through a fixture whose scripted dialogs stand in
 * for the file pick and save dialogs: answers queued beforehand are handed out in order, and each
 * save offer is recorded with its name, extensions and bytes. Export tests read those recorded
 * bytes. Import tests queue a picked file, trigger the page's menu entry, wait for the background
 * import to finish, then check the snack bar, the list and what was written under the fixture's
 * folder. The last test calls the file helpers directly.
 */
#include "support/offscreen.h"
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "session/app_controller.h"
#include "session/localization.h"
#include "core/translator.h"
#include "core/user_error.h"
#include "exchange/csv_writer.h"
#include "exchange/import_error.h"
#include "hotel/hotel_definition.h"
#include "session/secure_store.h"
#include "screens/shell/app_shell.h"
#include "screens/lists/collection_list_page.h"
#include "screens/reports/reports_page.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "support/run_sync.h"
#include "support/scripted_dialogs.h"
#include "support/shell_fixture.h"

using namespace lodgera;
using lodgera::testing::runSync;
using lodgera::testing::ScriptedDialogs;
using lodgera::testing::settle;

namespace {

// The three bytes every exported CSV must begin with, ahead of its header row.
const QByteArray kMark = "\xEF\xBB\xBF";

// Saves what a test shows when LODGERA_GRAB_DIR names a folder, so the states can be looked at.
void grab(QWidget* widget, const QString& name) {
  // With the variable unset or empty nothing is saved, so the grabs cost nothing in a normal run.
  const QString dir = qEnvironmentVariable("LODGERA_GRAB_DIR");
  if (!dir.isEmpty()) widget->grab().save(QDir(dir).filePath(name + ".png"));
}

class ImportExportTest : public lodgera::testing::ShellFixture {
 protected:
  // Selects each destination whose label matches, without stopping at the first; yields null when
  // the shown page is not a collection list.
  CollectionListPage* openList(const QString& label) {
    HomeScreen& home = *shell_->home();
    for (int i = 0; i < home.destinationCount(); ++i)
      if (home.destinationLabel(i) == label) home.selectDestination(i);
    settle();
    return qobject_cast<CollectionListPage*>(home.currentPage());
  }
  // Finds the menu entry by its data value rather than its label, so a translated label does not
  // matter; null when there is no such entry.
  static QAction* entry(CollectionListPage* page, const QString& value) {
    for (QAction* a : page->moreMenu()->actions())
      if (a->data().toString() == value) return a;
    return nullptr;
  }
  // The answer must be queued before the trigger, because the scripted pick dialog hands out the
  // first queued answer; with none queued it acts as a cancelled pick.
  void importInto(CollectionListPage* page, PickedFile file) {
    dialogs_->pickAnswers.push_back(std::move(file));
    entry(page, "import")->trigger();
  }
  bool waitForImport(CollectionListPage* page) {
    // Sixty seconds at most; returns false on a timeout, which the tests turn into a failed
    // assertion.
    return QTest::qWaitFor([&] { return !page->importing(); }, 60000);
  }
  // An empty string when no snack bar is showing.
  QString snack(QWidget* w) { return SnackBar::current(w) ? SnackBar::current(w)->text() : QString(); }

};

TEST_F(ImportExportTest, ExportOffersTheCollectionAsCsvAndSaysWhereItSaved) {
  runSync(controller_->addSampleData());
  CollectionListPage* page = openList("Bookings");
  ASSERT_NE(page, nullptr);
  dialogs_->saveAnswers.push_back(true);
  entry(page, "export")->trigger();
  settle();
  ASSERT_EQ(dialogs_->saveOffers.size(), 1u);
  const auto& offer = dialogs_->saveOffers.back();
  EXPECT_EQ(offer.suggestedName, "bookings.csv");
  EXPECT_EQ(offer.extensions, QStringList{"csv"});
  EXPECT_TRUE(offer.bytes.startsWith(kMark + "Number,Guest,Room,Check-in date,Check-out date,"));
  EXPECT_TRUE(offer.bytes.contains("\nBKG-0001,"));
  // One line for the header plus one per stored booking, each ended by a newline.
  EXPECT_EQ(offer.bytes.count('\n'), static_cast<qsizetype>(controller_->database().table("bookings").size() + 1));
  EXPECT_EQ(snack(page), "Saved bookings.csv.");
}

TEST_F(ImportExportTest, ReportPageExportsItsTable) {
  runSync(controller_->addSampleData());
  const auto& reports = controller_->definition().reports;
  ASSERT_FALSE(reports.empty());
  // Opens the first report of the definition, the one whose title names the offered file.
  shell_->pushPage(new ReportPage(*session_, 0));
  settle();
  auto* page = qobject_cast<ReportPage*>(shell_->topPage());
  ASSERT_NE(page, nullptr);
  QPushButton* exportButton = nullptr;
  // Takes the last button with that exact label if several exist.
  for (auto* b : page->findChildren<QPushButton*>())
    if (b->text() == "Export CSV") exportButton = b;
  ASSERT_NE(exportButton, nullptr);
  ASSERT_TRUE(exportButton->isEnabled());
  QTest::mouseClick(exportButton, Qt::LeftButton);
  settle();
  ASSERT_EQ(dialogs_->saveOffers.size(), 1u);
  EXPECT_EQ(dialogs_->saveOffers[0].suggestedName, QString::fromStdString(reportCsvFileName(reports[0].title)));
  // The table's first column name must follow the leading bytes straight away.
  QByteArray header = kMark + QByteArray::fromStdString(page->table().columns.front());
  EXPECT_TRUE(dialogs_->saveOffers[0].bytes.startsWith(header));
}

TEST_F(ImportExportTest, ImportShowsItIsBusyThenAddsTheRowsAndPersistsOnce) {
  CollectionListPage* page = openList("Guests");
  ASSERT_NE(page, nullptr);
  QByteArray csv = "Name,Phone,Nationality\nAna Silva,+351 912,PT\n,555,\nBo Chen,,CN\nChen Wu\nDana Rossi,1,IT\n";
  importInto(page, {"guests.csv", csv});
  // The file is read on a worker: the page says so and allows no second import meanwhile.
  EXPECT_TRUE(page->importing());
  auto* busy = page->findChild<QWidget*>("importBusy");
  ASSERT_NE(busy, nullptr);
  EXPECT_TRUE(busy->isVisible());
  // Disabling the menu's parent widget is what keeps a second import from starting.
  EXPECT_FALSE(page->moreMenu()->parentWidget()->isEnabled());
  grab(&window_, "import-busy");
  ASSERT_TRUE(waitForImport(page));
  settle();
  EXPECT_EQ(dialogs_->pickExtensions.back(), (QStringList{"csv", "tsv", "txt", "xlsx"}));
  // Of the five data rows, the one with an empty Name is skipped; "Chen Wu" has fewer fields than
  // the header and is still imported, so four guests remain.
  EXPECT_EQ(snack(page), "Imported 4 guests. Skipped a row with a missing required value.");
  EXPECT_FALSE(busy->isVisible());
  EXPECT_TRUE(page->moreMenu()->parentWidget()->isEnabled());
  EXPECT_EQ(page->shownIds().size(), 4u);
  // Nothing is left unsaved once the import ends, so the rows were written out with the import.
  EXPECT_TRUE(controller_->database().dirty().empty());
  QFile stored(dir_.filePath("lodgera-stays/guests.json.json"));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_TRUE(stored.readAll().contains("Dana Rossi"));
  grab(&window_, "import-done");
}

TEST_F(ImportExportTest, AnImportErrorIsShownAndAddsNothing) {
  CollectionListPage* page = openList("Guests");
  ASSERT_NE(page, nullptr);
  importInto(page, {"guests.xls", "\xD0\xCF\x11\xE0 old workbook"});
  ASSERT_TRUE(waitForImport(page));
  settle();
  EXPECT_EQ(snack(page), "Old .xls files are not supported. Save the file as .xlsx or .csv.");
  importInto(page, {"guests.csv", "Name\n"});
  ASSERT_TRUE(waitForImport(page));
  settle();
  EXPECT_EQ(snack(page), "The file needs a header row and at least one data row.");
  // Neither failed import may leave a partial row behind, and the menu is usable again after each.
  EXPECT_TRUE(controller_->database().table("guests").empty());
  EXPECT_TRUE(page->moreMenu()->parentWidget()->isEnabled());
}

TEST_F(ImportExportTest, ACancelledPickDoesNothing) {
  CollectionListPage* page = openList("Guests");
  ASSERT_NE(page, nullptr);
  entry(page, "import")->trigger();  // no answer queued: the dialog was cancelled
  settle();
  EXPECT_FALSE(page->importing());
  EXPECT_EQ(dialogs_->pickExtensions.size(), 1u);
  EXPECT_EQ(SnackBar::current(page), nullptr);
}

TEST_F(ImportExportTest, TheWindowKeepsAnsweringWhileALargeFileIsImported) {
  CollectionListPage* page = openList("Guests");
  ASSERT_NE(page, nullptr);
  QByteArray csv = "Name,Email,Phone\n";
  const int rows = 40000;
  // 40,000 rows, each with a distinct name and address and the same phone.
  for (int i = 0; i < rows; ++i) csv += "Guest " + QByteArray::number(i) + ",g" + QByteArray::number(i) + "@example.com,555\n";
  int ticks = 0;
  QTimer timer;
  // A zero interval fires on every pass of the event loop, so the tick count measures how often
  // the loop got to run.
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start();
  importInto(page, {"guests.csv", csv});
  // Waits in a plain event loop: qWaitFor sleeps between its rounds, which would cap the ticks
  // counted below at the number of rounds rather than at what the window could answer.
  QEventLoop loop;
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    if (!page->importing()) loop.quit();
  });
  // Caps the wait at sixty seconds; the assertion right after catches a loop that ended this way.
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_FALSE(page->importing());
  timer.stop();
  settle();
  EXPECT_EQ(snack(page), QString("Imported %1 guests.").arg(rows));
  EXPECT_EQ(controller_->database().table("guests").size(), static_cast<std::size_t>(rows));
  // The event loop ran while the file was read and between the slices of records.
  EXPECT_GT(ticks, 10);
}

TEST(PickedFiles, AreCheckedForSizeBeforeReadingAndSavedWhole) {
  QTemporaryDir dir;
  const QString small = dir.filePath("guests.csv");
  // Writes through the save helper, then reads back through the pick helper, which keeps the
  // file's name without its folder.
  runSync(writeChosenFile(small, "Name\nAna\n"));
  PickedFile picked = runSync(readPickedFile(small));
  EXPECT_EQ(picked.name, "guests.csv");
  EXPECT_EQ(picked.bytes, "Name\nAna\n");

  QFile big(dir.filePath("big.csv"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // 15 × 1024 × 1024 + 1 bytes: one byte past the limit, which must be refused from the size
  // alone.
  ASSERT_TRUE(big.resize(15'728'641));  // sparse: nothing is written
  big.close();
  try {
    runSync(readPickedFile(big.fileName()));
    ADD_FAILURE() << "a file over 15 MB was read";
  } catch (const ImportError& e) {
    EXPECT_STREQ(e.what(), "The file is larger than 15 MB.");
  }
  QFile limit(dir.filePath("limit.csv"));
  ASSERT_TRUE(limit.open(QIODevice::WriteOnly));
  // Exactly 15 × 1024 × 1024 bytes is still accepted and read in full.
  ASSERT_TRUE(limit.resize(15'728'640));
  limit.close();
  EXPECT_EQ(runSync(readPickedFile(limit.fileName())).bytes.size(), 15'728'640);

  // A folder that does not exist is not created; the write fails with an error meant for the user.
  EXPECT_THROW(runSync(writeChosenFile(dir.filePath("missing/folder/out.csv"), "x")), UserError);
  EXPECT_THROW(runSync(readPickedFile(dir.filePath("missing.csv"))), UserError);
}

}  // namespace
