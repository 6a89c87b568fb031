/*
 * Drives the hotel screens through the shell that ShellFixture sets up. Each ScreensTest case
 * starts from the fixture's window, controller, scripted dialogs and store, acts through real
 * widgets with QTest clicks and keys, then checks both the widgets and the controller's database.
 * The fixture hands the shell a RecordingPrinter that it keeps, so printed folios can be read
 * back. TearDown undoes any language and layout direction a test switched. Coroutine work is
 * awaited with runSync, or by polling QTest::qWaitFor around settle(). Two plain tests pin
 * lowerCaseText and trimmedText, the text rules that search, forms and imports share.
 */
#include "support/offscreen.h"
#include "support/recording_printer.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "session/app_controller.h"
#include "session/localization.h"
#include "core/translator.h"
#include "hotel/hotel_definition.h"
#include "session/secure_store.h"
#include "screens/shell/app_shell.h"
#include "screens/lists/collection_list_page.h"
#include "screens/dashboard/dashboard_page.h"
#include "screens/detail/record_detail_screen.h"
#include "screens/form/record_form.h"
#include "screens/lists/record_list.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "support/run_sync.h"
#include "support/scripted_dialogs.h"
#include "support/shell_fixture.h"

using namespace lodgera;
using lodgera::testing::RecordingPrinter;
using lodgera::testing::runSync;
using lodgera::testing::ScriptedDialogs;
using lodgera::testing::settle;

namespace {

class ScreensTest : public lodgera::testing::ShellFixture {
 protected:
  // Overrides the fixture's printer hook with a fresh RecordingPrinter per test and keeps it in
  // printer_, so a test can read what check-out printed.
  std::shared_ptr<DocumentPrinter> printer() override {
    printer_ = std::make_shared<RecordingPrinter>();
    return printer_;
  }
  // The base teardown runs first. Translations and the layout direction are application-wide, so
  // the Arabic test's right-to-left setting would otherwise carry into later tests.
  void TearDown() override {
    ShellFixture::TearDown();
    installTranslations(nullptr);
    QApplication::setLayoutDirection(Qt::LeftToRight);
  }
  HomeScreen& home() { return *shell_->home(); }
  // Gives null when the home screen's current page is not a T, because qobject_cast fails, so
  // tests can ASSERT_NE on the result.
  template <class T>
  T* page() {
    return qobject_cast<T*>(home().currentPage());
  }
  // Finds the sample booking by its number field with a linear scan and throws runtime_error when
  // none has that number, so a missing sample fails the test loudly.
  const Record& bookingNumbered(const std::string& number) {
    for (const auto& r : controller_->database().table("bookings"))
      if (readText(r, "number") == number) return r;
    throw std::runtime_error("no booking " + number);
  }
  // Opens the booking through the shell and returns the page now on top as a detail screen, or
  // null if the top page is something else.
  RecordDetailScreen* openBooking(const std::string& number) {
    shell_->openRecord("bookings", bookingNumbered(number).id);
    settle();
    return qobject_cast<RecordDetailScreen*>(shell_->topPage());
  }
  // Gathers the text of every label named tileValue on the current page, in findChildren order;
  // the dashboard test reads positions 0 and 1 from it.
  QStringList tileValues() {
    QStringList out;
    for (auto* l : home().currentPage()->findChildren<QLabel*>("tileValue")) out << l->text();
    return out;
  }

  std::shared_ptr<RecordingPrinter> printer_;
};

// Matches the exact text and skips hidden buttons, so a button left in a hidden part of the page
// is not found. Gives null when nothing matches.
QPushButton* buttonNamed(QWidget* root, const QString& text) {
  for (auto* b : root->findChildren<QPushButton*>())
    if (b->text() == text && b->isVisible()) return b;
  return nullptr;
}

// The action button (filled), not the "Add charge" of the linked charges section.
QPushButton* actionButton(QWidget* root, const QString& text) {
  for (auto* b : root->findChildren<QPushButton*>())
    if (b->text() == text && b->isVisible() && b->objectName() == "filled") return b;
  return nullptr;
}

}  // namespace

