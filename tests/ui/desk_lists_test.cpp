// The collection lists as a person uses them: typing into the search field, choosing a status
// filter and an order from their drop-downs, and the More menu's export and import.
#include "support/offscreen.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <set>

#include "core/record_database.h"
#include "core/translator.h"
#include "hotel/hotel_definition.h"
#include "screens/lists/collection_list_page.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "support/person.h"
#include "support/shell_fixture.h"

namespace lodgera::testing {
namespace {

class DeskLists : public ShellFixture {
 protected:
  // The window is activated, and the test stops unless it becomes active, since every helper below
  // drives the list through clicks and key presses.
  void SetUp() override {
    ShellFixture::SetUp();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }
  CollectionListPage* openList(const QString& label) {
    // Labels are compared after trimming, and the first visible match is clicked. The result is
    // null when the current page is not a list, and each test asserts against that.
    for (auto* b : window_.findChildren<QToolButton*>("navButton"))
      if (b->text().trimmed() == label && b->isVisible()) {
        click(b);
        break;
      }
    settle();
    return qobject_cast<CollectionListPage*>(shell_->home()->currentPage());
  }
  // Builds a new record for the collection from the given fields, saves it through the controller
  // and waits. It returns the saved record, whose id later checks refer to.
  Record save(const std::string& collection, Json fields) {
    const CollectionDef& def = controller_->definition().collection(collection);
    return runSync(controller_->save(controller_->newRecord(def, fields)));
  }
  // Replaces whatever the search field holds by `text`, typed key by key.
  void search(CollectionListPage* page, const QString& text) {
    // Ctrl+A then Delete empties the field first, so one search never leaves text behind for the
    // next. settle runs after the last key, so the list is read only once typing is done.
    click(page->searchField());
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_Delete);
    type(text);
    settle();
  }
  // Opens the drop-down with a click and moves `steps` entries down from the top with the keys.
  void choose(QComboBox* box, int steps) {
    ASSERT_NE(box, nullptr);
    click(box);
    // The keys must reach the popup, so the test waits up to 3 seconds for it to open.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
    // Pressing Home first makes steps count from the top, whatever entry was chosen before. For
    // example, steps 2 picks the third entry, and Return commits it.
    press(Qt::Key_Home);
    for (int i = 0; i < steps; ++i) press(Qt::Key_Down);
    press(Qt::Key_Return);
    settle();
  }
  // What a column of the shown records reads, top to bottom.
  std::vector<std::string> shownTexts(CollectionListPage* page, const std::string& key) {
    std::vector<std::string> out;
    // These are display values, so a booking's guest column reads as the guest's name, which is
    // what the tests compare against.
    for (const auto& id : page->shownIds())
      out.push_back(controller_->displayValue(*controller_->database().recordById(page->collectionKey(), id), key));
    return out;
  }
  // These are raw stored texts instead. Arrival dates such as 2026-03-01 compare as strings in
  // date order, which the order checks rely on.
  std::vector<std::string> stored(CollectionListPage* page, const std::string& key) {
    std::vector<std::string> out;
    for (const auto& id : page->shownIds())
      out.push_back(readText(*controller_->database().recordById(page->collectionKey(), id), key));
    return out;
  }
  // Picks an entry of the More menu with the keys: `downs` presses of Down, then Enter.
  void moreMenu(CollectionListPage* page, int downs) {
    QToolButton* more = nullptr;
    // The loop keeps the last visible button whose tooltip is More. The tests pass 1 to reach
    // import and 2 to reach export.
    for (auto* b : page->findChildren<QToolButton*>())
      if (b->toolTip() == "More" && b->isVisible()) more = b;
    WhenMenu menu(isA<QMenu>(), [downs](QMenu&) {
      for (int i = 0; i < downs; ++i) press(Qt::Key_Down);
      press(Qt::Key_Return);
    });
    click(more);
    ASSERT_TRUE(menu.wait());
  }
  void importThroughMenu(CollectionListPage* page, QByteArray csv) {
    // The picked file is queued before the menu action asks for it. The wait then allows up to 30
    // seconds for importing() to turn false.
    dialogs_->pickAnswers.push_back(PickedFile{"guests.csv", std::move(csv)});
    moreMenu(page, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->importing(); }, 30000));
    settle();
  }
  QString snack() {
    SnackBar* bar = SnackBar::current(&window_);
    // Only a visible snack bar counts, so a hidden one reads as empty.
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  void clearSnack() {
    // Hiding the bar lets a later empty snack() show that the next action said nothing, instead of
    // reading the previous message.
    if (SnackBar* bar = SnackBar::current(&window_)) bar->hide();
  }
};

