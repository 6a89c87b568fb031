/*
 * Drives the settings destination of the app shell with Qt Test input, using the window,
 * controller, localization, secure store and scripted dialogs that ShellFixture provides. The page
 * is opened by selecting the last destination on the home screen. Leaving for the first
 * destination and coming back builds a new page from what the controller holds, which is how the
 * tests tell saved state from edits that only live in the page. Dialog answers are queued before
 * the button that opens the dialog is clicked. Data actions run asynchronously, so tests wait on
 * dataBusy(), the snack bar text or table sizes and then call settle().
 */
#include "screens/settings/settings_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "session/app_controller.h"
#include "core/formatting.h"
#include "session/localization.h"
#include "core/translator.h"
#include "hotel/hotel_definition.h"
#include "session/secure_store.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "support/offscreen.h"
#include "support/run_sync.h"
#include "support/scripted_dialogs.h"
#include "support/shell_fixture.h"
#include "transfer/backup.h"

using namespace lodgera;
using lodgera::testing::runSync;
using lodgera::testing::ScriptedDialogs;
using lodgera::testing::settle;

namespace {

// Saves what a test shows when LODGERA_GRAB_DIR names a folder, so the states can be looked at;
// the whole scrolling column, not only what fits in the window.
void grab(SettingsPage* page, const QString& name) {
  // The variable is read on every call, so grabs can be turned on for one run; an unset or empty
  // value saves nothing.
  const QString dir = qEnvironmentVariable("LODGERA_GRAB_DIR");
  if (!dir.isEmpty()) page->widget()->grab().save(QDir(dir).filePath(name + ".png"));
}

// Helpers reach the page only through the shell's home screen, as a person would. They wait on the
// snack bar or on dataBusy() rather than on fixed delays.
class SettingsPageTest : public lodgera::testing::ShellFixture {
 protected:

