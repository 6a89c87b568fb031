// The room board as a person uses it: clicks and drags on the days, the keys, right-to-left
// and printing; and the index the board finds its bars through, against a plain scan.
#include "support/offscreen.h"
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

#include "core/board_index.h"
#include "core/record_database.h"
#include "screens/board/room_board_page.h"
#include "screens/detail/record_detail_screen.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/widgets.h"
#include "support/person.h"
#include "support/recording_printer.h"
#include "support/shell_fixture.h"

namespace lodgera::testing {
namespace {

// Dereferences the parsed date unchecked, so every text passed in must be a valid ISO date.
Date day(const char* text) { return *parseIsoDate(text); }

// Only visible buttons with exactly this text count; the first match wins, and no match records a
// failure and yields null.
QAbstractButton* buttonWithText(QWidget* root, const QString& text) {
  for (auto* button : root->findChildren<QAbstractButton*>())
    if (button->isVisible() && button->text() == text) return button;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// Rooms are ordered first by their type's place in the room type choices (Single, then Double,
// then Suite here), with a type outside those choices ("Garden") after them all. Within a type the
// digits compare by value, so "Suite-2" comes before "Suite-10" and "9" before "10", and "009"
// stays ahead of "9", which has the same value.
TEST(BoardIndexRules, RoomsGoByTypeInChoiceOrderThenByNumberAsPeopleCountThem) {
  FixedClock clock(day("2026-12-16"));
  RecordDatabase db(clock);
  const AppDefinition app = buildHotelDefinition();
  // Types in the order the room type choices list them; an unknown type after them.
  for (auto [number, type] : {std::pair{"Suite-2", "Suite"}, {"10", "Double"}, {"9", "Double"}, {"G1", "Garden"},
                              {"101", "Single"}, {"Suite-10", "Suite"}, {"009", "Double"}})
    db.insert("rooms", Json{{"number", number}, {"type", type}});
  const BoardIndex index(app, db);
  std::vector<std::string> order;
  for (const auto& row : index.rows()) order.push_back(readText(*row.record, "number"));
  EXPECT_EQ(order, (std::vector<std::string>{"101", "009", "9", "10", "Suite-2", "Suite-10", "G1"}));
}

// Checks the index's window and day lookups against a brute-force scan of the same stays, rebuilt
// by the rule the index is expected to follow.
TEST(BoardIndexRules, BarsOfAWindowAreThoseAPlainScanFinds) {
  FixedClock clock(day("2026-12-16"));
  RecordDatabase db(clock);
  const AppDefinition app = buildHotelDefinition();
  const std::string room = db.insert("rooms", Json{{"number", "1"}, {"type", "Single"}}).id;
  struct Stay {
    const char* in;
    const char* out;
    const char* status;
  };
  // A long past stay overlapping short ones (history a peer kept), a missing check-out (one
  // night), a check-out before check-in (one night), a cancelled and a no-show stay (no bar).
  const Stay stays[] = {{"2026-11-01", "2026-12-30", "Checked out"}, {"2026-12-02", "2026-12-04", "Checked out"},
                        {"2026-12-10", "", "Reserved"},              {"2026-12-20", "2026-12-18", "Reserved"},
                        {"2026-12-21", "2026-12-24", "Cancelled"},    {"2026-12-22", "2026-12-25", "No-show"},
                        {"2026-12-26", "2027-01-02", "Checked in"}};
  for (const Stay& s : stays) db.insert("bookings", Json{{"room", room}, {"in", s.in}, {"out", s.out}, {"status", s.status}});
  const BoardIndex index(app, db);
  // Seven stays less the cancelled one and the no-show one leave five bars.
  EXPECT_EQ(index.barCount(), 5u);
  // A bar covers its start day up to but not including its end day, the day of check-out.
  auto covers = [](const BoardBar& b, Date d) { return !(d < b.start) && d < b.end; };
  std::vector<BoardBar> all;
  for (const Stay& s : stays) {
    if (std::string(s.status) == "Cancelled" || std::string(s.status) == "No-show") continue;
    Date in = day(s.in);
    auto out = parseIsoDate(s.out);
    // A missing or non-increasing check-out gives one night: the stay in on the 20th and out on
    // the 18th becomes a bar from the 20th to the 21st. The record and row are left empty because
    // only the dates are compared.
    all.push_back(BoardBar{nullptr, 0, in, out && in < *out ? *out : addDays(in, 1)});
  }
  // Windows start from 50 days before to 27 days after the 16th, in steps of three, with lengths
  // from one day to two months, so they cross the overlapping stays and the turn of the year.
  for (int from = -50; from < 30; from += 3)
    for (int length : {1, 2, 7, 60}) {
      const Date a = addDays(day("2026-12-16"), from), b = addDays(a, length);
      std::size_t expected = 0;
      // Half-open overlap: a bar ending on the window's first day is not counted.
      for (const auto& bar : all) expected += bar.start < b && a < bar.end;
      auto found = index.barsIn(0, a, b);
      EXPECT_EQ(found.size(), expected) << dateText(a) << " +" << length;
      EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), [](auto* x, auto* y) { return x->start < y->start; }));
      for (int d = 0; d < length; ++d) {
        const Date when = addDays(a, d);
        const bool any = std::any_of(all.begin(), all.end(), [&](const BoardBar& bar) { return covers(bar, when); });
        // Where stays overlap, any covering bar is accepted, so only presence and coverage are
        // checked, not which bar comes back.
        const BoardBar* at = index.barAt(0, when);
        EXPECT_EQ(at != nullptr, any) << dateText(when);
        if (at) {
          EXPECT_TRUE(covers(*at, when));
        }
      }
    }
  // An empty window finds nothing, and so does row 7, since the database holds a single room.
  EXPECT_TRUE(index.barsIn(0, day("2026-12-20"), day("2026-12-20")).empty());
  EXPECT_TRUE(index.barsIn(7, day("2026-12-01"), day("2026-12-31")).empty());
}