// On first run the dashboard shows two welcome buttons. Loading sample data hides them and fills
// five tiles, and emptying every table brings the own-records button back.
TEST_F(ScreensTest, FirstRunWelcomeThenSampleDataFillsTheDashboard) {
  ASSERT_NE(page<DashboardPage>(), nullptr);
  auto* sample = buttonNamed(home().currentPage(), "Try with sample data");
  ASSERT_NE(sample, nullptr);
  EXPECT_NE(buttonNamed(home().currentPage(), "Start with my own records"), nullptr);
  QTest::mouseClick(sample, Qt::LeftButton);
  // Sample data loads asynchronously, so the test polls for up to 5000 ms until the welcome button
  // has gone.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    settle();
    return buttonNamed(home().currentPage(), "Try with sample data") == nullptr;
  }, 5000));
  EXPECT_EQ(buttonNamed(home().currentPage(), "Try with sample data"), nullptr);
  QStringList values = tileValues();
  ASSERT_EQ(values.size(), 5);
  EXPECT_EQ(values[0], "29%");
  EXPECT_EQ(values[1], "1");

  // "Start with my own records" opens the first collection, even after sample data was removed.
  for (const char* key : {"payments", "charges", "bookings", "guests", "rooms"}) {
    std::vector<Record> all;
    for (const auto& r : controller_->database().table(key)) all.push_back(r);
    for (const auto& r : all) controller_->database().remove(r);
  }
  // Writes the emptied database before checking that the welcome button returns.
  runSync(controller_->persist());
  settle();
  auto* own = buttonNamed(home().currentPage(), "Start with my own records");
  ASSERT_NE(own, nullptr);
  QTest::mouseClick(own, Qt::LeftButton);
  settle();
  EXPECT_EQ(home().destinationLabel(home().selectedIndex()), "Bookings");
  ASSERT_NE(page<CollectionListPage>(), nullptr);
  EXPECT_EQ(page<CollectionListPage>()->emptyTitle(), "No bookings yet");
}

// The new booking copies the guest, room and dates of BKG-0001, so saving it is refused. The
// refusal must name BKG-0001, keep the typed rate and add nothing.
TEST_F(ScreensTest, ARefusedBookingKeepsTheTypedValuesAndShowsTheMessage) {
  runSync(controller_->addSampleData());
  const auto& def = controller_->definition().collection("bookings");
  const Record& other = bookingNumbered("BKG-0001");
  Record working = controller_->newRecord(def, Json{{"guest", readText(other, "guest")}, {"room", readText(other, "room")},
                                                    {"in", readText(other, "in")}, {"out", readText(other, "out")}});
  std::size_t before = controller_->database().table("bookings").size();
  bool saved = false;
  RecordForm form(&window_, *controller_, *dialogs_, "New booking", "Save", def.fields, working.fields, [&](Json values) -> QCoro::Task<> {
    Record r = working;
    for (auto it = values.begin(); it != values.end(); ++it) r.fields[it.key()] = it.value();
    co_await controller_->save(r);
    saved = true;
  });
  form.show();
  auto* rate = qobject_cast<QLineEdit*>(form.editor("rate"));
  ASSERT_NE(rate, nullptr);
  // A rate of abc is refused under the field with Enter a number. Rs 9,000 then passes the field
  // check, so the second submit reaches the save and its refusal.
  rate->setText("abc");
  form.submit();
  settle();
  EXPECT_EQ(form.fieldMessage("rate"), "Enter a number");
  rate->setText("Rs 9,000");
  auto* notes = form.editor("notes");
  ASSERT_NE(notes, nullptr);
  form.submit();
  // The refusal comes from the awaited save, so the test polls up to 3000 ms for the form's error
  // message.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.errorMessage().isEmpty(); }, 3000));
  EXPECT_TRUE(form.errorMessage().contains("BKG-0001")) << form.errorMessage().toStdString();
  EXPECT_NE(form.findChild<NoticeBox*>(), nullptr);
  EXPECT_EQ(rate->text(), "Rs 9,000");  // what the user typed is kept
  EXPECT_FALSE(saved);
  // Compares the count taken before the form opened, so a record slipped in by the refused save
  // would show.
  EXPECT_EQ(controller_->database().table("bookings").size(), before);
}