using Names = std::set<std::string>;

TEST_F(DeskLists, SearchMatchesWordBeginningsWithoutCaseOrAccentsAndEveryTypedWord) {
  // The names mix accented and plain letters, and Oerter begins with oe while Zoë holds it in the
  // middle.
  for (const char* name : {"Zoë Müller", "Ana Silva", "Bo Chen", "Mulan Oerter"}) save("guests", Json{{"name", name}});
  CollectionListPage* page = openList("Guests");
  ASSERT_NE(page, nullptr);
  const struct {
    const char* typed;
    Names names;
  } cases[] = {
      {"zoe", {"Zoë Müller"}},
      {"ZOE", {"Zoë Müller"}},
      {"mul", {"Zoë Müller", "Mulan Oerter"}},
      {"müller zoë", {"Zoë Müller"}},
      {"oe", {"Mulan Oerter"}},  // the beginning of Oerter, not the middle of Zoë
      {"silva ana", {"Ana Silva"}},
      {"ana bo", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    search(page, QString::fromUtf8(c.typed));
    const auto shown = shownTexts(page, "name");
    // The names are compared as sets, so the check ignores the order the list shows them in.
    EXPECT_EQ(Names(shown.begin(), shown.end()), c.names);
    // An empty result also checks the empty state's title. The search ana bo is such a case,
    // because no single name has a word beginning with each typed word.
    if (c.names.empty()) EXPECT_EQ(page->emptyTitle(), "No matches");
  }
}

TEST_F(DeskLists, ANumberFindsRoomsAndBookingNumbersButNotEveryDateOfTheYear) {
  const Record ana = save("guests", Json{{"name", "Ana Silva"}});
  const Record bo = save("guests", Json{{"name", "Bo Chen"}});
  const Record zoe = save("guests", Json{{"name", "Zoë Müller"}});
  // Room 202 and booking number BKG-0202 share the digits 202, so one search can reach both.
  const Record suite = save("rooms", Json{{"number", "202"}, {"rate", 100}});
  const Record seven = save("rooms", Json{{"number", "7"}, {"rate", 100}});
  const Record twelve = save("rooms", Json{{"number", "12"}, {"rate", 100}});
  // The number field is set only when one is passed. Here only the first booking gets one, and the
  // other two are saved without.
  auto booking = [&](const Record& guest, const Record& room, const char* in, const char* out, const char* number) {
    Json fields{{"guest", guest.id}, {"room", room.id}, {"in", in}, {"out", out}, {"rate", 100}};
    if (number) fields["number"] = number;
    return save("bookings", fields).id;
  };
  const std::string numbered = booking(bo, twelve, "2026-03-01", "2026-03-03", "BKG-0202");
  const std::string inSuite = booking(ana, suite, "2026-05-10", "2026-05-12", nullptr);
  const std::string datesOnly = booking(zoe, seven, "2026-01-05", "2026-01-09", nullptr);
  CollectionListPage* page = openList("Bookings");
  ASSERT_NE(page, nullptr);
  // In these cases, mar 2026 chen joins a month, a year and a guest surname, and zoe 7 joins a
  // guest with a room number. Each narrows to a single booking.
  const struct {
    const char* typed;
    std::set<std::string> ids;
  } cases[] = {
      {"202", {numbered, inSuite}},
      {"0202", {numbered}},  // zeros typed must be there: not room 202
      {"2026", {numbered, inSuite, datesOnly}},  // a whole year finds its dates
      {"jan", {datesOnly}},
      {"mar 2026 chen", {numbered}},
      {"BKG-0001", {inSuite}},  // a whole booking number finds that booking alone
      {"zoe 7", {datesOnly}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    search(page, c.typed);
    const auto shown = page->shownIds();
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), c.ids);
  }
  // A guest renamed is found by the new name at once.
  Record renamed = zoe;
  // The copy of zoe is saved through the controller while the list stays open, so the booking's
  // guest name must change in the open list's search.
  renamed.set("name", "Zoé Lambert");
  runSync(controller_->save(renamed));
  settle();
  search(page, "lamb");
  EXPECT_EQ(page->shownIds(), std::vector<std::string>{datesOnly});
}

