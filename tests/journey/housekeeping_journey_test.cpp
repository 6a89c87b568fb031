// Housekeeping through the real window: a check-out leaves the room dirty, the rooms list
// shows and filters it, the room page sets it back with the keyboard, and the housekeeping
// report lists the day's rooms and prints.
#include <QComboBox>
#include <QProcess>
#include <QTableWidget>

#include "core/record_database.h"
#include "hotel/housekeeping.h"
#include "journey/journey_fixture.h"
#include "screens/lists/collection_list_page.h"
#include "screens/lists/record_list.h"
#include "screens/reports/reports_page.h"
#include "support/run_sync.h"

namespace lodgera::testing {
namespace {

class HousekeepingJourney : public JourneyFixture {
 protected:
  CollectionListPage* list() { return qobject_cast<CollectionListPage*>(shell_->home()->currentPage()); }
  void openRow(int row) {
    RecordListView* view = list()->listView();
    click(view->viewport(), view->visualRect(view->model().index(row, 0)).center());
    settle();
  }
  const Record& roomNumbered(const std::string& number) {
    return *controller_->database().recordsWhere("rooms", "number", Json(number)).front();
  }
  // Two rooms and a guest leaving 101 today with nothing owed; 102 has a guest staying on.
  void SetUp() override {
    JourneyFixture::SetUp();
    runSync(controller_->apply([](RecordDatabase& db) {
      Record r101 = db.insert("rooms", Json{{"number", "101"}, {"type", "Double"}, {"rate", 100}});
      Record r102 = db.insert("rooms", Json{{"number", "102"}, {"type", "Twin"}, {"rate", 100}});
      Record amina = db.insert("guests", Json{{"name", "Amina Yusuf"}});
      Record omar = db.insert("guests", Json{{"name", "Omar Haddad"}});
      Record leaving = db.insert("bookings",
                                 Json{{"guest", amina.id}, {"room", r101.id}, {"in", "2026-12-14"}, {"out", "2026-12-16"},
                                      {"rate", 100}, {"status", "Checked in"}},
                                 std::string("BKG-"));
      db.insert("payments", Json{{"booking", leaving.id}, {"date", "2026-12-16"}, {"amount", 200}},
                std::string("RCT-"));
      db.insert("bookings",
                Json{{"guest", omar.id}, {"room", r102.id}, {"in", "2026-12-15"}, {"out", "2026-12-18"},
                     {"rate", 100}, {"status", "Checked in"}},
                std::string("BKG-"));
    }));
    settle();
  }
};

TEST_F(HousekeepingJourney, CheckOutLeavesTheRoomDirtyUntilItIsMarkedClean) {
  goTo("Bookings");
  openRow(1);  // newest first: BKG-0001, Amina's stay, is the second row
  ASSERT_NE(action("Check out"), nullptr);
  click(action("Check out"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !printDialog_->jobs.isEmpty(); }, 8000));
  EXPECT_EQ(roomHousekeeping(roomNumbered("101")), HousekeepingState::dirty);
  EXPECT_EQ(roomHousekeeping(roomNumbered("102")), HousekeepingState::clean);
  press(Qt::Key_Escape);
  settle();

  // The rooms list names the state on each row, and its drop-down keeps the dirty ones.
  goTo("Rooms");
  RecordListModel& rows = list()->listView()->model();
  ASSERT_EQ(rows.rowCount(), 2);
  EXPECT_TRUE(rows.data(rows.index(0, 0), Qt::AccessibleTextRole).toString().contains("Housekeeping: Dirty"));
  EXPECT_TRUE(rows.data(rows.index(1, 0), Qt::AccessibleTextRole).toString().contains("Housekeeping: Clean"));
  QComboBox* states = list()->listFilterBox();
  ASSERT_NE(states, nullptr);
  EXPECT_EQ(states->accessibleName(), "Housekeeping");
  click(states);
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
  press({Qt::Key_Home, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
  settle();
  EXPECT_EQ(states->currentText(), "Dirty");
  ASSERT_EQ(list()->shownIds(), (std::vector<std::string>{roomNumbered("101").id}));

  // On the room page the state is set from the keyboard: the form opens on the state, offered
  // as cleaned; Tab to who did it, type the name, Enter saves.
  openRow(0);
  QPushButton* housekeeping = action("Housekeeping");
  ASSERT_NE(housekeeping, nullptr);
  WhenModal form(isForm(), [](QDialog&) {
    press(Qt::Key_Tab);
    type("Sana");
    press(Qt::Key_Return);
  });
  housekeeping->setFocus();
  press(Qt::Key_Space);
  ASSERT_TRUE(form.wait());
  settle();
  EXPECT_EQ(roomHousekeeping(roomNumbered("101")), HousekeepingState::clean);
  auto change = lastHousekeepingChange(roomNumbered("101"));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->by, "Sana");
  EXPECT_EQ(change->at.substr(0, 10), "2026-12-16");
}

TEST_F(HousekeepingJourney, TheReportListsTodaysRoomsAndPrints) {
  goTo("Reports");
  QFrame* housekeepingCard = nullptr;
  for (auto* card : shell_->home()->currentPage()->findChildren<QFrame*>("card"))
    for (auto* label : card->findChildren<QLabel*>())
      if (label->text() == "Housekeeping") housekeepingCard = card;
  ASSERT_NE(housekeepingCard, nullptr);
  click(housekeepingCard);
  settle();
  auto* page = qobject_cast<ReportPage*>(shell_->topPage());
  ASSERT_NE(page, nullptr);
  QTableWidget* table = page->tableView();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 2);
  auto cell = [&](int r, int c) { return table->item(r, c)->text(); };
  EXPECT_EQ(cell(0, 0), "101");
  EXPECT_EQ(cell(0, 2), "Departure");
  EXPECT_EQ(cell(0, 4), "Amina Yusuf");
  EXPECT_EQ(cell(1, 0), "102");
  EXPECT_EQ(cell(1, 2), "Stay-over");
  EXPECT_EQ(cell(1, 4), "Omar Haddad");

  click(button("Print or save PDF"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !printDialog_->jobs.isEmpty(); }, 8000));
  QProcess text;
  text.start("pdftotext", {"-layout", printDialog_->path, "-"});
  if (text.waitForFinished(10000) && text.exitCode() == 0) {
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains("Housekeeping")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Stay-over")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Omar Haddad")) << printed.toStdString();
  }
}

}  // namespace
}  // namespace lodgera::testing