// QString can hold half of a surrogate pair, as pasted text or text set by code may; Qt's plain
// conversion would store it as "?". The form refuses it under the field and saves nothing.
TEST_F(ScreensTest, PastedTextWithHalfASurrogatePairIsRefusedUnderTheField) {
  const auto& def = controller_->definition().collection("guests");
  // Each case is refused in both kinds of editor. The name field gets a lone high surrogate inside
  // the text, and the multi-line address field gets a lone low surrogate at the start.
  const QString half = QString("Ann") + QChar(char16_t(0xD83D)) + QString(" Lee");
  struct Case {
    const char* field;  // a one-line and a multi-line editor
    QString pasted;
  } cases[] = {{"name", half}, {"address", QChar(char16_t(0xDC00)) + QString("Main St")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const std::size_t before = controller_->database().table("guests").size();
    int saves = 0;
    Record working = controller_->newRecord(def, Json{{"name", "Bo"}});
    RecordForm form(&window_, *controller_, *dialogs_, "New guest", "Save", def.fields, working.fields,
                    [&](Json values) -> QCoro::Task<> {
                      Record r = working;
                      for (auto it = values.begin(); it != values.end(); ++it) r.fields[it.key()] = it.value();
                      co_await controller_->save(r);
                      ++saves;
                    });
    form.show();
    QWidget* editor = form.editor(c.field);
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    // Ctrl+A selects the editor's text so that Ctrl+V replaces it with the clipboard text rather
    // than inserting beside it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText(c.pasted);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line) {
      // Checks that the one-line editor really holds the lone surrogate before submitting, so the
      // refusal comes from the form and not from the editor.
      ASSERT_EQ(line->text(), c.pasted);
      QTest::keyClick(line, Qt::Key_Return);
    } else {
      ASSERT_TRUE(qobject_cast<QPlainTextEdit*>(editor)->toPlainText().contains(c.pasted));
      QTest::keyClick(form.editor("name"), Qt::Key_Return);  // Enter in a multi-line editor is a new line
    }
    settle();
    EXPECT_EQ(form.fieldMessage(c.field), "Contains a character that cannot be saved");
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(controller_->database().table("guests").size(), before);
    // A refused form stays open, so the same form can be corrected and saved below.
    EXPECT_TRUE(form.isVisible());

    // Typed over, the same form saves.
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    // Typing over the selected text replaces the bad value. Return is sent to the name field in
    // both cases, since Return in the address editor would add a new line.
    QTest::keyClicks(editor, "Ann Lee");
    QTest::keyClick(form.editor("name"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saves == 1; }, 3000));
    EXPECT_EQ(form.fieldMessage(c.field), "");
    // Reads the saved record back by the working record's id, so the check also proves the form
    // saved under that id.
    EXPECT_EQ(readText(*controller_->database().recordById("guests", working.id), c.field), "Ann Lee");
  }
}

