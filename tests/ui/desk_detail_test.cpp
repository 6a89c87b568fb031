// The record page at the desk, through the real window: check-out that takes the balance
// first, early check-out, the page keeping its place, the bookings of a guest and of a room,
// a refused delete and the reminder without a browser or a business name.
#include "support/offscreen.h"
#include "support/recording_printer.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "core/formatting.h"
#include "journey/journey_fixture.h"
#include "screens/detail/record_detail_screen.h"
#include "screens/lists/record_list.h"
#include "screens/settings/settings_page.h"
#include "screens/widgets/theme.h"

namespace lodgera::testing {
namespace {

// A question or an offer: a dialog that is neither a form nor the date picker.
bool isQuestion(QWidget* w) {
  return qobject_cast<QDialog*>(w) && !qobject_cast<RecordForm*>(w) && !isDatePicker(w);
}

// The message a question shows under its title.
QString questionText(QDialog& dialog) {
  for (auto* label : dialog.findChildren<QLabel*>())
    if (label->objectName() != "sectionTitle") return label->text();
  return {};
}

class DeskDetail : public JourneyFixture {
 protected:
  bool realQuestions() const override { return true; }
  std::shared_ptr<DocumentPrinter> printer() override {
    printer_ = std::make_shared<RecordingPrinter>();
    return printer_;
  }

  Record save(const std::string& collection, Json values) {
    return runSync(controller_->save(controller_->newRecord(controller_->definition().collection(collection), values)));
  }
  void setBusiness(const std::string& name) {
    Json settings = controller_->database().settings();
    settings["business"] = name;
    runSync(controller_->saveSettings(settings));
  }
  std::string day(int offset) const { return dateText(addDays(clock_.today(), offset)); }
  Record booking(const Record& guest, const Record& room, int in, int out, const char* status, double rate = 1000) {
    return save("bookings", Json{{"guest", guest.id}, {"room", room.id}, {"in", day(in)}, {"out", day(out)},
                                 {"rate", rate}, {"status", status}});
  }
  RecordDetailScreen* open(const Record& record) {
    shell_->openRecord(record.collection, record.id);
    settle();
    return qobject_cast<RecordDetailScreen*>(shell_->topPage());
  }
  std::string status(const Record& booking) const {
    return readText(*controller_->database().recordById("bookings", booking.id), "status");
  }
  // The page is rebuilt once a change is written: the next click waits for its button.
  QPushButton* waitForAction(const QString& text) {
    QPushButton* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = action(text)) != nullptr; }, 5000);
    return found;
  }

  static QLineEdit* lineOf(QDialog& form, const std::string& key) {
    return qobject_cast<QLineEdit*>(static_cast<RecordForm&>(form).editor(key));
  }

  std::shared_ptr<RecordingPrinter> printer_;
};

// Check-out with a balance due names the amount and offers to take it there: Cancel leaves the
// guest in; "Receive payment" opens the payment form filled with the balance, and once it is
// saved the check-out goes on by itself and prints the folio.
TEST_F(DeskDetail, CheckOutWithABalanceDueTakesThePaymentThenChecksOut) {
  Record guest = save("guests", Json{{"name", "Amina Yusuf"}});
  Record room = save("rooms", Json{{"number", "201"}, {"rate", 1500}});
  Record stay = booking(guest, room, -1, 0, "Checked in", 1500);
  ASSERT_NE(open(stay), nullptr);

  QString asked;
  WhenModal cancel(isQuestion, [&](QDialog& dialog) {
    asked = questionText(dialog);
    EXPECT_NE(button("Receive payment", &dialog), nullptr);
    click(button("Cancel", &dialog));
  });
  click(action("Check out"));
  ASSERT_TRUE(cancel.wait());
  EXPECT_EQ(asked, "Balance due: Rs 1,500. Receive it before checking out.");
  settle();
  EXPECT_EQ(status(stay), "Checked in");
  EXPECT_TRUE(controller_->database().recordsWhere("payments", "booking", stay.id).empty());

  WhenModal offer(isQuestion, [&](QDialog& dialog) { click(button("Receive payment", &dialog)); });
  WhenModal pay(isForm(), [&](QDialog& form) {
    EXPECT_EQ(lineOf(form, "amount")->text(), "1500");
    press(Qt::Key_Return);
  });
  click(waitForAction("Check out"));
  ASSERT_TRUE(offer.wait());
  ASSERT_TRUE(pay.wait());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !printer_->printed.empty(); }, 5000));
  EXPECT_EQ(printer_->printed.back().title, "Guest folio");
  EXPECT_EQ(status(stay), "Checked out");
  auto payments = controller_->database().recordsWhere("payments", "booking", stay.id);
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_EQ(readNumber(*payments.front(), "amount"), 1500);
}

