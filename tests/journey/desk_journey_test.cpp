// Journeys around the desk's day: leaving a form, a disk that refuses every write, moving data
// in and out (import, report export, backup, restore), and the same work in Arabic and Japanese.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>

#include "session/localization.h"
#include "journey/journey_fixture.h"
#include "screens/lists/collection_list_page.h"
#include "screens/detail/record_detail_screen.h"
#include "screens/lists/record_list.h"
#include "screens/settings/settings_page.h"
#include "screens/widgets/theme.h"

namespace lodgera::testing {
namespace {

class DeskJourney : public JourneyFixture {
 protected:
  void TearDown() override {
    JourneyFixture::TearDown();
    installTranslations(nullptr);
    QApplication::setLayoutDirection(Qt::LeftToRight);
  }
  CollectionListPage* list() { return qobject_cast<CollectionListPage*>(shell_->home()->currentPage()); }
  SettingsPage* settings() { return qobject_cast<SettingsPage*>(shell_->home()->currentPage()); }
  RecordForm& formOf(QDialog& dialog) { return static_cast<RecordForm&>(dialog); }
  void startWithSamples() {
    click(button("Try with sample data"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller_->isFirstRun(); }, 5000));
    settle();
  }
  // Finds a record by typing into the list's search field, then opens it with a click.
  RecordDetailScreen* openFound(const QString& destination, const QString& search) {
    goTo(destination);
    click(list()->searchField());
    type(search);
    settle();
    RecordListView* view = list()->listView();
    if (view->model().rowCount() == 0) return nullptr;
    click(view->viewport(), view->visualRect(view->model().index(0, 0)).center());
    settle();
    return qobject_cast<RecordDetailScreen*>(shell_->topPage());
  }
  std::size_t guests() const { return controller_->database().table("guests").size(); }
};

TEST_F(DeskJourney, LeavingAChangedFormAsksFirstAndAnUntouchedOneDoesNot) {
  click(button("Start with my own records"));
  goTo("Guests");
  // Nothing typed: Esc closes at once.
  WhenModal untouched(isForm(), [](QDialog&) { press(Qt::Key_Escape); });
  press(Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(untouched.wait());
  EXPECT_TRUE(dialogs_->confirmTitles.empty());

  // Typed: Esc asks; "Cancel" keeps the form and the text, the close button asks again and
  // "Discard" leaves without storing anything.
  WhenModal typed(isForm(), [&](QDialog& form) {
    type("Halima");
    dialogs_->confirmAnswers = {false, true};
    press(Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(qobject_cast<QLineEdit*>(formOf(form).editor("name"))->text(), "Halima");
    click(iconButton("Close", &form));
  });
  press(Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(typed.wait());
  EXPECT_EQ(dialogs_->confirmTitles, (std::vector<QString>{"Discard changes?", "Discard changes?"}));
  EXPECT_EQ(guests(), 0u);
}

// A disk that refuses every write: each screen says so in plain words, busy states end, the
// form keeps what was typed, and once the disk answers again the same press saves it.
TEST_F(DeskJourney, ADiskThatRefusesWritesIsReportedOnEveryScreen) {
  const QString diskFull = "Could not save: the disk is full or read-only.";
  // Sample data on the welcome page: refused, nothing stays, and the next press adds it once.
  fileOps_->diskFull = true;
  click(button("Try with sample data"));
  EXPECT_EQ(waitForSnack(diskFull), diskFull);
  EXPECT_TRUE(controller_->isFirstRun());
  fileOps_->diskFull = false;
  startWithSamples();
  EXPECT_EQ(controller_->database().table("rooms").size(), 7u);
  const std::size_t before = guests();
  goTo("Guests");
  WhenModal form(isForm(), [&](QDialog& dialog) {
    type("Omar Haddad");
    fileOps_->diskFull = true;
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !formOf(dialog).errorMessage().isEmpty(); }, 3000));
    EXPECT_EQ(formOf(dialog).errorMessage(), diskFull);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(guests(), before);
    fileOps_->diskFull = false;
    press(Qt::Key_Return);
  });
  press(Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(form.wait());
  settle();
  EXPECT_EQ(guests(), before + 1);

  // Delete: refused by the disk, the guest stays.
  RecordDetailScreen* omar = openFound("Guests", "Omar Haddad");
  ASSERT_NE(omar, nullptr);
  fileOps_->diskFull = true;
  dialogs_->confirmAnswers = {true};
  clearSnack();
  click(iconButton("Delete", omar));
  EXPECT_EQ(waitForSnack(diskFull), diskFull);
  EXPECT_EQ(guests(), before + 1);
  // The page stays, showing the guest (a delete that went through would close it).
  EXPECT_EQ(shell_->topPage(), omar);
  fileOps_->diskFull = false;
  press(Qt::Key_Escape);
  settle();

  // Check-in of today's arrival.
  RecordDetailScreen* arrival = openFound("Bookings", "BKG-0003");
  ASSERT_NE(arrival, nullptr);
  fileOps_->diskFull = true;
  clearSnack();
  click(action("Check in"));
  EXPECT_EQ(waitForSnack(diskFull), diskFull);
  fileOps_->diskFull = false;

  // Printing to a PDF file in a folder that is not there.
  printDialog_->path = dir_.filePath("no/such/folder/folio.pdf");
  click(button("Guest folio / invoice"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return snack().startsWith("The PDF could not be saved"); }, 8000)) << snack().toStdString();

  // The reminder link with no application to open it (the message names the business, so
  // the reminder asks for its name first when there is none).
  Json business = controller_->database().settings();
  business["business"] = "Baobab Inn";
  runSync(controller_->saveSettings(business));
  settle();
  dialogs_->linkAnswers = {false};
  click(button("WhatsApp reminder"));
  const QString noBrowser = "No application could open the link. Install a web browser and try again.";
  EXPECT_EQ(waitForSnack(noBrowser), noBrowser);
  press(Qt::Key_Escape);
  settle();

  // The settings page's Save, and an import.
  goTo("Settings");
  ASSERT_NE(settings(), nullptr);
  fileOps_->diskFull = true;
  click(settings()->textField("business"));
  type(" Annex");
  clearSnack();
  click(settings()->saveButton());
  EXPECT_EQ(waitForSnack(diskFull), diskFull);
  goTo("Guests");
  dialogs_->pickAnswers.push_back(PickedFile{"guests.csv", "Name,Phone\nLeila Aziz,0700 111 222\n"});
  WhenMenu more(isA<QMenu>(), [](QMenu&) { press({Qt::Key_Down, Qt::Key_Return}); });
  clearSnack();
  click(iconButton("More", list()));
  ASSERT_TRUE(more.wait());
  EXPECT_EQ(waitForSnack(diskFull), diskFull);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !list()->importing(); }, 3000));
  fileOps_->diskFull = false;
}