// A list kept open follows each kind of change from the changed records alone; what it shows,
// for every order and for a search, must be what a list built afresh shows.
TEST_F(DeskLists, AnOpenListReadsAsAFreshOneAfterEachKindOfChange) {
  runSync(controller_->addSampleData());
  CollectionListPage* page = openList("Bookings");
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->sortBox(), nullptr);
  RecordDatabase& db = controller_->database();
  // first gives the first record in the table's iteration order. Each case runs on what the cases
  // before it left.
  auto first = [&](const char* collection) { return *db.table(collection).begin(); };
  auto apply = [&](std::function<void(RecordDatabase&)> change) { runSync(controller_->apply(std::move(change))); };
  const struct {
    const char* change;
    std::function<void()> make;
  } cases[] = {
      {"a new booking",
       [&] {
         save("bookings", Json{{"guest", first("guests").id}, {"room", first("rooms").id}, {"in", "2027-01-03"},
                               {"out", "2027-01-05"}, {"rate", 4000}, {"status", "Reserved"}});
       }},
      {"a booking's arrival edited, so it moves",
       [&] {
         // This change goes through apply and upsert on the database, not through save.
         Record b = first("bookings");
         b.set("in", "2026-11-02");
         apply([b](RecordDatabase& d) { d.upsert(b); });
       }},
      {"a booking deleted", [&] { runSync(controller_->deleteRecord(first("bookings"))); }},
      {"a payment on a booking",
       [&] { save("payments", Json{{"booking", first("bookings").id}, {"amount", 1500}, {"method", "Cash"}}); }},
      {"a guest renamed, which the rows show and sort by",
       [&] {
         Record g = first("guests");
         g.set("name", "Aaron Zed");
         runSync(controller_->save(g));
       }},
      {"a booking pulled from another device",
       [&] {
         // A record with a fixed id is upserted straight into the database, with no save through
         // the controller.
         Record pulled{"bookings", "pulled0001",
                       Json{{"guest", first("guests").id}, {"room", first("rooms").id}, {"in", "2026-12-01"},
                            {"out", "2026-12-02"}, {"rate", 100}, {"status", "Checked out"}}};
         apply([pulled](RecordDatabase& d) { d.upsert(pulled); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Every order and the search texts are built before the change, so the change updates them.
    for (int sort = 0; sort < page->sortBox()->count(); ++sort) {
      page->sortBox()->setCurrentIndex(sort);
      page->matching("a", "");
    }
    // The change runs only once every order has been built, and settle then lets the open list
    // react.
    c.make();
    settle();
    // A page built after the change is the reference. Every order and the search a are compared
    // with it, then the shown ids at the last order set.
    CollectionListPage fresh(*session_, "bookings");
    for (int sort = 0; sort < page->sortBox()->count(); ++sort) {
      page->sortBox()->setCurrentIndex(sort);
      fresh.sortBox()->setCurrentIndex(sort);
      EXPECT_EQ(page->matching("", ""), fresh.matching("", "")) << sort;
      EXPECT_EQ(page->matching("a", ""), fresh.matching("a", "")) << sort;
    }
    EXPECT_EQ(page->shownIds(), fresh.shownIds());
  }
}

// Today is 2026-12-16. The sample stays plus a departure due today and a cancelled stay.
TEST_F(DeskLists, StatusFiltersFollowTheDashboardsListsAndTheBookingStatus) {
  runSync(controller_->addSampleData());
  // Both lookups return an empty id when no record matches.
  auto guestNamed = [&](const char* name) {
    for (const Record& g : controller_->database().table("guests"))
      if (readText(g, "name") == name) return g.id;
    return std::string();
  };
  auto roomNumbered = [&](const char* number) {
    for (const Record& r : controller_->database().table("rooms"))
      if (readText(r, "number") == number) return r.id;
    return std::string();
  };
  // Li Wei's stay is checked in and leaves today, so it belongs in In house and Leaving today.
  // Oliver Bennett's cancelled stay in 203 belongs only under Cancelled.
  save("bookings", Json{{"guest", guestNamed("Li Wei")}, {"room", roomNumbered("101")}, {"in", "2026-12-14"},
                        {"out", "2026-12-16"}, {"rate", 6500}, {"status", "Checked in"}});
  save("bookings", Json{{"guest", guestNamed("Oliver Bennett")}, {"room", roomNumbered("203")},
                        {"in", "2026-12-20"}, {"out", "2026-12-22"}, {"rate", 100}, {"status", "Cancelled"}});
  CollectionListPage* page = openList("Bookings");
  ASSERT_NE(page, nullptr);
  QComboBox* status = page->listFilterBox();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->accessibleName(), "Status");
  EXPECT_EQ(status->currentText(), "All statuses");

  auto guestsShown = [&] {
    const auto shown = shownTexts(page, "guest");
    return Names(shown.begin(), shown.end());
  };
  // Collects the ids that every dashboard list with this title returns from the database. The
  // first three filters must show exactly these.
  auto dashboardList = [&](const std::string& title) {
    std::set<std::string> ids;
    for (const auto& list : controller_->definition().lists)
      if (list.title == title)
        for (const Record& r : list.query(controller_->database())) ids.insert(r.id);
    return ids;
  };
  const struct {
    const char* label;
    Names guests;
    bool onDashboard;
  } cases[] = {
      {"Arriving today", {"Mariam Al Mansoori"}, true},
      {"In house", {"Ayesha Siddiqui", "Oliver Bennett", "Li Wei"}, true},
      {"Leaving today", {"Li Wei"}, true},
      {"Reserved", {"Mariam Al Mansoori", "Li Wei"}, false},
      {"Checked out", {"Youssef El Amrani"}, false},
      {"Cancelled", {"Oliver Bennett"}, false},
  };
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].label);
    // Entry 0 is All statuses, so case i sits at step i + 1.
    choose(status, i + 1);
    ASSERT_EQ(status->currentText(), cases[i].label);
    EXPECT_EQ(guestsShown(), cases[i].guests);
    if (cases[i].onDashboard) {
      const auto shown = page->shownIds();
      EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), dashboardList(cases[i].label));
    }
  }

  // The status and the source filter narrow together, and with a search.
  choose(status, 2);  // In house
  // findData gives the index of the Booking.com source, which is used as the number of steps from
  // the top.
  choose(page->filterBox(), page->filterBox()->findData("Booking.com"));
  // In house and Booking.com together leave one stay. Adding the search ayesha then empties the
  // list, and dropping the source filter shows Ayesha's stay.
  EXPECT_EQ(guestsShown(), Names{"Oliver Bennett"});
  search(page, "ayesha");
  EXPECT_EQ(page->emptyTitle(), "No matches");
  choose(page->filterBox(), 0);
  EXPECT_EQ(guestsShown(), Names{"Ayesha Siddiqui"});
  choose(status, 0);
  search(page, "");
  // With both filters and the search cleared, every booking is listed, the cancelled one included.
  EXPECT_EQ(page->shownIds().size(), controller_->database().table("bookings").size());
}