class RoomBoard : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // The window must be active so that focus changes and key presses in the tests reach the
    // board.
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    guest_ = save("guests", Json{{"name", "Amina Yusuf"}}).id;
    other_ = save("guests", Json{{"name", "Bilal Khan"}}).id;
    r101_ = save("rooms", Json{{"number", "101"}, {"type", "Double"}, {"rate", 5000}}).id;
    r102_ = save("rooms", Json{{"number", "102"}, {"type", "Double"}, {"rate", 5000}}).id;
    r201_ = save("rooms", Json{{"number", "201"}, {"type", "Suite"}, {"rate", 9000}}).id;
    // Room 103 gets no id because no test needs it; it appears as the closed third row between the
    // doubles and the suite.
    save("rooms", Json{{"number", "103"}, {"type", "Double"}, {"rate", 5000}, {"closed", true}});
    // Amina in 101 for the nights of the 17th and 18th; Bilal in 102 from the 17th to the 20th.
    stayA_ = save("bookings", Json{{"guest", guest_}, {"room", r101_}, {"in", "2026-12-17"}, {"out", "2026-12-19"},
                                   {"rate", 5000}})
                 .id;
    stayB_ = save("bookings", Json{{"guest", other_}, {"room", r102_}, {"in", "2026-12-17"}, {"out", "2026-12-20"},
                                   {"rate", 5000}})
                 .id;
    // Opened only after saving, so the board is first shown with the rooms and stays already in
    // place.
    openBoard();
  }
  Record save(const std::string& collection, Json fields) {
    const CollectionDef& def = controller_->definition().collection(collection);
    // Goes through the controller's new-record path and waits for the save to finish, as a form
    // would.
    return runSync(controller_->save(controller_->newRecord(def, fields)));
  }
  void openBoard() {
    for (auto* b : window_.findChildren<QToolButton*>("navButton"))
      if (b->text().trimmed() == qtr("Room board") && b->isVisible()) {
        click(b);
        break;
      }
    settle();
    // Both pointers are fetched again on every call, which the right-to-left test relies on after
    // the language change rebuilds the board.
    page_ = qobject_cast<RoomBoardPage*>(shell_->home()->currentPage());
    ASSERT_NE(page_, nullptr);
    view_ = page_->view();
  }
  // Row numbers follow the board's current order and filter, so they are looked up each time
  // rather than kept.
  int row(const std::string& roomId) { return view_->index()->rowOf(roomId); }
  QPoint centre(const std::string& roomId, const char* when) {
    QRect r = view_->cellRect({row(roomId), day(when)});
    // An empty rectangle means the day is outside the shown days, which would make the point
    // meaningless.
    EXPECT_FALSE(r.isEmpty()) << when;
    return r.center();
  }
  // The bar's trailing end, a few pixels inside it.
  QPoint endOf(const std::string& bookingId) {
    const BoardBar* bar = view_->index()->barOf(bookingId);
    EXPECT_NE(bar, nullptr);
    // The end day is check-out and not drawn, so the last drawn cell is the day before it; three
    // pixels in from the edge that faces forward in time, which is the left edge in right-to-left.
    QRect r = view_->cellRect({bar->row, addDays(bar->end, -1)});
    bool rtl = view_->layoutDirection() == Qt::RightToLeft;
    return QPoint(rtl ? r.left() + 3 : r.right() - 3, r.center().y());
  }
  void drag(QPoint from, QPoint to) {
    QWidget* v = view_->viewport();
    QTest::mousePress(v, Qt::LeftButton, {}, from);
    // A move halfway along comes before the final move, so the board sees motion during the press
    // and not only the end point.
    QTest::mouseMove(v, (from + to) / 2);
    QTest::mouseMove(v, to);
    QTest::mouseRelease(v, Qt::LeftButton, {}, to);
    // Lets whatever the release set going (a save, a form, a message) run before the test checks.
    settle();
  }
  std::string stored(const std::string& id, const char* field) {
    // Reads the stored booking, not the board, and dereferences it unchecked, so the id must
    // exist.
    return readText(*controller_->database().recordById("bookings", id), field);
  }
  QString snack() {
    (void)QTest::qWaitFor([this] { return SnackBar::current(&window_) != nullptr; }, 2000);
    SnackBar* bar = SnackBar::current(&window_);
    return bar ? bar->text() : QString();
  }

  std::string guest_, other_, r101_, r102_, r201_, stayA_, stayB_;
  RoomBoardPage* page_ = nullptr;
  RoomBoardView* view_ = nullptr;
};