// Data in and out: a CSV import through the list's More menu, a report exported, a backup
// saved and restored, with the question before a restore answered both ways.
TEST_F(DeskJourney, ImportExportBackupAndRestoreThroughTheScreens) {
  click(button("Start with my own records"));
  goTo("Guests");
  dialogs_->pickAnswers.push_back(PickedFile{"guests.csv", "Name,Phone,Nationality\nLeila Aziz,0700 111 222,Kenya\n"
                                                          "Tomas Berg,0700 333 444,Sweden\n"});
  WhenMenu importing(isA<QMenu>(), [](QMenu& menu) {
    EXPECT_EQ(menu.actions().front()->text(), "Import from CSV or Excel");
    press({Qt::Key_Down, Qt::Key_Return});
  });
  click(iconButton("More", list()));
  ASSERT_TRUE(importing.wait());
  EXPECT_EQ(waitForSnack("Imported 2 guests."), "Imported 2 guests.");
  EXPECT_EQ(guests(), 2u);

  goTo("Reports");
  click(shell_->home()->currentPage()->findChild<QFrame*>("card"));  // the first report
  settle();
  dialogs_->saveAnswers.push_back(true);
  click(button("Export CSV"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_->saveOffers.empty(); }, 3000));
  EXPECT_TRUE(dialogs_->saveOffers.back().suggestedName.endsWith(".csv"));
  EXPECT_TRUE(dialogs_->saveOffers.back().bytes.startsWith("\xEF\xBB\xBF"));
  press(Qt::Key_Escape);
  settle();

  goTo("Settings");
  dialogs_->saveAnswers.push_back(true);
  click(settings()->saveBackupButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs_->saveOffers.size() == 2; }, 3000));
  const ScriptedDialogs::SaveOffer backup = dialogs_->saveOffers.back();
  EXPECT_EQ(backup.suggestedName, "lodgera-stays-backup-2026-12-16.json");

  // A guest added after the backup: declining the question keeps it, confirming replaces it
  // and keeps a copy of what was there.
  goTo("Guests");
  WhenModal added(isForm(), [](QDialog&) {
    type("Late Arrival");
    press(Qt::Key_Return);
  });
  press(Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(added.wait());
  settle();
  ASSERT_EQ(guests(), 3u);

  goTo("Settings");
  dialogs_->pickAnswers.push_back(PickedFile{backup.suggestedName, backup.bytes});
  dialogs_->confirmAnswers = {false};
  click(settings()->restoreBackupButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return settings() && settings()->restoreBackupButton()->isEnabled() &&
                                           dialogs_->confirmTitles.size() == 1; }, 5000));
  EXPECT_EQ(dialogs_->confirmTitles.back(), "Restore this backup?");
  EXPECT_TRUE(dialogs_->confirmTexts.back().startsWith("lodgera-stays-backup-2026-12-16.json holds 0 bookings, 0 rooms, "
                                                       "2 guests"))
      << dialogs_->confirmTexts.back().toStdString();
  EXPECT_EQ(guests(), 3u);

  dialogs_->pickAnswers.push_back(PickedFile{backup.suggestedName, backup.bytes});
  dialogs_->confirmAnswers = {true};
  click(settings()->restoreBackupButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return snack().startsWith("Backup restored."); }, 5000)) << snack().toStdString();
  EXPECT_EQ(guests(), 2u);
  const QStringList copies = QDir(dir_.filePath("lodgera-stays")).entryList({"*-before-restore-*.json"}, QDir::Files);
  ASSERT_EQ(copies.size(), 1);
  QFile copy(QDir(dir_.filePath("lodgera-stays")).filePath(copies.front()));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_TRUE(copy.readAll().contains("Late Arrival"));
  EXPECT_TRUE(snack().contains(copies.front()));
}