  // The settings destination is taken to be the last one. The cast gives null if the current page
  // is another type, which is why every test asserts the result.
  SettingsPage* openSettings() {
    HomeScreen& home = *shell_->home();
    home.selectDestination(home.destinationCount() - 1);
    settle();
    return qobject_cast<SettingsPage*>(home.currentPage());
  }
  // Going to destination 0 and back drops the current page, so the page returned is built fresh
  // from the controller's settings; tests use it to show that unsaved edits are gone.
  SettingsPage* leaveAndReturn() {
    shell_->home()->selectDestination(0);
    settle();
    return openSettings();
  }
  // A disabled widget ignores mouse events, so asserting first turns a click on a button that a
  // busy action disabled into a failure instead of a silent no-op.
  void click(QAbstractButton* button) {
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Presses Save and waits until the settings are written and "Saved." shows.
  bool saveAndWait(SettingsPage* page) {
    // Any snack bar already up is hidden first, so the wait below is looking for the message of
    // this save.
    if (SnackBar* bar = SnackBar::current(&window_)) bar->hide();
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // Gives false after five seconds without the message; callers wrap it in ASSERT_TRUE.
    return QTest::qWaitFor([&] { return snack() == "Saved."; }, 5000);
  }
  // Waits up to thirty seconds for a backup, restore or sample-data action to end. It then settles
  // so that dialogs and snack bars queued at the end are on screen before the checks.
  bool waitUntilIdle(SettingsPage* page) {
    bool idle = QTest::qWaitFor([&] { return !page->dataBusy(); }, 30000);
    settle();
    return idle;
  }
  // Empty string when no snack bar is current, so waits can compare text without a null check.
  QString snack() { return SnackBar::current(&window_) ? SnackBar::current(&window_)->text() : QString(); }
  QString settingsFile() { return dir_.filePath("lodgera-stays/settings.json.json"); }
  QDir dataFolder() { return QDir(dir_.filePath("lodgera-stays")); }
  // The copies of the data kept before a restore.
  QStringList safetyCopies() { return dataFolder().entryList({"*-before-restore-*"}, QDir::Files, QDir::Name); }
  // Every file of the data folder with its bytes.
  std::map<QString, QByteArray> folderContent() {
    // A file that cannot be opened is left out. The map then compares only readable content.
    std::map<QString, QByteArray> files;
    for (const QString& name : dataFolder().entryList(QDir::Files)) {
      QFile file(dataFolder().filePath(name));
      if (file.open(QIODevice::ReadOnly)) files[name] = file.readAll();
    }
    return files;
  }
  // Serializes the definition and database with backupText, so tests can compare snapshots taken
  // before and after an action as plain strings.
  std::string data() { return backupText(controller_->definition(), controller_->database()); }
  // QLineEdit::setText emits textChanged but not textEdited, and it replaces the text without
  // sending key events.
  void setText(SettingsPage* page, const std::string& key, const QString& text) { page->textField(key)->setText(text); }

};

// Each case stores settings through the controller, rebuilds the page, then reads every text field
// in textKeys order and the decimals switch.
TEST_F(SettingsPageTest, FieldsStartFromTheStoredSettings) {
  struct Case {
    const char* stored;
    std::array<const char*, 5> texts;  // business, address, phone, currency, footer
    bool decimals;
  };
  // The switch is on only for a numeric 2, whether written 2 or 2.0; the string "2" and 0 leave it
  // off. A number stored as phone shows as its digits, and null shows as empty.
  const Case cases[] = {
      // Nothing stored: the symbol in use is shown, so a save keeps it.
      {"{}", {"", "", "", "Rs", ""}, false},
      {R"({"business":"Harbour Inn","address":"1 Quay St","phone":5551234,)"
       R"("currency":"$","footer":"Thanks","decimals":2})",
       {"Harbour Inn", "1 Quay St", "5551234", "$", "Thanks"},
       true},
      // A symbol saved empty stays empty; decimals read as a number, whole or not.
      {R"({"currency":"","decimals":2.0,"business":null})", {"", "", "", "", ""}, true},
      {R"({"decimals":"2"})", {"", "", "", "Rs", ""}, false},
      {R"({"decimals":0})", {"", "", "", "Rs", ""}, false},
  };
  // The fourth case expects the default symbol even though the third stored an empty one. That
  // shows each save replaces the whole settings object instead of merging into it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    runSync(controller_->saveSettings(*parseJson(c.stored)));
    // A page reads the settings only when it is built, hence the round trip.
    SettingsPage* page = leaveAndReturn();
    ASSERT_NE(page, nullptr);
    for (std::size_t i = 0; i < SettingsPage::textKeys.size(); ++i)
      EXPECT_EQ(page->textField(SettingsPage::textKeys[i])->text(), QString::fromUtf8(c.texts[i]))
          << SettingsPage::textKeys[i];
    EXPECT_EQ(page->decimalsSwitch()->isChecked(), c.decimals);
  }
}

TEST_F(SettingsPageTest, SaveTrimsTheFieldsWritesTheSettingsAndMoneyFollowsAtOnce) {
  SettingsPage* page = openSettings();
  ASSERT_NE(page, nullptr);
  // Leading and trailing spaces, tabs and newlines are all stripped on Save. A currency of spaces
  // alone becomes empty, not the default.
  setText(page, "business", "  Harbour Inn  ");
  setText(page, "currency", "   ");
  setText(page, "footer", "\tThank you!\n");
  click(page->decimalsSwitch());
  // The switch changes the working copy only; nothing is stored before Save.
  EXPECT_EQ(page->workingCopy().value("decimals", Json()), Json(2));
  EXPECT_FALSE(controller_->database().settings().contains("decimals"));
  EXPECT_FALSE(QFile::exists(settingsFile()));
  grab(page, "settings-edited");

  ASSERT_TRUE(saveAndWait(page));
  // The switch was flipped first, so "decimals" is the first member of the copy.
  const Json expected = *parseJson(
      R"({"decimals":2,"business":"Harbour Inn","address":"","phone":"","currency":"","footer":"Thank you!"})");
  // Every text key is stored, empty ones as "", next to decimals; the file on disk must parse to
  // the same object.
  EXPECT_EQ(controller_->database().settings(), expected);
  QFile file(settingsFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(parseJson(file.readAll().toStdString()), expected);
  // The field itself shows the trimmed text after the save.
  EXPECT_EQ(page->textField("business")->text(), "Harbour Inn");
  // An empty symbol is an empty symbol, not the default.
  EXPECT_EQ(formatMoney(controller_->moneyFormat(), 1500), " 1,500.00");

  click(page->decimalsSwitch());
  ASSERT_TRUE(saveAndWait(page));
  EXPECT_EQ(controller_->database().settings().value("decimals", Json()), Json(0));
  // With decimals 0, the same 1500 formats without a fraction. Money formatting follows the saved
  // setting at once, and the leading space is where the empty symbol sits.
  EXPECT_EQ(formatMoney(controller_->moneyFormat(), 1500), " 1,500");
}

TEST_F(SettingsPageTest, EditsLiveWhileSettingsStaysSelectedEvenAcrossALanguageChange) {
  SettingsPage* page = openSettings();
  ASSERT_NE(page, nullptr);
  QComboBox* box = page->languageBox();
  // The box lists languages() in order, each by its native name, with English selected at start.
  ASSERT_EQ(box->count(), static_cast<int>(languages().size()));
  for (int i = 0; i < box->count(); ++i)
    EXPECT_EQ(box->itemText(i), QString::fromUtf8(languages()[static_cast<std::size_t>(i)].nativeName));
  EXPECT_EQ(box->currentText(), "English");

  setText(page, "business", "Harbour Inn");
  click(page->decimalsSwitch());
  // Down on the closed drop-down picks the next language, Arabic, and applies it at once.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Down);
  settle();
  // The language applies without Save: its code is written to the secure store under
  // Localization::storeKey and the layout turns right to left.
  EXPECT_EQ(localization_->code(), "ar");
  EXPECT_EQ(secrets_.values().at(Localization::storeKey), "ar");
  EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
  // The change builds a new page in place. That page must carry over the unsaved text, the switch
  // state and focus on the language box.
  SettingsPage* rebuilt = qobject_cast<SettingsPage*>(shell_->home()->currentPage());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_NE(rebuilt, page);
  EXPECT_EQ(rebuilt->languageBox()->currentText(), QString::fromUtf8("العربية"));
  EXPECT_EQ(rebuilt->textField("business")->text(), "Harbour Inn");
  EXPECT_TRUE(rebuilt->decimalsSwitch()->isChecked());
  EXPECT_TRUE(rebuilt->languageBox()->hasFocus());
  grab(rebuilt, "settings-rtl");

  // Leaving the destination drops what was not saved.
  page = leaveAndReturn();
  EXPECT_EQ(page->textField("business")->text(), "");
  EXPECT_FALSE(page->decimalsSwitch()->isChecked());
  EXPECT_EQ(controller_->database().settings(), Json::object());
  EXPECT_FALSE(QFile::exists(settingsFile()));
  // Sets English back and waits for it to finish.
  runSync(localization_->setLanguage("en"));
}

TEST_F(SettingsPageTest, KeyboardWalksThePageInOrderAndEnterSavesWhatWasTyped) {
  SettingsPage* page = openSettings();
  ASSERT_NE(page, nullptr);
  // Expected Tab order: language, the five text fields in textKeys order, the switch, Save, then
  // the three data buttons.
  const std::vector<QWidget*> order = {
      page->languageBox(),         page->textField("business"), page->textField("address"), page->textField("phone"),
      page->textField("currency"), page->textField("footer"),   page->decimalsSwitch(),     page->saveButton(),
      page->saveBackupButton(),    page->restoreBackupButton(), page->sampleDataButton()};
  // Keyboard focus moves only inside an active window, so the test waits for activation before
  // pressing Tab.
  window_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  order.front()->setFocus();
  for (std::size_t i = 1; i < order.size(); ++i) {
    // Tab goes to whatever has focus, so a widget that is skipped or out of order shows as a
    // mismatch at index i.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
  }

  QLineEdit* phone = page->textField("phone");
  phone->setFocus();
  QTest::keyClicks(phone, "+1 555 0100");
  // Return in a text field saves like the Save button. The typed text is stored as a string, plus
  // and spaces included, and the field keeps it.
  QTest::keyClick(phone, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return snack() == "Saved."; }, 5000));
  EXPECT_EQ(controller_->database().settings().value("phone", Json()), Json("+1 555 0100"));
  EXPECT_EQ(phone->text(), "+1 555 0100");
  // Space on the focused switch toggles it, the same as a click.
  QTest::keyClick(page->decimalsSwitch(), Qt::Key_Space);
  EXPECT_TRUE(page->decimalsSwitch()->isChecked());
}

