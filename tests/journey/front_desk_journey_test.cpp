// The desk's day through the real window with the keyboard and the mouse: rooms, a guest and a
// booking typed in, check-in, an extra, a check-out put off, the payment, check-out and the
// folio printed to a PDF file.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>

#include "journey/journey_fixture.h"
#include "screens/lists/collection_list_page.h"
#include "screens/lists/record_list.h"

namespace lodgera::testing {
namespace {

class FrontDeskJourney : public JourneyFixture {
 protected:
  CollectionListPage* list() { return qobject_cast<CollectionListPage*>(shell_->home()->currentPage()); }
  // Ctrl+N on a list opens its "New" form; `steps` fill it in. True when the form came up.
  bool newRecord(std::function<void(QDialog&)> steps) {
    WhenModal form(isForm(), std::move(steps));
    press(Qt::Key_N, Qt::ControlModifier);
    return form.wait();
  }
  RecordForm& formOf(QDialog& dialog) { return static_cast<RecordForm&>(dialog); }
  QLineEdit* lineOf(QDialog& dialog, const std::string& key) {
    return qobject_cast<QLineEdit*>(formOf(dialog).editor(key));
  }
  // Opens the first row of the list on screen with a click.
  void openFirstRow() {
    RecordListView* view = list()->listView();
    click(view->viewport(), view->visualRect(view->model().index(0, 0)).center());
    settle();
  }
};

TEST_F(FrontDeskJourney, AWholeStayTypedInCheckedInPaidCheckedOutAndPrinted) {
  click(button("Start with my own records"));
  settle();

  // Rooms: a second room with the same number is refused in the form, which keeps what was typed.
  goTo("Rooms");
  ASSERT_TRUE(newRecord([&](QDialog& form) {
    EXPECT_EQ(QApplication::focusWidget(), formOf(form).editor("number"));
    type("201");
    press({Qt::Key_Tab, Qt::Key_Tab});
    type("2");
    press(Qt::Key_Tab);
    type("5000");
    press(Qt::Key_Return);
  }));
  ASSERT_TRUE(newRecord([&](QDialog& form) {
    type("201");
    press({Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab});
    type("4800");
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !formOf(form).errorMessage().isEmpty(); }, 3000));
    EXPECT_EQ(formOf(form).errorMessage(), "Another room already has this number. Give each room its own number.");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(lineOf(form, "rate")->text(), "4800");
    click(lineOf(form, "number"));
    press(Qt::Key_A, Qt::ControlModifier);
    type("202");
    press(Qt::Key_Return);
  }));
  settle();
  EXPECT_EQ(controller_->database().table("rooms").size(), 2u);

  goTo("Guests");
  ASSERT_TRUE(newRecord([&](QDialog&) {
    type("Amina Yusuf");
    press(Qt::Key_Tab);
    type("0712 345 678");
    press(Qt::Key_Return);
  }));
  settle();
  ASSERT_EQ(controller_->database().table("guests").size(), 1u);

  // The booking, keyboard only: drop-downs by arrow and F4, dates typed and picked with Space
  // and F4. Two refused saves (check-out before check-in) take no running number.
  goTo("Bookings");
  ASSERT_TRUE(newRecord([&](QDialog& form) {
    RecordForm& f = formOf(form);
    EXPECT_EQ(QApplication::focusWidget(), f.editor("guest"));
    press(Qt::Key_Down);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.editor("room"));
    press(Qt::Key_F4);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    press({Qt::Key_Down, Qt::Key_Return});
    EXPECT_EQ(qobject_cast<QComboBox*>(f.editor("room"))->currentText(), "202 · Single");  // the list opens on the first
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.editor("in"));
    type("16 Dec 2026");
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.editor("out"));
    type("15 Dec 2026");
    press({Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab});
    EXPECT_EQ(QApplication::focusWidget(), f.editor("rate"));
    type("4500");
    for (int attempt = 0; attempt < 2; ++attempt) {
      press(Qt::Key_Return);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !f.errorMessage().isEmpty(); }, 3000));
    }
    EXPECT_EQ(f.errorMessage(), "Check-out must be after check-in.");

    // Space on the wholly selected check-out opens the calendar on the typed day.
    WhenModal cancel(isDatePicker, [](QDialog&) { press(Qt::Key_Escape); });
    click(lineOf(form, "out"));  // a click in the text opens it too; cancelled, nothing changes
    ASSERT_TRUE(cancel.wait());
    EXPECT_EQ(lineOf(form, "out")->text(), "15 Dec 2026");
    lineOf(form, "out")->selectAll();
    WhenModal pick(isDatePicker, [](QDialog&) { press({Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Return}); });
    press(Qt::Key_Space);
    ASSERT_TRUE(pick.wait());
    EXPECT_EQ(lineOf(form, "out")->text(), "18 Dec 2026");
    // F4 opens it as well; Esc leaves the date as it was.
    WhenModal keep(isDatePicker, [](QDialog&) { press(Qt::Key_Escape); });
    press(Qt::Key_F4);
    ASSERT_TRUE(keep.wait());
    EXPECT_EQ(lineOf(form, "out")->text(), "18 Dec 2026");
    press(Qt::Key_Return);
  }));
  settle();
  ASSERT_EQ(controller_->database().table("bookings").size(), 1u);
  const Record& booking = *controller_->database().table("bookings").begin();
  EXPECT_EQ(readText(booking, "number"), "BKG-0001");
  EXPECT_EQ(readText(booking, "in"), "2026-12-16");
  EXPECT_EQ(readText(booking, "out"), "2026-12-18");
  EXPECT_EQ(readNumber(booking, "rate"), 4500);
  const std::string bookingId = booking.id;

  openFirstRow();
  ASSERT_NE(action("Check in"), nullptr);
  click(action("Check in"));
  EXPECT_EQ(waitForSnack("Guest checked in."), "Guest checked in.");
  ASSERT_TRUE(QTest::qWaitFor([&] { return action("Check out") != nullptr; }, 3000));

  WhenModal charge(isForm(), [&](QDialog&) {
    type("Dinner");
    press({Qt::Key_Tab, Qt::Key_Tab});
    type("1200");
    press(Qt::Key_Return);
  });
  click(action("Add charge"));
  ASSERT_TRUE(charge.wait());
  settle();
  ASSERT_EQ(controller_->database().recordsWhere("charges", "booking", bookingId).size(), 1u);

  // Leaving two days early is asked first; then check-out offers to take the balance, and
  // declined, the guest stays in.
  dialogs_->confirmAnswers = {true, false};
  click(action("Check out"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs_->confirmTitles.size() == 2u; }, 5000));
  EXPECT_EQ(dialogs_->confirmTitles, (std::vector<QString>{"Check out early?", "Balance due"}));
  EXPECT_TRUE(printDialog_->jobs.isEmpty());
  EXPECT_EQ(readText(*controller_->database().recordById("bookings", bookingId), "status"), "Checked in");

  // The payment form starts with the balance: Enter takes it.
  WhenModal pay(isForm(), [&](QDialog& form) {
    EXPECT_EQ(lineOf(form, "amount")->text(), "10200");
    press(Qt::Key_Return);
  });
  click(action("Receive payment"));
  ASSERT_TRUE(pay.wait());
  settle();
  auto payments = controller_->database().recordsWhere("payments", "booking", bookingId);
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_EQ(readText(*payments.front(), "number"), "RCT-0001");

  dialogs_->confirmAnswers.push_back(true);  // leaving early
  click(action("Check out"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !printDialog_->jobs.isEmpty(); }, 8000));
  EXPECT_EQ(readText(*controller_->database().recordById("bookings", bookingId), "status"), "Checked out");
  QFile pdf(printDialog_->path);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5) == "%PDF-");
  QProcess text;
  text.start("pdftotext", {printDialog_->path, "-"});
  if (text.waitForFinished(10000) && text.exitCode() == 0) {
    const QString folio = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(folio.contains("BKG-0001")) << folio.toStdString();
    EXPECT_TRUE(folio.contains("Amina Yusuf")) << folio.toStdString();
  }
}

}  // namespace
}  // namespace lodgera::testing