// The language changes on the settings page with the keyboard; a guest is then saved through
// the form in that language, written right to left in Arabic.
TEST_F(DeskJourney, ArabicAndJapaneseSaveTheSameWay) {
  click(button("Start with my own records"));
  struct Case {
    const char* code;
    const char* nativeName;
    const char* guest;
    Qt::LayoutDirection direction;
  } cases[] = {{"ar", "العربية", "سارة علي", Qt::RightToLeft}, {"ja", "日本語", "山田 花子", Qt::LeftToRight}};
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    goTo(QString::fromStdString(tr("Settings")));
    ASSERT_NE(settings(), nullptr);
    QComboBox* box = settings()->languageBox();
    WhenUp<QWidget> list([](QWidget* w) { return w->inherits("QComboBoxPrivateContainer"); }, [&](QWidget&) {
      for (int i = 0; i < box->count() && box->view()->currentIndex().data().toString() != QString::fromUtf8(c.nativeName); ++i)
        press(Qt::Key_Down);
      press(Qt::Key_Return);
    });
    click(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return localization_->code() == c.code; }, 5000));
    settle();
    EXPECT_EQ(QApplication::layoutDirection(), c.direction);

    goTo(QString::fromStdString(tr("Guests")));
    WhenModal form(isForm(), [&](QDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle().toStdString(), recordNameText("New {what}", "Guest"));
      type(QString::fromUtf8(c.guest));
      press(Qt::Key_Return);
    });
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(form.wait());
    settle();
    ASSERT_EQ(guests(), ++count);
    bool found = false;
    for (const auto& g : controller_->database().table("guests")) found = found || readText(g, "name") == c.guest;
    EXPECT_TRUE(found);
  }
}

// A question asked over a scrolling page (the settings page) draws its confirming button filled,
// as everywhere else: the page's background rule once reached into dialogs it parented.
TEST_F(DeskJourney, AQuestionOverTheSettingsPageDrawsItsButtonFilled) {
  click(button("Start with my own records"));
  goTo("Settings");
  ASSERT_NE(settings(), nullptr);
  QColor fill;
  WhenModal question(isA<QDialog>(), [&](QDialog& dialog) {
    QAbstractButton* restore = button("Restore", &dialog);
    ASSERT_NE(restore, nullptr);
    fill = restore->grab().toImage().pixelColor(restore->width() / 2, 3);
    press(Qt::Key_Escape);
  });
  SystemDialogs real;
  EXPECT_FALSE(real.confirm(settings(), "Restore this backup?", "A question.", "Restore"));
  ASSERT_TRUE(question.wait());
  EXPECT_EQ(fill.name().toStdString(), Theme::brand().name().toStdString());
}

}  // namespace
}  // namespace lodgera::testing