// Leaving before the booked departure is asked first, naming that day; Cancel changes nothing.
// A stay that is over or called off offers no charge or payment as a desk action.
TEST_F(DeskDetail, EarlyCheckOutAsksFirstAndAFinishedStayOffersNoChargeOrPayment) {
  Record guest = save("guests", Json{{"name", "Amina Yusuf"}});
  Record room = save("rooms", Json{{"number", "201"}, {"rate", 1000}});
  Record stay = booking(guest, room, -1, 2, "Checked in");
  save("payments", Json{{"booking", stay.id}, {"amount", 3000}});
  const QString departure = QString::fromStdString(formatDate(parseIsoDate(day(2))));
  auto* page = open(stay);
  ASSERT_NE(page, nullptr);

  for (const char* answer : {"Cancel", "Check out"}) {
    SCOPED_TRACE(answer);
    QString asked;
    WhenModal question(isQuestion, [&](QDialog& dialog) {
      asked = questionText(dialog);
      click(button(answer, &dialog));
    });
    click(waitForAction("Check out"));
    ASSERT_TRUE(question.wait());
    EXPECT_EQ(asked, "The booked departure date is " + departure + ". Check the guest out today?");
    if (QString(answer) == "Cancel") {
      settle();
      EXPECT_EQ(status(stay), "Checked in");
      EXPECT_TRUE(printer_->printed.empty());
    }
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !printer_->printed.empty(); }, 5000));
  settle();
  EXPECT_EQ(status(stay), "Checked out");
  EXPECT_NE(button("Guest folio / invoice", page), nullptr);  // the page as rebuilt is up
  EXPECT_EQ(action("Add charge"), nullptr);
  EXPECT_EQ(action("Receive payment"), nullptr);

  // Called off with money still owed: settled through its payments list, not a desk action.
  Record cancelled = booking(guest, room, 5, 7, "Cancelled");
  ASSERT_NE(open(cancelled), nullptr);
  EXPECT_EQ(action("Add charge"), nullptr);
  EXPECT_EQ(action("Receive payment"), nullptr);
  EXPECT_NE(button("Add payment", shell_->topPage()), nullptr);
}

// The page is rebuilt after every change; the person reading it stays where they scrolled to.
TEST_F(DeskDetail, ThePageKeepsItsScrollPositionAcrossAnAction) {
  Record guest = save("guests", Json{{"name", "Amina Yusuf"}});
  Record room = save("rooms", Json{{"number", "201"}, {"rate", 1000}});
  Record stay = booking(guest, room, 0, 3, "Reserved");
  for (int i = 0; i < 20; ++i)
    save("charges", Json{{"booking", stay.id}, {"date", day(0)}, {"description", "Tea " + std::to_string(i)},
                         {"category", "Food"}, {"amount", 50}});
  auto* page = open(stay);
  ASSERT_NE(page, nullptr);
  auto* scroll = page->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 400; }, 3000)) << bar->maximum();

  // Two notches of the mouse wheel down: the action buttons are still in view.
  QWidget* viewport = scroll->viewport();
  const QPointF at = viewport->rect().center();
  QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
  pause();
  const int scrolled = bar->value();
  ASSERT_GT(scrolled, 0);

  click(action("Check in"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return action("Check out") != nullptr; }, 5000));
  // The new rows are shown a turn of the event loop later; the page is laid out again then.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (auto* rows : page->findChildren<RecordListView*>())
      if (rows->isVisible()) return true;
    return false;
  }, 5000));
  settle();
  EXPECT_EQ(bar->value(), scrolled);
  EXPECT_EQ(status(stay), "Checked in");

  // From the keyboard: the button pressed keeps the focus when the rebuilt page still has it.
  QPushButton* addCharge = action("Add charge");
  ASSERT_NE(addCharge, nullptr);
  addCharge->setFocus();
  WhenModal charge(isForm(), [&](QDialog&) {
    // The form opens on the description.
    type("Dinner");
    press({Qt::Key_Tab, Qt::Key_Tab});
    type("800");
    press(Qt::Key_Return);
  });
  press(Qt::Key_Space);
  ASSERT_TRUE(charge.wait());
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return controller_->database().recordsWhere("charges", "booking", stay.id).size() == 21u;
  }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    auto* focus = qobject_cast<QPushButton*>(window_.focusWidget());
    return focus && focus != addCharge && focus->text() == "Add charge" && focus->isVisible();
  }, 5000));
  settle();
  EXPECT_EQ(bar->value(), scrolled);
}