TEST_F(SettingsPageTest, SavedBackupRestoresThroughTheDialogs) {
  SettingsPage* page = openSettings();
  ASSERT_NE(page, nullptr);
  // Sample data adds five bookings asynchronously. The test waits for the table to reach 5 and for
  // the button to come back enabled before going on.
  click(page->sampleDataButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller_->database().table("bookings").size() == 5; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->sampleDataButton()->isEnabled(); }, 10000));
  runSync(controller_->saveSettings(*parseJson(R"({"business":"Harbour Inn","decimals":2})")));
  // Snapshot of the data the restore has to bring back.
  const std::string saved = data();

  // One yes for the save dialog. saveOffers records what the page offered: the suggested name, the
  // extensions and the bytes.
  dialogs_->saveAnswers.push_back(true);
  click(page->saveBackupButton());
  ASSERT_TRUE(waitUntilIdle(page));
  ASSERT_EQ(dialogs_->saveOffers.size(), 1u);
  const auto& offer = dialogs_->saveOffers[0];
  // The suggested name is built from the data folder's name and the fixture clock's day.
  EXPECT_EQ(offer.suggestedName, "lodgera-stays-backup-2026-12-16.json");
  EXPECT_EQ(offer.extensions, QStringList{"json"});
  EXPECT_EQ(snack(), "Backup saved: lodgera-stays-backup-2026-12-16.json.");  // the name it was saved under
  // The offered bytes are written into a separate temporary folder, so the restore reads a real
  // file through readPickedFile.
  QTemporaryDir elsewhere;
  const QString path = elsewhere.filePath(offer.suggestedName);
  runSync(writeChosenFile(path, offer.bytes));

  // Everything changes after the backup; the page still shows what it was opened with.
  runSync(controller_->addSampleData());
  runSync(controller_->saveSettings(*parseJson(R"({"business":"Changed"})")));
  ASSERT_NE(data(), saved);

  // What the safety copy must hold after the restore.
  const std::string replaced = data();
  // The picked file and a yes for the confirmation are queued together. The restore button opens
  // the pick dialog first and then the question.
  dialogs_->pickAnswers.push_back(runSync(readPickedFile(path)));
  dialogs_->confirmAnswers.push_back(true);
  click(page->restoreBackupButton());
  // The pick dialog is asked for json files only.
  EXPECT_EQ(dialogs_->pickExtensions.back(), QStringList{"json"});
  // While the file is read and checked the data buttons wait.
  EXPECT_TRUE(page->dataBusy());
  EXPECT_FALSE(page->saveBackupButton()->isEnabled());
  EXPECT_FALSE(page->restoreBackupButton()->isEnabled());
  EXPECT_FALSE(page->sampleDataButton()->isEnabled());
  EXPECT_TRUE(page->findChild<QProgressBar*>()->isVisible());
  grab(page, "settings-restoring");
  ASSERT_TRUE(waitUntilIdle(page));
  // The question names the file, what it holds and the day it was saved.
  ASSERT_EQ(dialogs_->confirmTitles, std::vector<QString>{"Restore this backup?"});
  EXPECT_EQ(dialogs_->confirmTexts.back().toStdString(),
            "lodgera-stays-backup-2026-12-16.json holds 5 bookings, 7 rooms, 5 guests, 2 extra charges, 3 payments, "
            "saved on 16 Dec 2026. Everything on this device will be replaced by it. A copy of the current data is "
            "kept first.");
  // The data it replaced is kept in the data folder, and the snack bar names that file.
  ASSERT_EQ(safetyCopies().size(), 1);
  const QString kept = safetyCopies().front();
  EXPECT_EQ(snack(), "Backup restored. Your earlier data is saved as " + dataFolder().filePath(kept) +
                         "; restore that file to get it back.");
  QFile keptFile(dataFolder().filePath(kept));
  ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
  // The safety copy holds the backup text of exactly the data that was replaced.
  EXPECT_EQ(keptFile.readAll().toStdString(), replaced);
  EXPECT_EQ(data(), saved);
  EXPECT_TRUE(page->restoreBackupButton()->isEnabled());
  EXPECT_FALSE(page->findChild<QProgressBar*>()->isVisible());
  // The page now shows the restored details, so a later Save cannot bring the old ones back.
  EXPECT_EQ(page->textField("business")->text(), "Harbour Inn");
  EXPECT_TRUE(page->decimalsSwitch()->isChecked());
  // The bookings file on disk holds the five restored bookings.
  QFile bookings(dir_.filePath("lodgera-stays/bookings.json.json"));
  ASSERT_TRUE(bookings.open(QIODevice::ReadOnly));
  EXPECT_EQ(Json::parse(bookings.readAll().toStdString()).size(), 5u);
  grab(page, "settings-restored");

  // A language change during a restore rebuilds the page: the new one waits for the restore
  // too, then drops the edits it carried over for the restored details.
  setText(page, "business", "Unsaved edit");
  dialogs_->pickAnswers.push_back(runSync(readPickedFile(path)));
  dialogs_->confirmAnswers.push_back(true);
  click(page->restoreBackupButton());
  // Called straight after the click, while the restore is still running, so the rebuild happens
  // mid-restore.
  localization_->loadLanguage("de");
  auto* rebuilt = qobject_cast<SettingsPage*>(shell_->home()->currentPage());
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_NE(rebuilt, page);
  EXPECT_EQ(rebuilt->textField("business")->text(), "Unsaved edit");
  // The rebuilt page takes over the busy state, so its restore button stays disabled until the
  // restore ends.
  EXPECT_FALSE(rebuilt->restoreBackupButton()->isEnabled());
  ASSERT_TRUE(waitUntilIdle(rebuilt));
  EXPECT_EQ(rebuilt->textField("business")->text(), "Harbour Inn");
  EXPECT_TRUE(rebuilt->restoreBackupButton()->isEnabled());
  localization_->loadLanguage("en");
}