// A date typed into the form is read like an imported one, within the picker's years; text that
// names no day is refused under the field, and clearing a date removes it.
TEST_F(ScreensTest, TypedDatesAreReadOrRefusedUnderTheField) {
  // A single optional date field is enough. Each case starts from 2026-01-01, so an empty stored
  // value can only come from the clearing case.
  const std::vector<FieldDef> fields{{"day", "Day", FieldType::date, false}};
  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused with "Enter a date"; "": no value
  } cases[] = {{"17 Dec 2026", "2026-12-17"}, {"2026-12-17", "2026-12-17"}, {"17/12/2026", "2026-12-17"},
               {"March 5th, 2027", "2027-03-05"}, {"31/02/2026", nullptr},       {"1949-12-31", nullptr},
               {"2100-01-02", nullptr},           {"tomorrow", nullptr},          {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    std::optional<Json> saved;
    RecordForm form(&window_, *controller_, *dialogs_, "Dates", "Save", fields, Json{{"day", "2026-01-01"}},
                    [&](Json values) -> QCoro::Task<> {
                      saved = values;
                      co_return;
                    });
    form.show();
    auto* line = qobject_cast<QLineEdit*>(form.editor("day"));
    ASSERT_NE(line, nullptr);
    // Select-all and Backspace clear the starting date before typing; typing over the selection
    // alone would not cover the empty case.
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, c.typed);
    QTest::keyClick(line, Qt::Key_Return);
    settle();
    if (!c.stored) {
      EXPECT_FALSE(saved.has_value());
      EXPECT_EQ(form.fieldMessage("day"), "Enter a date");
    } else {
      ASSERT_TRUE(saved.has_value());
      // A null Json, not an empty string, is expected for the cleared date, and the dump shows the
      // whole saved object on failure.
      EXPECT_EQ((*saved)["day"], *c.stored ? Json(c.stored) : Json()) << saved->dump();
    }
  }
}

// The rate editor's grandparent row is 779 px wide at a width of 819, which is 40 less than the
// form, so it follows the width. From 820 it stays at 360. The multi-line notes editor's parent is
// 736 px at 820.
TEST_F(ScreensTest, FormEditorsAreFullWidthBelow820AndFixedFrom820) {
  const auto& def = controller_->definition().collection("bookings");
  // The form has no parent window here, so its own resize sets the width that the layout reacts
  // to.
  RecordForm form(nullptr, *controller_, *dialogs_, "New booking", "Save", def.fields, Json::object(), [](Json) -> QCoro::Task<> { co_return; });
  form.show();
  form.resize(819, 600);
  settle();
  EXPECT_EQ(form.editor("rate")->parentWidget()->parentWidget()->width(), 779);
  form.resize(820, 600);
  settle();
  EXPECT_EQ(form.editor("rate")->parentWidget()->parentWidget()->width(), 360);
  EXPECT_EQ(form.editor("notes")->parentWidget()->width(), 736);
}

TEST_F(ScreensTest, FrontDeskFlowFromCheckInToCheckOutPrintsTheFolio) {
  runSync(controller_->addSampleData());
  // BKG-0003 in the sample data arrives today, so Check in is offered and Check out is not yet.
  auto* detail = openBooking("BKG-0003");  // arriving today
  ASSERT_NE(detail, nullptr);
  // Each action's change is written off the UI thread and the page is rebuilt when it is in:
  // a person's next click finds the page as it is then, so each click waits for its button.
  auto click = [&](const char* label) {
    QPushButton* button = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      settle();
      return (button = actionButton(detail, label)) != nullptr;
    }, 5000)) << label;
    if (button) QTest::mouseClick(button, Qt::LeftButton);
  };
  ASSERT_NE(actionButton(detail, "Check in"), nullptr);
  EXPECT_EQ(actionButton(detail, "Check out"), nullptr);
  click("Check in");
  ASSERT_TRUE(QTest::qWaitFor([&] { return actionButton(detail, "Check out") != nullptr; }, 3000));
  ASSERT_NE(SnackBar::current(detail), nullptr);
  EXPECT_EQ(SnackBar::current(detail)->text(), "Guest checked in.");

  // The value dialog's queued answer is taken by Add charge. The loop then waits until one charge
  // linked to this booking's id exists.
  dialogs_->valueAnswers.push_back(Json{{"date", "2026-12-16"}, {"description", "Dinner"}, {"category", "Food"}, {"amount", 1000}});
  click("Add charge");
  std::string id = detail->recordId();
  EXPECT_TRUE(QTest::qWaitFor([&] {
    settle();
    return controller_->database().recordsWhere("charges", "booking", id).size() == 1u;
  }, 5000));
  ASSERT_EQ(dialogs_->valueTitles.back(), "Add charge");

  // Leaving before the booked day is asked first; then check-out offers to take the balance,
  // and declined, the guest stays in.
  dialogs_->confirmAnswers = {true, false};
  click("Check out");
  EXPECT_TRUE(QTest::qWaitFor([&] {
    settle();
    return dialogs_->confirmTitles.size() == 2u;
  }, 5000));
  EXPECT_EQ(dialogs_->confirmTitles, (std::vector<QString>{"Check out early?", "Balance due"}));
  EXPECT_TRUE(printer_->printed.empty());
  EXPECT_EQ(readText(*controller_->database().recordById("bookings", id), "status"), "Checked in");

  // No value answer is queued, so this first click records the dialog's starting values and adds
  // nothing. The balance is read from the amount it offered.
  click("Receive payment");  // not answered: nothing added
  settle();
  double balance = dialogs_->valueInitials.back()["amount"].get<double>();
  EXPECT_GT(balance, 0.5);
  // Paying the whole offered balance by card makes the Receive payment action disappear, and the
  // loop waits up to 3000 ms for that.
  dialogs_->valueAnswers.push_back(Json{{"date", "2026-12-16"}, {"amount", balance}, {"method", "Card"}, {"ref", ""}});
  click("Receive payment");
  EXPECT_TRUE(QTest::qWaitFor([&] {
    settle();
    return actionButton(detail, "Receive payment") == nullptr;
  }, 3000));

  // With the balance paid, check-out asks only about leaving early. It then prints the Guest folio
  // and marks the booking Checked out.
  dialogs_->confirmAnswers.push_back(true);  // leaving early
  click("Check out");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !printer_->printed.empty(); }, 3000));
  EXPECT_EQ(printer_->printed.back().title, "Guest folio");
  EXPECT_EQ(readText(*controller_->database().recordById("bookings", id), "status"), "Checked out");
}