// A guest's page lists their bookings, the latest arrival first; a room's page lists what is
// coming (from today on, earliest first) and then its past stays, the latest first. Each row
// shows its balance and opens the booking.
TEST_F(DeskDetail, GuestAndRoomPagesListTheirBookingsInDeskOrder) {
  Record amina = save("guests", Json{{"name", "Amina Yusuf"}});
  Record bao = save("guests", Json{{"name", "Bao Tran"}});
  Record r101 = save("rooms", Json{{"number", "101"}, {"rate", 1000}});
  Record r102 = save("rooms", Json{{"number", "102"}, {"rate", 1000}});
  // Made out of date order, so neither the order of entry nor the number decides.
  Record today = booking(amina, r101, 0, 2, "Reserved");
  Record longAgo = booking(amina, r101, -10, -8, "Checked out");
  Record later = booking(bao, r101, 10, 12, "Reserved");
  Record inHouse = booking(amina, r101, -1, 0, "Checked in");
  Record soon = booking(amina, r102, 3, 5, "Reserved");
  Record lastWeek = booking(bao, r101, -5, -3, "Checked out");
  save("payments", Json{{"booking", longAgo.id}, {"amount", 2000}});

  auto shownBookings = [&](RecordDetailScreen* page) {
    std::vector<std::string> ids;
    RecordListView* list = nullptr;
    for (auto* view : page->findChildren<RecordListView*>())
      if (view->isVisible() && view->model().collection() == "bookings") list = view;
    if (!list) return ids;
    for (int row = 0; row < list->model().rowCount(); ++row) ids.push_back(list->model().idAt(row));
    return ids;
  };
  struct Case {
    Record owner;
    std::vector<std::string> expected;
  } cases[] = {
      {amina, {soon.id, today.id, inHouse.id, longAgo.id}},
      {r101, {today.id, later.id, inHouse.id, lastWeek.id, longAgo.id}},
      {r102, {soon.id}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner.collection + " " + c.owner.id);
    auto* page = open(c.owner);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(shownBookings(page), c.expected);
    shell_->popPage();
    settle();
  }

  // The balance is on the row, and a click on it opens the booking.
  auto* page = open(amina);
  RecordListView* list = nullptr;
  for (auto* view : page->findChildren<RecordListView*>())
    if (view->model().collection() == "bookings") list = view;
  ASSERT_NE(list, nullptr);
  const QModelIndex last = list->model().index(3, 0);
  EXPECT_TRUE(list->model().data(last, RecordListModel::SubtitleRole).toString().contains("Balance due: Rs 0"));
  const QModelIndex first = list->model().index(0, 0);
  EXPECT_TRUE(list->model().data(first, RecordListModel::SubtitleRole).toString().contains("Balance due: Rs 2,000"));
  click(list->viewport(), list->visualRect(first).center());
  settle();
  auto* opened = qobject_cast<RecordDetailScreen*>(shell_->topPage());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->recordId(), soon.id);
}