// Each room names its housekeeping state beside its number, and the drop-down above the board
// keeps only the rooms in the chosen state, chosen with the keys as a person would.
TEST_F(RoomBoard, EachRoomShowsItsHousekeepingAndTheDropDownKeepsOnlyThatState) {
  // Only room 102 is changed; room 101 keeps the state it was saved with, which the board shows as
  // Clean.
  Record dirty = *controller_->database().recordById("rooms", r102_);
  dirty.set("housekeeping", "Dirty");
  runSync(controller_->save(dirty));
  settle();
  auto marker = view_->rowMarkerOf(row(r102_));
  ASSERT_TRUE(marker.has_value());
  EXPECT_EQ(marker->text, qtr("Dirty"));
  ASSERT_TRUE(view_->rowMarkerOf(row(r101_)).has_value());
  EXPECT_EQ(view_->rowMarkerOf(row(r101_))->text, qtr("Clean"));
  EXPECT_NE(marker->colour, view_->rowMarkerOf(row(r101_))->colour);

  auto* filter = page_->findChild<QComboBox*>("boardFilter");
  ASSERT_NE(filter, nullptr);
  auto rooms = [this] {
    std::vector<std::string> numbers;
    for (const auto& r : view_->index()->rows()) numbers.push_back(readText(*r.record, "number"));
    return numbers;
  };
  // Four rows: the three doubles, including the closed 103, and the suite.
  EXPECT_EQ(rooms().size(), 4u);
  filter->setFocus(Qt::TabFocusReason);
  // "All rooms", then the states in menu order: Clean, Dirty, Inspected.
  QTest::keyClick(filter, Qt::Key_Down);
  // From "All rooms", the first Down gives Clean and the second gives Dirty.
  QTest::keyClick(filter, Qt::Key_Down);
  settle();
  EXPECT_EQ(filter->currentText(), qtr("Dirty"));
  EXPECT_EQ(rooms(), std::vector<std::string>{"102"});
  // Bilal's stay is still on his room's row, and the keys move the cursor over shown rows only.
  EXPECT_NE(view_->index()->barOf(stayB_), nullptr);
  EXPECT_EQ(view_->index()->barOf(stayA_), nullptr);
  view_->setFocus(Qt::TabFocusReason);
  // With one row shown, neither Down press can move the cursor below row 0.
  QTest::keyClick(view_, Qt::Key_Down);
  QTest::keyClick(view_, Qt::Key_Down);
  EXPECT_EQ(view_->board().cursor().row, 0);
  filter->setFocus(Qt::TabFocusReason);
  // Home returns to the first entry, "All rooms", which brings all four rooms back.
  QTest::keyClick(filter, Qt::Key_Home);
  settle();
  EXPECT_EQ(rooms().size(), 4u);
}