// A guest who still has a booking cannot be deleted. The refusal appears at once in a snack bar
// before any confirmation is asked, and the guest stays.
TEST_F(ScreensTest, DeletingAGuestWithBookingsIsRefusedInASnackBar) {
  runSync(controller_->addSampleData());
  const Record& booking = bookingNumbered("BKG-0001");
  std::string guestId = readText(booking, "guest");
  shell_->openRecord("guests", guestId);
  settle();
  auto* detail = qobject_cast<RecordDetailScreen*>(shell_->topPage());
  ASSERT_NE(detail, nullptr);
  // A confirmation answer is queued anyway, so the empty confirmTitles check below shows that no
  // confirmation was asked.
  dialogs_->confirmAnswers.push_back(true);
  runSync(detail->deleteRecord());
  settle();
  ASSERT_NE(SnackBar::current(detail), nullptr);
  EXPECT_TRUE(SnackBar::current(detail)->text().startsWith("This record is used by")) << SnackBar::current(detail)->text().toStdString();
  EXPECT_NE(controller_->database().recordById("guests", guestId), nullptr);
  EXPECT_TRUE(dialogs_->confirmTitles.empty());  // refused at once, nothing asked first
  // The unused answer is cleared so it cannot answer the booking's delete prompt.
  dialogs_->confirmAnswers.clear();

  // A booking goes with its charges and payments, and its page closes.
  auto* bookingPage = openBooking("BKG-0001");
  std::string bookingId = bookingPage->recordId();
  dialogs_->confirmAnswers.push_back(true);
  runSync(bookingPage->deleteRecord());
  settle();
  EXPECT_EQ(dialogs_->confirmTitles, std::vector<QString>{"Delete this booking?"});
  EXPECT_EQ(controller_->database().recordById("bookings", bookingId), nullptr);
  EXPECT_TRUE(controller_->database().recordsWhere("charges", "booking", bookingId).empty());
  EXPECT_TRUE(controller_->database().recordsWhere("payments", "booking", bookingId).empty());
  EXPECT_EQ(qobject_cast<RecordDetailScreen*>(shell_->topPage()), detail);
}