TEST_F(SettingsPageTest, RefusedFilesShowTheirMessageAndChangeNothing) {
  runSync(controller_->addSampleData());
  runSync(controller_->saveSettings(*parseJson(R"({"business":"Harbour Inn"})")));
  SettingsPage* page = openSettings();
  ASSERT_NE(page, nullptr);
  // An unsaved edit that every refusal must leave as it is.
  setText(page, "business", "Unsaved edit");
  const std::string before = data();
  // The stored settings bytes, compared at the end to show that no refusal writes settings.
  QFile settingsBefore(settingsFile());
  ASSERT_TRUE(settingsBefore.open(QIODevice::ReadOnly));
  const QByteArray storedSettings = settingsBefore.readAll();

  struct Case {
    const char* what;
    QByteArray bytes;
    QString message;  // empty: any message but success
  };
  // 15'728'641 is 15 × 1024 × 1024 + 1, so the limit counts a megabyte as 1,048,576 bytes. For
  // text that is cut off mid-JSON, only the absence of a success message is checked.
  const Case cases[] = {
      {"an object of something else", R"({"guests":[{"name":"Ana"}]})", "This is not a Lodgera backup file."},
      {"another application's backup",
       R"({"format":"velmora-other-app-backup","version":1,"settings":{},"counters":{},"tables":{}})",
       "This is not a Lodgera backup file."},
      {"a JSON array", "[1,2,3]", "This is not a Lodgera backup file."},
      {"one byte over 15 MB", QByteArray(15'728'641, ' '), "The file is larger than 15 MB."},
      {"text that is not JSON", "{\"format\": ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No confirmation answer is queued; the last check shows that the question is never asked for
    // these files.
    dialogs_->pickAnswers.push_back(PickedFile{"backup.json", c.bytes});
    click(page->restoreBackupButton());
    ASSERT_TRUE(waitUntilIdle(page));
    if (c.message.isEmpty()) {
      EXPECT_FALSE(snack().isEmpty());
      EXPECT_NE(snack(), "Backup restored.");
    } else {
      EXPECT_EQ(snack(), c.message);
    }
    // The data, the restore button and the page's unsaved edit are all checked after each case,
    // not only at the end.
    EXPECT_EQ(data(), before);
    EXPECT_TRUE(page->restoreBackupButton()->isEnabled());
    EXPECT_EQ(page->textField("business")->text(), "Unsaved edit");
  }
  QFile settingsAfter(settingsFile());
  ASSERT_TRUE(settingsAfter.open(QIODevice::ReadOnly));
  EXPECT_EQ(settingsAfter.readAll(), storedSettings);
  // A file that is refused is never offered.
  EXPECT_TRUE(dialogs_->confirmTitles.empty());
}

TEST_F(SettingsPageTest, DecliningTheQuestionChangesNothing) {
  runSync(controller_->addSampleData());
  SettingsPage* page = openSettings();
  ASSERT_NE(page, nullptr);
  // Backup text of the data after one round of sample data. A second round follows, so the current
  // data differs from this file.
  const QByteArray older = QByteArray::fromStdString(data());
  runSync(controller_->addSampleData());
  const std::string before = data();
  // The full folder content, so the check below catches a safety copy or any other file written
  // before the question was declined.
  const auto folderBefore = folderContent();

  // No answer queued: the question is declined.
  dialogs_->pickAnswers.push_back(PickedFile{"front desk.json", older});
  click(page->restoreBackupButton());
  ASSERT_TRUE(waitUntilIdle(page));
  ASSERT_EQ(dialogs_->confirmTitles, std::vector<QString>{"Restore this backup?"});
  // A name other than the one a save offers tells no day.
  EXPECT_EQ(dialogs_->confirmTexts.back().toStdString(),
            "front desk.json holds 5 bookings, 7 rooms, 5 guests, 2 extra charges, 3 payments. Everything on this "
            "device will be replaced by it. A copy of the current data is kept first.");
  // Declining shows no snack bar at all.
  EXPECT_EQ(SnackBar::current(&window_), nullptr);
  EXPECT_EQ(data(), before);
  EXPECT_EQ(folderContent(), folderBefore);
  EXPECT_TRUE(page->saveBackupButton()->isEnabled());
  EXPECT_TRUE(page->restoreBackupButton()->isEnabled());
  EXPECT_TRUE(page->sampleDataButton()->isEnabled());
  // All three data buttons are enabled again and the progress bar is hidden.
  EXPECT_FALSE(page->findChild<QProgressBar*>()->isVisible());
}

TEST_F(SettingsPageTest, CancelledDialogsDoNothing) {
  runSync(controller_->addSampleData());
  SettingsPage* page = openSettings();
  ASSERT_NE(page, nullptr);
  const std::string before = data();
  click(page->saveBackupButton());  // no answers queued: both dialogs are cancelled
  ASSERT_TRUE(waitUntilIdle(page));
  click(page->restoreBackupButton());
  ASSERT_TRUE(waitUntilIdle(page));
  // Each dialog was opened once: one save offer was recorded and one pick was asked for.
  EXPECT_EQ(dialogs_->saveOffers.size(), 1u);
  EXPECT_EQ(dialogs_->pickExtensions.size(), 1u);
  EXPECT_EQ(SnackBar::current(&window_), nullptr);
  EXPECT_EQ(data(), before);
  EXPECT_TRUE(page->saveBackupButton()->isEnabled());
  EXPECT_TRUE(page->restoreBackupButton()->isEnabled());
}

}  // namespace