TEST_F(RoomBoard, ShowsRoomsByTypeWithTodayFirstAndEveryStayAsABar) {
  EXPECT_EQ(view_->board().firstDay(), day("2026-12-16"));
  std::vector<std::string> rooms;
  for (const auto& r : view_->index()->rows()) rooms.push_back(readText(*r.record, "number"));
  // The doubles come before the suite, as the type choices order them, and the closed room keeps
  // its place in the order.
  EXPECT_EQ(rooms, (std::vector<std::string>{"101", "102", "103", "201"}));
  EXPECT_TRUE(view_->index()->rows()[2].closed);
  EXPECT_GE(view_->visibleDays(), 14);
  // The buttons step by a day and a week; Today comes back.
  click(buttonWithText(page_, qtr("Today")));
  for (auto [label, first] : {std::pair{"Next week", "2026-12-23"}, {"Next day", "2026-12-24"},
                              {"Previous day", "2026-12-23"}, {"Previous week", "2026-12-16"}}) {
    QAbstractButton* b = nullptr;
    for (auto* t : page_->findChildren<QToolButton*>())
      if (t->toolTip() == qtr(label)) b = t;
    ASSERT_NE(b, nullptr) << label;
    click(b);
    EXPECT_EQ(dateText(view_->board().firstDay()), first) << label;
  }
}

TEST_F(RoomBoard, DraggingAcrossFreeDaysOpensANewBookingForThatRoomAndThoseNights) {
  // The drag runs backwards in time and is normalised: check-in on the 20th, the day Bilal leaves,
  // and check-out on the 23rd, after the 22nd where the drag began.
  drag(centre(r102_, "2026-12-22"), centre(r102_, "2026-12-20"));
  ASSERT_EQ(dialogs_->editedRecords.size(), 1u);
  const Record& working = dialogs_->editedRecords.front();
  EXPECT_TRUE(controller_->isNew(working));
  EXPECT_EQ(readText(working, "room"), r102_);
  EXPECT_EQ(readText(working, "in"), "2026-12-20");
  EXPECT_EQ(readText(working, "out"), "2026-12-23");
  // The room's rate comes along, as choosing the room in the form would bring it.
  EXPECT_EQ(readNumber(working, "rate"), 5000);
  // A single click books one night.
  click(view_->viewport(), centre(r201_, "2026-12-16"));
  settle();
  ASSERT_EQ(dialogs_->editedRecords.size(), 2u);
  EXPECT_EQ(readText(dialogs_->editedRecords.back(), "room"), r201_);
  EXPECT_EQ(readText(dialogs_->editedRecords.back(), "out"), "2026-12-17");
}

TEST_F(RoomBoard, ABarDroppedOnAnOccupiedRoomIsRefusedWithTheFormsMessageAndNothingChanges) {
  const std::string number = stored(stayB_, "number");
  // Grabbed on its first night and dropped one day later on room 102, Amina's stay would run from
  // the 18th to the 20th, inside Bilal's stay from the 17th to the 20th. The message names Bilal's
  // booking number.
  drag(centre(r101_, "2026-12-17"), centre(r102_, "2026-12-18"));
  EXPECT_EQ(snack(), qtr("This room is already booked for these dates ({number}). Choose another room or other dates.",
                         {{"number", number}}));
  EXPECT_EQ(stored(stayA_, "room"), r101_);
  EXPECT_EQ(stored(stayA_, "in"), "2026-12-17");
  EXPECT_EQ(stored(stayA_, "out"), "2026-12-19");
  EXPECT_TRUE(dialogs_->editedRecords.empty());
  // The bar is back on its own row, so the refused drop leaves no trace on the board either.
  EXPECT_EQ(view_->index()->barOf(stayA_)->row, row(r101_));
}

TEST_F(RoomBoard, ABarDroppedOnAFreeRoomAndDaysMovesTheWholeStay) {
  // Grabbed on its second night and dropped on the 21st, the stay moves three days along: the
  // 17th–19th becomes the 20th–22nd, in room 201, which has no stays.
  drag(centre(r101_, "2026-12-18"), centre(r201_, "2026-12-21"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(stayA_, "room") == r201_; }, 3000));
  EXPECT_EQ(stored(stayA_, "in"), "2026-12-20");
  EXPECT_EQ(stored(stayA_, "out"), "2026-12-22");
  EXPECT_EQ(view_->index()->barAt(row(r201_), day("2026-12-21"))->record->id, stayA_);
}