TEST_F(ScreensTest, SearchAndFilterOnBookings) {
  runSync(controller_->addSampleData());
  // Finds the Bookings destination by its label rather than a fixed index.
  for (int i = 0; i < home().destinationCount(); ++i)
    if (home().destinationLabel(i) == "Bookings") home().selectDestination(i);
  settle();
  auto* list = page<CollectionListPage>();
  ASSERT_NE(list, nullptr);
  std::size_t all = controller_->database().table("bookings").size();
  ASSERT_EQ(list->shownIds().size(), all);
  std::vector<std::string> arrivals;  // newest arrival first
  for (const auto& id : list->shownIds()) arrivals.push_back(readText(*controller_->database().recordById("bookings", id), "in"));
  // The list shows the newest arrival first. Arrival dates are compared as stored text, so reading
  // them in reverse must give ascending order.
  EXPECT_TRUE(std::is_sorted(arrivals.rbegin(), arrivals.rend()));
  EXPECT_EQ(list->searchField()->placeholderText(), "Search bookings");

  const Record& b1 = bookingNumbered("BKG-0001");
  std::string guestName = controller_->displayValue(b1, "guest");
  // The guest's displayed name is typed in upper case, so the search must ignore case to still
  // list BKG-0001.
  QTest::keyClicks(list->searchField(), QString::fromStdString(guestName).toUpper());
  settle();
  auto shown = list->shownIds();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(std::find(shown.begin(), shown.end(), b1.id), shown.end());

  // Search matches dates as the list displays them, such as dec 2026, and not only the stored ISO
  // form.
  list->searchField()->setText("dec 2026");  // dates are searched as displayed
  EXPECT_FALSE(list->shownIds().empty());
  list->searchField()->setText("no such text anywhere");
  EXPECT_EQ(list->emptyTitle(), "No matches");
  list->searchField()->clear();

  ASSERT_NE(list->filterBox(), nullptr);
  // The filter value is looked up in the combo box's item data. Every listed booking must then
  // have that source, and the page shows an empty title only when no booking has it.
  int agoda = list->filterBox()->findData("Agoda");
  ASSERT_GE(agoda, 0);
  list->filterBox()->setCurrentIndex(agoda);
  for (const auto& id : list->shownIds())
    EXPECT_EQ(readText(*controller_->database().recordById("bookings", id), "source"), "Agoda");
  bool anyAgoda = false;
  for (const auto& r : controller_->database().table("bookings")) anyAgoda |= readText(r, "source") == "Agoda";
  EXPECT_EQ(list->emptyTitle().isEmpty(), anyAgoda);
}

// The list's search and the form's sorted choices lower both sides with lowerText: a name
// stored in one case is found when typed in another, in the scripts of every shipped language.
TEST_F(ScreensTest, SearchFindsNamesTypedInAnotherCaseInEveryScript) {
  // No sample data is loaded, so each typed fragment must list exactly the one guest saved for its
  // case. The saved ids are kept in case order.
  const auto& guests = controller_->definition().collection("guests");
  struct Case {
    const char* stored;
    const char* typed;
  } cases[] = {
      {"\xC3\x89lodie Durand", "\xC3\xA9LODIE"},                 // Élodie / éLODIE
      {"J\xC3\xBCrgen Stra\xC3\x9F" "e", "J\xC3\x9CRGEN"},          // Jürgen / JÜRGEN
      {"\xC5\x9E\xC3\xBCkr\xC3\xBC Y\xC4\xB1lmaz", "\xC5\x9F\xC3\x9CKR\xC3\x9C"},  // Şükrü / şÜKRÜ
      {"\xC4\x90\xE1\xBA\xB7ng Th\xE1\xBB\x8B \xC6\xAF\xE1\xBB\x9B" "c", "\xC4\x91\xE1\xBA\xB6NG"},  // Đặng / đẶNG
      {"\xD0\x9F\xD1\x91\xD1\x82\xD1\x80 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2", "\xD0\x9F\xD0\x81\xD0\xA2\xD0\xA0"},  // Пётр / ПЁТР
      {"\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E", "\xE5\xB1\xB1\xE7\x94\xB0"},  // 山田 太郎 / 山田
      {"\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF \xD8\xB9\xD9\x84\xD9\x8A", "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF"},  // محمد علي / محمد
      {"\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80", "\xEA\xB9\x80"},  // 김민준 / 김
      {"\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xB9\xE0\xA5\x81\xE0\xA4\xB2", "\xE0\xA4\xB0\xE0\xA4\xBE"},  // राहुल / रा
  };
  std::vector<std::string> ids;
  for (const auto& c : cases)
    ids.push_back(runSync(controller_->save(controller_->newRecord(guests, Json{{"name", c.stored}}))).id);
  for (int i = 0; i < home().destinationCount(); ++i)
    if (home().destinationLabel(i) == "Guests") home().selectDestination(i);
  settle();
  auto* list = page<CollectionListPage>();
  ASSERT_NE(list, nullptr);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].stored);
    list->searchField()->setText(QString::fromUtf8(cases[i].typed));
    // Compares the shown ids with a one-element vector, so an extra match from another script
    // fails as well as a missing one.
    EXPECT_EQ(list->shownIds(), std::vector<std::string>{ids[i]});
  }
}