// A delete that will be refused says so at once, with no "cannot be undone" question first,
// counting the records in the right number.
TEST_F(DeskDetail, ARefusedDeleteIsRefusedAtOnceInTheRightNumber) {
  Record amina = save("guests", Json{{"name", "Amina Yusuf"}});
  Record bao = save("guests", Json{{"name", "Bao Tran"}});
  Record room = save("rooms", Json{{"number", "101"}, {"rate", 1000}});
  booking(amina, room, 0, 1, "Reserved");  // BKG-0001
  booking(bao, room, 1, 2, "Reserved");
  booking(bao, room, 2, 3, "Reserved");
  struct Case {
    Record target;
    QString refusal;
  } cases[] = {
      {amina, "This record is used by 1 other record (booking BKG-0001). Delete or change it first."},
      {room, "This record is used by 3 other records (booking BKG-0001). Delete or change those first."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal.toStdString());
    auto* page = open(c.target);
    ASSERT_NE(page, nullptr);
    // Should a question come up after all, it is cancelled so the test fails instead of hanging.
    WhenModal unexpected(isQuestion, [&](QDialog& dialog) { click(button("Cancel", &dialog)); }, 1000);
    clearSnack();
    click(iconButton("Delete", page));
    EXPECT_EQ(waitForSnack(c.refusal), c.refusal);
    EXPECT_TRUE(dialogs_->confirmTitles.empty());
    EXPECT_NE(controller_->database().recordById(c.target.collection, c.target.id), nullptr);
    EXPECT_EQ(shell_->topPage(), page);
    shell_->popPage();
    settle();
  }
}

// The reminder tells when no browser opens; without a business name it asks for it first and
// leads to Settings instead of sending "at  is confirmed".
TEST_F(DeskDetail, TheReminderSaysWhenNoBrowserOpensAndAsksForTheBusinessNameFirst) {
  Record guest = save("guests", Json{{"name", "Amina Yusuf"}, {"phone", "+254 712 345 678"}});
  Record room = save("rooms", Json{{"number", "201"}, {"rate", 1000}});
  Record stay = booking(guest, room, 2, 4, "Reserved");
  setBusiness("Baobab Inn");
  auto* page = open(stay);
  ASSERT_NE(page, nullptr);

  dialogs_->linkAnswers.push_back(false);
  click(button("WhatsApp reminder", page));
  ASSERT_EQ(dialogs_->openedLinks.size(), 1u);
  EXPECT_TRUE(QUrl::fromPercentEncoding(dialogs_->openedLinks[0].toEncoded()).contains("Baobab Inn"));
  EXPECT_EQ(waitForSnack("No application could open the link. Install a web browser and try again."),
            "No application could open the link. Install a web browser and try again.");

  setBusiness("  ");
  settle();
  for (const char* answer : {"Cancel", "Open Settings"}) {
    SCOPED_TRACE(answer);
    QString title;
    WhenModal ask(isQuestion, [&](QDialog& dialog) {
      title = dialog.windowTitle();
      click(button(answer, &dialog));
    });
    click(button("WhatsApp reminder", page));
    ASSERT_TRUE(ask.wait());
    settle();
    EXPECT_EQ(title, "Add your business name first");
    EXPECT_EQ(dialogs_->openedLinks.size(), 1u);  // no chat with a broken text
  }
  EXPECT_EQ(shell_->topPage(), nullptr);
  EXPECT_NE(qobject_cast<SettingsPage*>(shell_->home()->currentPage()), nullptr);
}

// A document printed without a business name goes on printing, with a hint the first time only.
TEST_F(DeskDetail, PrintingWithoutABusinessNameHintsOnceAndPrints) {
  Record guest = save("guests", Json{{"name", "Amina Yusuf"}});
  Record room = save("rooms", Json{{"number", "201"}, {"rate", 1000}});
  Record stay = booking(guest, room, 2, 4, "Reserved");
  auto* page = open(stay);
  ASSERT_NE(page, nullptr);
  const QString hint = "Your business name is not set yet, so documents print without it. Add it in Settings.";

  click(button("Booking confirmation", page));
  ASSERT_TRUE(QTest::qWaitFor([&] { return printer_->printed.size() == 1u; }, 5000));
  EXPECT_EQ(snack(), hint);
  clearSnack();
  click(button("Registration card", page));
  ASSERT_TRUE(QTest::qWaitFor([&] { return printer_->printed.size() == 2u; }, 5000));
  EXPECT_EQ(snack(), QString());
}

}  // namespace
}  // namespace lodgera::testing