TEST_F(RoomBoard, DraggingABarsEndStretchesTheStayAndCannotShrinkItBelowOneNight) {
  // The day the end is dropped on becomes the last night, so dropping on the 21st puts check-out
  // on the 22nd.
  drag(endOf(stayA_), centre(r101_, "2026-12-21"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(stayA_, "out") == "2026-12-22"; }, 3000));
  EXPECT_EQ(stored(stayA_, "in"), "2026-12-17");
  // Dragged back before its start, the stay keeps its first night.
  drag(endOf(stayA_), centre(r101_, "2026-12-16"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(stayA_, "out") == "2026-12-18"; }, 3000));
  EXPECT_EQ(stored(stayA_, "in"), "2026-12-17");
}

TEST_F(RoomBoard, EscapeCancelsADragAndLeavesEverythingAsItWas) {
  QWidget* v = view_->viewport();
  QTest::mousePress(v, Qt::LeftButton, {}, centre(r101_, "2026-12-17"));
  QTest::mouseMove(v, centre(r201_, "2026-12-22"));
  // The press on Amina's bar and the move away from it must have started a drag, or Escape would
  // have nothing to cancel.
  ASSERT_TRUE(view_->board().dragging());
  press(Qt::Key_Escape);
  EXPECT_FALSE(view_->board().dragging());
  // The release after Escape must be ignored, not taken as a drop.
  QTest::mouseRelease(v, Qt::LeftButton, {}, centre(r201_, "2026-12-22"));
  settle();
  EXPECT_EQ(stored(stayA_, "room"), r101_);
  EXPECT_EQ(stored(stayA_, "in"), "2026-12-17");
  EXPECT_EQ(SnackBar::current(&window_), nullptr);
  EXPECT_TRUE(dialogs_->editedRecords.empty());
  // The board stays: Esc closed the drag, not the page.
  EXPECT_EQ(shell_->home()->currentPage(), page_);
}

TEST_F(RoomBoard, ClickingABarOpensItsBooking) {
  // The 19th lies inside Bilal's stay (the 17th to the 20th), so the click lands on his bar.
  click(view_->viewport(), centre(r102_, "2026-12-19"));
  settle();
  auto* detail = qobject_cast<RecordDetailScreen*>(shell_->topPage());
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->recordId(), stayB_);
  EXPECT_TRUE(dialogs_->editedRecords.empty());
}

TEST_F(RoomBoard, ArrowsMoveAVisibleCursorAndEnterOpensOrBooks) {
  // A click on a room's name gives the board the keys without opening anything.
  click(view_->viewport(), QPoint(20, centre(r101_, "2026-12-16").y()));
  ASSERT_TRUE(view_->hasFocus());
  EXPECT_EQ(view_->board().cursor(), (BoardCell{row(r101_), day("2026-12-16")}));
  press({Qt::Key_Down, Qt::Key_Right, Qt::Key_Right});
  // Down goes from 101 to 102 and two Rights go from the 16th to the 18th, a night of Bilal's
  // stay, so Return opens it.
  EXPECT_EQ(view_->board().cursor(), (BoardCell{row(r102_), day("2026-12-18")}));
  press(Qt::Key_Return);
  settle();
  auto* detail = qobject_cast<RecordDetailScreen*>(shell_->topPage());
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->recordId(), stayB_);
  press(Qt::Key_Escape);
  settle();
  // Escape closes the booking and leaves no page on top of the board.
  ASSERT_EQ(shell_->topPage(), nullptr);
  click(view_->viewport(), QPoint(20, centre(r102_, "2026-12-16").y()));
  // A click on a room's name changes only the cursor's row and keeps its day, the 18th: two Downs
  // go from 102 past 103 to 201, and Left brings the day to the 17th, a free night, so Enter books
  // it.
  press({Qt::Key_Down, Qt::Key_Down, Qt::Key_Left});
  EXPECT_EQ(view_->board().cursor(), (BoardCell{row(r201_), day("2026-12-17")}));
  press(Qt::Key_Enter);
  ASSERT_EQ(dialogs_->editedRecords.size(), 1u);
  EXPECT_EQ(readText(dialogs_->editedRecords.front(), "room"), r201_);
  EXPECT_EQ(readText(dialogs_->editedRecords.front(), "in"), "2026-12-17");
  // The days follow the cursor past the edge.
  for (int i = 0; i < 40; ++i) press(Qt::Key_Right);
  // Forty days after the 17th of December is the 26th of January; the shown days must have moved
  // along for the cell to have a rectangle.
  EXPECT_EQ(view_->board().cursor().day, day("2027-01-26"));
  EXPECT_FALSE(view_->cellRect(view_->board().cursor()).isEmpty());
  press(Qt::Key_Home);
  // Home brings the shown days back to start at today.
  EXPECT_EQ(view_->board().firstDay(), day("2026-12-16"));
}