// Texts QString::toLower lowers in the cased scripts the interface and its guests write in are
// lowered the same by lowerText, so searches and sorted choices match as they did with Qt's rule.
TEST(LowerCaseText, AgreesWithQtOverTheCasedScriptsItCovers) {
  // Each range is inclusive at both ends. Every code point in the ranges is lowered one at a time
  // and compared with QString::toLower.
  const std::pair<char32_t, char32_t> blocks[] = {
      {0x0041, 0x024F},  // Latin, with the accented and African letters
      {0x0386, 0x03CE},  // modern Greek
      {0x0400, 0x052F},  // Cyrillic
      {0x0531, 0x0587},  // Armenian
      {0x10A0, 0x10FF}, {0x1C90, 0x1CBF},  // Georgian
      {0x1E00, 0x1EFF},  // Latin with further accents (Vietnamese)
      {0xFF01, 0xFF5E},  // full-width forms
  };
  for (const auto& [first, last] : blocks)
    for (char32_t cp = first; cp <= last; ++cp) {
      const QString letter = QString::fromUcs4(&cp, 1);
      // On failure the code point is printed in hex to identify the letter.
      EXPECT_EQ(lowerCaseText(letter), letter.toLower()) << std::hex << static_cast<std::uint32_t>(cp);
    }
}

// Fields are trimmed by the same rule as imports; the text between the ends is kept exactly,
// half of a surrogate pair included, so the form can still refuse it.
TEST(TrimmedText, CutsTheSharedWhiteSpaceAndKeepsTheRestAsTyped) {
  // A lone high surrogate is used to check that trimming keeps it as typed, both after cut leading
  // space and at the end of the text.
  const QString half(QChar(char16_t(0xD83D)));
  const struct {
    QString typed;
    QString kept;
  } cases[] = {
      {"  Ana Silva \t\n", "Ana Silva"},
      {QString::fromUtf8("\xC2\xA0" "Ana" "\xE3\x80\x80"), "Ana"},
      {QString::fromUtf8("\xE2\x80\xAF\xEF\xBB\xBF"), ""},
      {" " + half + "Ann ", half + "Ann"},
      {"Ann" + half, "Ann" + half},
      {QString::fromUtf8("\xF0\x9F\x98\x80 "), QString::fromUtf8("\xF0\x9F\x98\x80")},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmedText(c.typed), c.kept) << c.typed.toStdString();
}