TEST_F(DeskLists, BookingsShowNewestArrivalFirstAndGuestsByNameWithAChoiceOfOrder) {
  runSync(controller_->addSampleData());
  // Two stays arriving the same day: the one entered later comes first in the newest-first order.
  const std::string guest = controller_->database().table("guests").begin()->id;
  const std::string room = controller_->database().table("rooms").begin()->id;
  // Both stays arrive on the same day. The second is saved later and is cancelled.
  const std::string first = save("bookings", Json{{"guest", guest}, {"room", room}, {"in", "2027-02-01"},
                                                  {"out", "2027-02-02"}, {"rate", 1}}).id;
  const std::string second = save("bookings", Json{{"guest", guest}, {"room", room}, {"in", "2027-02-01"},
                                                   {"out", "2027-02-02"}, {"rate", 1}, {"status", "Cancelled"}}).id;
  CollectionListPage* bookings = openList("Bookings");
  ASSERT_NE(bookings, nullptr);
  QComboBox* order = bookings->sortBox();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->currentText(), "Arrival, newest first");
  auto arrivals = stored(bookings, "in");
  // is_sorted over reverse iterators checks that the arrival strings descend.
  EXPECT_TRUE(std::is_sorted(arrivals.rbegin(), arrivals.rend()));
  const auto shown = bookings->shownIds();
  ASSERT_GE(shown.size(), 2u);
  // The two 2027 stays must lead the list, with the later-entered one first.
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 2), (std::vector<std::string>{second, first}));

  choose(order, 1);
  EXPECT_EQ(order->currentText(), "Arrival, oldest first");
  arrivals = stored(bookings, "in");
  EXPECT_TRUE(std::is_sorted(arrivals.begin(), arrivals.end()));
  choose(order, 2);
  EXPECT_EQ(order->currentText(), "Guest name");
  const auto names = shownTexts(bookings, "guest");
  // is_sorted compares the display names byte by byte, and the first row must belong to Ayesha
  // Siddiqui.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.front(), "Ayesha Siddiqui");

  // Guests: by name, accents and case aside; or newest first.
  save("guests", Json{{"name", "élodie Durand"}});
  save("guests", Json{{"name", "Zane Abbott"}});
  CollectionListPage* guests = openList("Guests");
  ASSERT_NE(guests, nullptr);
  ASSERT_NE(guests->sortBox(), nullptr);
  EXPECT_EQ(guests->sortBox()->currentText(), "Name");
  // By bytes, élodie would sort after Zane, since é is not ASCII. The expected order puts it right
  // after Ayesha, so the sort folds accents and case.
  EXPECT_EQ(shownTexts(guests, "name"),
            (std::vector<std::string>{"Ayesha Siddiqui", "élodie Durand", "Li Wei", "Mariam Al Mansoori",
                                      "Oliver Bennett", "Youssef El Amrani", "Zane Abbott"}));
  choose(guests->sortBox(), 1);
  EXPECT_EQ(guests->sortBox()->currentText(), "Newest first");
  // Newest first puts Zane Abbott, saved last, at the top and Ayesha Siddiqui at the bottom.
  EXPECT_EQ(shownTexts(guests, "name").front(), "Zane Abbott");
  EXPECT_EQ(shownTexts(guests, "name").back(), "Ayesha Siddiqui");
  // A list without orders to choose shows no choice.
  CollectionListPage* rooms = openList("Rooms");
  ASSERT_NE(rooms, nullptr);
  // A null sortBox is how a list with no order choice shows it.
  EXPECT_EQ(rooms->sortBox(), nullptr);
  // Its one drop-down is the housekeeping state.
  ASSERT_NE(rooms->listFilterBox(), nullptr);
  EXPECT_EQ(rooms->listFilterBox()->accessibleName(), "Housekeeping");
}