TEST_F(RoomBoard, RightToLeftRunsTheDaysFromTheRightAndMirrorsTheGestures) {
  runSync(localization_->setLanguage("ar"));
  settle();
  openBoard();
  ASSERT_EQ(view_->layoutDirection(), Qt::RightToLeft);
  const QRect today = view_->cellRect({row(r101_), day("2026-12-16")});
  const QRect tomorrow = view_->cellRect({row(r101_), day("2026-12-17")});
  // The room names sit at the right edge, so today's cell ends just left of them and the next
  // day's cell lies just left of today's.
  EXPECT_EQ(today.right(), view_->viewport()->width() - view_->rowHeaderWidth() - 1);
  EXPECT_EQ(tomorrow.right(), today.left() - 1);
  // A drag leftwards is a drag forwards in time.
  drag(centre(r201_, "2026-12-18"), centre(r201_, "2026-12-20"));
  ASSERT_EQ(dialogs_->editedRecords.size(), 1u);
  EXPECT_EQ(readText(dialogs_->editedRecords.front(), "in"), "2026-12-18");
  EXPECT_EQ(readText(dialogs_->editedRecords.front(), "out"), "2026-12-21");
  // The end of a bar is on its left; stretching it works the same.
  drag(endOf(stayA_), centre(r101_, "2026-12-20"));
  // Dropping the bar's end on the 20th makes it the last night, so check-out moves from the 19th
  // to the 21st.
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored(stayA_, "out") == "2026-12-21"; }, 3000));
  // The right arrow goes back in time.
  click(view_->viewport(), QPoint(view_->viewport()->width() - 20, centre(r101_, "2026-12-16").y()));
  ASSERT_TRUE(view_->hasFocus());
  const Date before = view_->board().cursor().day;
  press(Qt::Key_Right);
  EXPECT_EQ(view_->board().cursor().day, addDays(before, -1));
}

class PrintedRoomBoard : public RoomBoard {
 protected:
  // Hands the fixture a printer that records each document, so the test can read what would have
  // been printed.
  std::shared_ptr<DocumentPrinter> printer() override { return printer_; }
  std::shared_ptr<RecordingPrinter> printer_ = std::make_shared<RecordingPrinter>();
};

TEST_F(PrintedRoomBoard, PrintsTheNextFourteenDaysInLandscape) {
  // Amina still owes for her stay; Bilal has paid his in full.
  save("payments", Json{{"booking", stayB_}, {"amount", 15000}, {"date", "2026-12-16"}, {"method", "Cash"}});
  click(buttonWithText(page_, qtr("Print 14 days")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !printer_->printed.empty(); }, 3000));
  const PrintDoc& doc = printer_->printed.front();
  EXPECT_TRUE(doc.landscape);
  EXPECT_EQ(doc.title, "Room board");
  ASSERT_EQ(doc.itemTables.size(), 1u);
  const PrintTable& table = doc.itemTables.front();
  // One column for the room, then fourteen days from Wednesday the 16th to Tuesday the 29th.
  ASSERT_EQ(table.columns.size(), 15u);
  EXPECT_EQ(table.columns[1], "Wed 16");
  EXPECT_EQ(table.columns[14], "Tue 29");
  ASSERT_EQ(table.rows.size(), 4u);
  // Amina's row: the room and its type, an empty 16th, her name with the mark for money owed on
  // her first night, the 17th, a continuation sign on the 18th, then empty days.
  EXPECT_EQ(table.rows[0], (std::vector<std::string>{"101 · Double", "", "Amina Yusuf *", "›", "", "", "", "", "", "", "",
                                                     "", "", "", ""}));
  EXPECT_EQ(table.rows[1][2], "Bilal Khan");
  EXPECT_EQ(table.rows[1][4], "›");
  // The third row is the closed room 103, whose days show a dash instead of staying empty.
  EXPECT_EQ(table.rows[2][1], "—");
  EXPECT_EQ(doc.note, "* Balance due");
}

}  // namespace
}  // namespace lodgera::testing