TEST_F(ScreensTest, ResizingKeepsTheDestinationAndSwitchesTheNavigation) {
  // Destination 3 is chosen first, and every width must keep it selected.
  home().selectDestination(3);
  struct Case {
    int width;
    HomeScreen::NavMode mode;
  };
  // Widths up to 899 use the drawer, 900 to 1199 the compact rail, and 1200 and up the extended
  // rail. Returning to 899 checks that the switch back to the drawer also works.
  for (const Case& c : {Case{899, HomeScreen::NavMode::drawer}, Case{900, HomeScreen::NavMode::compactRail},
                        Case{1199, HomeScreen::NavMode::compactRail}, Case{1200, HomeScreen::NavMode::extendedRail},
                        Case{899, HomeScreen::NavMode::drawer}}) {
    window_.resize(c.width, 700);
    settle();
    EXPECT_EQ(home().width(), c.width);
    EXPECT_EQ(home().navMode(), c.mode) << c.width;
    EXPECT_EQ(home().selectedIndex(), 3) << c.width;
  }
  // The last case left the window at 899 in drawer mode, where the drawer can be opened.
  home().openDrawer();
  EXPECT_TRUE(home().drawerOpen());
}

TEST_F(ScreensTest, ArabicLaysTheInterfaceOutRightToLeftAndBack) {
  EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
  // Switching to ar makes both the application and the window right to left, and stores ar under
  // vm.lang.v1 in the secure store. Switching to en restores left to right.
  runSync(localization_->setLanguage("ar"));
  settle();
  EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(window_.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(secrets_.values().at("vm.lang.v1"), "ar");
  runSync(localization_->setLanguage("en"));
  settle();
  EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
}

TEST_F(ScreensTest, TheReminderNeedsSevenDigitsAndOpensAChatLink) {
  runSync(controller_->addSampleData());
  Json settings = controller_->database().settings();
  // A business name is saved first, so the reminder button is built at once instead of asking for
  // one.
  settings["business"] = "Casa Azul";  // without it the button asks for it first
  runSync(controller_->saveSettings(settings));
  const Record& booking = bookingNumbered("BKG-0001");
  Record guest = *controller_->database().recordById("guests", readText(booking, "guest"));
  struct Case {
    const char* phone;
    bool shown;
  };
  // Only digits count. +(92) 3-4 5 6 has 923456, six digits, so no link or button is shown. +(92)
  // 3-4 5 67 has 9234567, seven digits, and the link begins with the chat address and those
  // digits.
  for (const Case& c : {Case{"+(92) 3-4 5 6", false}, Case{"+(92) 3-4 5 67", true}}) {
    guest.set("phone", c.phone);
    runSync(controller_->save(guest));
    auto* detail = openBooking("BKG-0001");
    QString link = detail->reminderLink();
    EXPECT_EQ(!link.isEmpty(), c.shown) << c.phone;
    EXPECT_EQ(buttonNamed(detail, "WhatsApp reminder") != nullptr, c.shown) << c.phone;
    if (c.shown) {
      EXPECT_TRUE(link.startsWith(RecordDetailScreen::chatAddress() + "9234567?text=")) << link.toStdString();
      EXPECT_FALSE(link.contains(' '));  // the message is percent-encoded
      // Clicking the button must hand exactly the built link to the dialogs' link opener, compared
      // in fully encoded form.
      QTest::mouseClick(buttonNamed(detail, "WhatsApp reminder"), Qt::LeftButton);
      ASSERT_EQ(dialogs_->openedLinks.size(), 1u);
      EXPECT_EQ(dialogs_->openedLinks.back().toString(QUrl::FullyEncoded), link);
    }
    // Each case pops its detail page so the next openBooking finds a fresh page on top built from
    // the newly saved phone.
    shell_->popPage();
    settle();
  }
}

TEST_F(ScreensTest, DashboardTileColumnsFollowWidthAndCount) {
  // With a width of 1000, five tiles use 3 columns while four or eight tiles use 4. With five
  // tiles, a width of 700 gives 2 columns and 701 gives 3.
  EXPECT_EQ(DashboardPage::tileColumns(1000, 5), 3);
  EXPECT_EQ(DashboardPage::tileColumns(1000, 4), 4);
  EXPECT_EQ(DashboardPage::tileColumns(1000, 8), 4);
  EXPECT_EQ(DashboardPage::tileColumns(700, 5), 2);
  EXPECT_EQ(DashboardPage::tileColumns(701, 5), 3);
}