TEST_F(DeskLists, ExportSaysWhereItSavedAndACancelSaysNothing) {
  save("guests", Json{{"name", "Ana Silva"}});
  CollectionListPage* page = openList("Guests");
  ASSERT_NE(page, nullptr);
  // A false save answer acts as a cancel. The test waits for the one offer, lets events settle,
  // and expects no snack.
  dialogs_->saveAnswers.push_back(false);
  moreMenu(page, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs_->saveOffers.size() == 1; }, 3000));
  settle();
  EXPECT_EQ(snack(), "");
  dialogs_->saveAnswers.push_back(true);
  // This time the save goes through, and the snack must name the file. Each export made exactly
  // one offer, two in all.
  moreMenu(page, 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return snack() == "Saved guests.csv."; }, 5000)) << snack().toStdString();
  EXPECT_EQ(dialogs_->saveOffers.size(), 2u);
}

TEST_F(DeskLists, ImportingTheSameFileAgainAsksFirstAndNamesTheColumnsNotUsed) {
  CollectionListPage* page = openList("Guests");
  ASSERT_NE(page, nullptr);
  // The header has Name, Phone and ID, and the snack is expected to name ID as not used.
  const QByteArray file = "Name,Phone,ID\nAna Silva,1,A1\nBo Chen,2,B2\nZoë Müller,3,C3\nDana Rossi,4,D4\n";
  auto guests = [&] { return controller_->database().table("guests").size(); };
  importThroughMenu(page, file);
  EXPECT_EQ(snack(), "Imported 4 guests. Not used: ID.");
  // A first import of names not yet stored asks no question.
  EXPECT_TRUE(dialogs_->confirmTexts.empty());
  ASSERT_EQ(guests(), 4u);

  // Again, declined: nothing is added and nothing is said.
  clearSnack();
  // Declined: the confirm title and text carry the duplicate count, 4 of 4 by name. After that,
  // neither new guests nor a snack follow.
  dialogs_->confirmAnswers.push_back(false);
  importThroughMenu(page, file);
  ASSERT_EQ(dialogs_->confirmTexts.size(), 1u);
  EXPECT_EQ(dialogs_->confirmTitles.back(), "Import these rows again?");
  EXPECT_EQ(dialogs_->confirmTexts.back(), "4 of 4 rows look already imported (same name). Import anyway?");
  EXPECT_EQ(guests(), 4u);
  EXPECT_EQ(snack(), "");

  // Again, with a row that is new and one typed in another case: "Import anyway" adds them all.
  clearSnack();
  dialogs_->confirmAnswers.push_back(true);
  // ana silva matches Ana Silva regardless of case, so 1 of 2 rows count as already imported.
  // Confirming adds both rows, 4 + 2 = 6.
  importThroughMenu(page, "Name,Phone,ID\nana silva,1,A1\nEmil Berg,5,E5\n");
  EXPECT_EQ(dialogs_->confirmTexts.back(), "1 of 2 rows look already imported (same name). Import anyway?");
  EXPECT_EQ(guests(), 6u);
  EXPECT_EQ(snack(), "Imported 2 guests. Not used: ID.");

  // One row, every column used: the singular and nothing more.
  clearSnack();
  // Farah Khan is new, so no question is asked and confirmTexts stays at 2. With Name and Phone
  // both used, the message stops after the singular count.
  importThroughMenu(page, "Name,Phone\nFarah Khan,6\n");
  EXPECT_EQ(snack(), "Imported 1 guest.");
  EXPECT_EQ(guests(), 7u);
  EXPECT_EQ(dialogs_->confirmTexts.size(), 2u);
}

}  // namespace
}  // namespace lodgera::testing
