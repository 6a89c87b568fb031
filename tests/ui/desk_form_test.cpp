// The forms at the desk, driven by keys and clicks: the booking's room drop-down (types, rooms
// taken on the chosen nights, the room's rate offered), where the charge and payment forms
// take the typing, and how a wide window lays the booking form out.
#include <QComboBox>
#include <QLineEdit>
#include <QSet>
#include <QImage>
#include <QSignalSpy>
#include <QToolButton>
#include <algorithm>

#include "hotel/booking_figures.h"
#include "journey/journey_fixture.h"
#include "core/formatting.h"
#include "screens/detail/record_detail_screen.h"
#include "screens/lists/collection_list_page.h"
#include "screens/lists/record_list.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/flow_layout.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/toggle_switch.h"
#include "support/offscreen.h"

namespace lodgera::testing {
namespace {

class DeskForm : public JourneyFixture {
 protected:
  void SetUp() override {
    JourneyFixture::SetUp();
    runSync(controller_->addSampleData());  // today is 16 Dec 2026
    settle();
  }
  static RecordForm& formOf(QDialog& dialog) { return static_cast<RecordForm&>(dialog); }
  static QLineEdit* line(QDialog& dialog, const std::string& key) {
    return qobject_cast<QLineEdit*>(formOf(dialog).editor(key));
  }
  static QComboBox* rooms(QDialog& dialog) { return qobject_cast<QComboBox*>(formOf(dialog).editor("room")); }
  // Tabs through the form, as a person does, until `key`'s editor has the focus.
  static void tabTo(QDialog& dialog, const std::string& key) {
    for (int i = 0; i < 30 && QApplication::focusWidget() != formOf(dialog).editor(key); ++i) press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), formOf(dialog).editor(key)) << key;
  }
  // Ctrl+N on the bookings list; `steps` work in the form. False when it never came up.
  bool newBooking(std::function<void(QDialog&)> steps) {
    goTo("Bookings");
    WhenModal form(isForm(), std::move(steps));
    press(Qt::Key_N, Qt::ControlModifier);
    return form.wait();
  }
  // The filled action button `label` of the page on top, once the page shows it.
  QPushButton* waitForAction(const QString& label) {
    QPushButton* found = nullptr;
    (void)QTest::qWaitFor([&] {
      settle();
      return (found = action(label)) != nullptr;
    }, 5000);
    return found;
  }
  const Record* roomNumbered(const std::string& number) const {
    for (const auto& r : controller_->database().table("rooms"))
      if (readText(r, "number") == number) return &r;
    return nullptr;
  }
};

// Keys, shortcuts and clicks that reach a widget of `window` outside every record form: while
// a form page is up there must be none.
class InputBelowForms : public QObject {
 public:
  explicit InputBelowForms(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
  ~InputBelowForms() override { qApp->removeEventFilter(this); }
  QStringList seen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::Shortcut && type != QEvent::MouseButtonPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != &window_) return false;
    for (QWidget* w = widget; w; w = w->parentWidget())
      if (qobject_cast<RecordForm*>(w)) return false;
    seen << QString("%1 at %2").arg(int(type)).arg(widget->metaObject()->className());
    return false;
  }

 private:
  QWidget& window_;
};

// The form is a page of the main window with close and save in its top bar; it holds the keys
// and the clicks as a modal window would, and a yes/no field is a switch that Space flips.
TEST_F(DeskForm, TheFormIsAPageOfTheWindowThatHoldsTheKeys) {
  goTo("Rooms");
  auto* search = shell_->home()->currentPage()->findChild<QLineEdit*>();
  ASSERT_NE(search, nullptr);
  click(search);
  ASSERT_EQ(QApplication::focusWidget(), search);
  const QPoint searchAt = search->mapTo(&window_, search->rect().center());
  WhenModal form(isForm(), [&](QDialog& dialog) {
    RecordForm& f = formOf(dialog);
    EXPECT_FALSE(f.isWindow());
    EXPECT_EQ(f.window(), &window_);
    EXPECT_EQ(f.geometry(), window_.rect());
    EXPECT_EQ(QApplication::focusWidget(), f.editor("number")) << "the first editor takes the keys";
    // Its own top bar closes and saves.
    auto* topBar = f.findChild<QFrame*>("topBar");
    ASSERT_NE(topBar, nullptr);
    QStringList bar;
    for (auto* b : topBar->findChildren<QAbstractButton*>())
      if (b->isVisible()) bar << b->toolTip() << b->accessibleName();
    EXPECT_TRUE(bar.contains("save")) << bar.join(", ").toStdString();
    EXPECT_TRUE(bar.contains("Close")) << bar.join(", ").toStdString();
    // The page follows the window's size while it is up.
    window_.resize(1000, 700);
    settle();
    EXPECT_EQ(f.geometry(), window_.rect());

    InputBelowForms below(window_);
    // Typing lands in the form, never in the search field under it; keys the form has no use
    // for, and the list's Ctrl+N, stop at the page.
    type("12");
    EXPECT_EQ(line(dialog, "number")->text(), "12");
    press({Qt::Key_PageDown, Qt::Key_F5, Qt::Key_Home});
    press(Qt::Key_N, Qt::ControlModifier);
    settle();
    int forms = 0;
    for (auto* page : window_.findChildren<RecordForm*>()) forms += page->isVisible() ? 1 : 0;
    EXPECT_EQ(forms, 1) << "Ctrl+N under the page opened another form";
    EXPECT_EQ(search->text(), "");
    // A click where the search field lies lands on the page.
    QWidget* hit = window_.childAt(searchAt);
    EXPECT_TRUE(hit == &f || f.isAncestorOf(hit)) << (hit ? hit->metaObject()->className() : "nothing");
    click(hit);
    EXPECT_TRUE(below.seen.isEmpty()) << below.seen.join(", ").toStdString();

    auto* toggle = qobject_cast<ToggleSwitch*>(f.editor("closed"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "Out of service");
    const QImage unfocused = toggle->grab().toImage();
    tabTo(dialog, "closed");
    EXPECT_NE(toggle->grab().toImage(), unfocused) << "the focus does not show";
    press(Qt::Key_Space);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(f.values()["closed"], true);
    press(Qt::Key_Space);
    EXPECT_EQ(f.values()["closed"], false);
    // Tab and Shift+Tab stay inside the page: each comes round to the switch again, never to
    // the list below.
    for (Qt::KeyboardModifier direction : {Qt::NoModifier, Qt::ShiftModifier}) {
      for (int i = 0; i < 40; ++i) {
        press(Qt::Key_Tab, direction);
        ASSERT_TRUE(f.isAncestorOf(QApplication::focusWidget())) << "Tab left the form";
        if (QApplication::focusWidget() == toggle) break;
      }
      EXPECT_EQ(QApplication::focusWidget(), toggle);
    }
    // Leaving asks first (a number was typed); the answer lets it go.
    dialogs_->confirmAnswers.push_back(true);
    press(Qt::Key_Escape);
    EXPECT_EQ(dialogs_->confirmTitles.back(), "Discard changes?");
  });
  press(Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(form.wait());
  settle();
  for (auto* page : window_.findChildren<RecordForm*>()) EXPECT_FALSE(page->isVisible());
  // The list is given back as it was, the focus in its search field.
  EXPECT_TRUE(shell_->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), search);
}

// A form opened over a form holds the one under it too, and closing gives each back in turn:
// the form under it with its focus, then the list with its own.
TEST_F(DeskForm, AFormOverAFormGivesTheWindowBackInTurn) {
  goTo("Rooms");
  auto* search = shell_->home()->currentPage()->findChild<QLineEdit*>();
  ASSERT_NE(search, nullptr);
  click(search);
  WhenModal outer(isForm(), [&](QDialog& dialog) {
    RecordForm& under = formOf(dialog);
    press(Qt::Key_Tab);
    QWidget* focusUnder = QApplication::focusWidget();
    ASSERT_TRUE(under.isAncestorOf(focusUnder));
    WhenModal inner([&](QWidget* w) { return w != &under && qobject_cast<RecordForm*>(w); }, [&](QDialog& top) {
      EXPECT_FALSE(under.isEnabled());
      EXPECT_TRUE(top.isEnabled());
      for (int i = 0; i < 12; ++i) {
        press(Qt::Key_Tab);
        ASSERT_TRUE(top.isAncestorOf(QApplication::focusWidget())) << "Tab left the form on top";
      }
      press(Qt::Key_Escape);
    });
    const auto& guestFields = controller_->definition().collection("guests").fields;
    EXPECT_FALSE(RecordForm::openForValues(under.editor("number"), *controller_, *dialogs_, "Guest", guestFields,
                                           Json::object(), "Save"));
    ASSERT_TRUE(inner.wait());
    EXPECT_TRUE(under.isEnabled());
    EXPECT_FALSE(shell_->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), focusUnder);
    press(Qt::Key_Escape);
  });
  press(Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(outer.wait());
  settle();
  EXPECT_TRUE(shell_->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), search);
}

// Each room's number with its type, and the rooms another active stay holds on those nights
// marked (in red) once both dates are set; the marks follow the dates.
TEST_F(DeskForm, RoomListShowsTypesAndMarksRoomsTakenOnTheChosenNights) {
  // Sample stays: 102 14-18 Dec and 201 15-18 Dec (in house), 202 16-18 and 103 18-23 (reserved),
  // 104 10-13 (checked out, holds nothing).
  struct Case {
    const char* in;
    const char* out;  // "": cleared
    QSet<QString> booked;
  } cases[] = {
      {"16 Dec 2026", "", {}},  // one date only: nothing to mark yet
      {"16 Dec 2026", "19 Dec 2026", {"102", "103", "201", "202"}},
      {"19 Dec 2026", "21 Dec 2026", {"103"}},
      {"13 Dec 2026", "14 Dec 2026", {}},  // leaving the day 102's guest arrives is no clash
  };
  ASSERT_TRUE(newBooking([&](QDialog& form) {
    press(Qt::Key_Down);  // the first guest
    QComboBox* box = rooms(form);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 7);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.in) + " - " + c.out);
      tabTo(form, "in");
      type(c.in);
      tabTo(form, "out");
      if (*c.out) type(c.out);
      else press(Qt::Key_Backspace);
      press(Qt::Key_Tab);
      for (int i = 0; i < box->count(); ++i) {
        const Record* room = controller_->database().recordById("rooms", box->itemData(i).toString().toStdString());
        ASSERT_NE(room, nullptr);
        const QString number = QString::fromStdString(readText(*room, "number"));
        const QString shown = number + " · " + QString::fromStdString(readText(*room, "type"));
        const bool booked = c.booked.contains(number);
        EXPECT_EQ(box->itemText(i), booked ? shown + " — booked" : shown);
        EXPECT_EQ(box->itemData(i, Qt::ForegroundRole).isValid(), booked) << number.toStdString();
      }
    }
    // A taken room can still be chosen; the save check refuses it with its reason.
    tabTo(form, "room");
    press(Qt::Key_F4);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    press({Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});  // 103, taken 18-23 Dec
    ASSERT_EQ(box->currentText(), "103 · Double");
    tabTo(form, "in");
    type("19 Dec 2026");
    tabTo(form, "out");
    type("21 Dec 2026");
    press(Qt::Key_Tab);
    EXPECT_EQ(box->currentText(), "103 · Double — booked");
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !formOf(form).errorMessage().isEmpty(); }, 3000));
    EXPECT_TRUE(formOf(form).errorMessage().startsWith("This room is already booked for these dates"))
        << formOf(form).errorMessage().toStdString();
    dialogs_->confirmAnswers = {true};  // discard
    press(Qt::Key_Escape);
  }));
  EXPECT_EQ(controller_->database().table("bookings").size(), 5u);
}

// The room's standard rate fills an empty rate; a later choice updates what it filled, but
// never a rate the person typed.
TEST_F(DeskForm, ChoosingARoomOffersItsRateUntilARateIsTyped) {
  ASSERT_TRUE(newBooking([&](QDialog& form) {
    RecordForm& f = formOf(form);
    EXPECT_EQ(QApplication::focusWidget(), f.editor("guest"));
    press(Qt::Key_Down);
    press(Qt::Key_Tab);
    ASSERT_EQ(line(form, "rate")->text(), "");
    press(Qt::Key_F4);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    press({Qt::Key_Down, Qt::Key_Return});
    ASSERT_EQ(rooms(form)->currentText(), "102 · Double");
    EXPECT_EQ(line(form, "rate")->text(), "9000");
    press(Qt::Key_Up);  // 101
    ASSERT_EQ(rooms(form)->currentText(), "101 · Single");
    EXPECT_EQ(line(form, "rate")->text(), "6500");

    tabTo(form, "rate");
    type("7000");
    tabTo(form, "room");
    press(Qt::Key_Down);  // 102 again
    ASSERT_EQ(rooms(form)->currentText(), "102 · Double");
    EXPECT_EQ(line(form, "rate")->text(), "7000");
    press(Qt::Key_Up);
    tabTo(form, "out");
    type("18 Dec 2026");
    press(Qt::Key_Return);
  }));
  settle();
  ASSERT_EQ(controller_->database().table("bookings").size(), 6u);
  const Record* added = bookingNumbered("BKG-0006");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(readText(*added, "room"), roomNumbered("101")->id);
  EXPECT_EQ(readNumber(*added, "rate"), 7000);
}

// Editing a booking keeps its stored rate when another room is chosen.
TEST_F(DeskForm, EditingABookingKeepsItsStoredRateWhenTheRoomChanges) {
  const std::string id = bookingNumbered("BKG-0003")->id;  // 202, 22000 a night
  shell_->openRecord("bookings", id);
  settle();
  WhenModal edit(isForm(), [&](QDialog& form) {
    ASSERT_EQ(line(form, "rate")->text(), "22000");
    EXPECT_EQ(rooms(form)->currentText(), "202 · Suite");  // its own stay does not take the room
    tabTo(form, "room");
    press(Qt::Key_Up);  // 201 and its 14000
    ASSERT_EQ(rooms(form)->currentText(), "201 · Deluxe — booked");
    press(Qt::Key_Up);  // 104 and its 9500, free on those nights
    ASSERT_EQ(rooms(form)->currentText(), "104 · Twin");
    EXPECT_EQ(line(form, "rate")->text(), "22000");
    press(Qt::Key_Return);
  });
  click(iconButton("Edit", shell_->topPage()));
  ASSERT_TRUE(edit.wait());
  ASSERT_TRUE(QTest::qWaitFor([&] {
    settle();
    return readText(*controller_->database().recordById("bookings", id), "room") == roomNumbered("104")->id;
  }, 5000));
  EXPECT_EQ(readNumber(*controller_->database().recordById("bookings", id), "rate"), 22000);
}

// "Add charge" opens on the description and "Receive payment" on the amount, so typing goes
// straight there; the date, today, is further down and is stored as it stands.
TEST_F(DeskForm, ChargeAndPaymentFormsOpenOnWhatIsTyped) {
  const std::string id = bookingNumbered("BKG-0001")->id;  // in house
  WhenModal charge(isForm(), [&](QDialog& form) {
    ASSERT_EQ(QApplication::focusWidget(), formOf(form).editor("description"));
    type("Laundry");
    press({Qt::Key_Tab, Qt::Key_Tab});
    EXPECT_EQ(QApplication::focusWidget(), formOf(form).editor("amount"));
    type("450");
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), formOf(form).editor("date"));
    EXPECT_EQ(line(form, "date")->text(), "16 Dec 2026");
    press(Qt::Key_Return);
  });
  shell_->openRecord("bookings", id);
  QPushButton* add = waitForAction("Add charge");
  ASSERT_NE(add, nullptr);
  // An action's change is written off the UI thread and announced once it is on disk.
  QSignalSpy chargeWritten(controller_, &AppController::changed);
  click(add);
  ASSERT_TRUE(charge.wait());
  ASSERT_TRUE(QTest::qWaitFor([&] {
    settle();
    if (chargeWritten.isEmpty()) return false;
    for (const Record* c : bookingCharges(id, controller_->database()))
      if (readText(*c, "description") == "Laundry") return true;
    return false;
  }, 5000));
  for (const Record* c : bookingCharges(id, controller_->database())) {
    if (readText(*c, "description") != "Laundry") continue;
    EXPECT_EQ(c->fields, (Json{{"booking", id}, {"description", "Laundry"}, {"category", "Food"}, {"amount", 450},
                               {"date", "2026-12-16"}}));
  }

  const std::size_t paymentsBefore = bookingPayments(id, controller_->database()).size();
  WhenModal pay(isForm(), [&](QDialog& form) {
    ASSERT_EQ(QApplication::focusWidget(), formOf(form).editor("amount"));
    EXPECT_FALSE(line(form, "amount")->text().isEmpty());  // the balance is offered ...
    type("1000");                                          // ... and typing replaces it
    press(Qt::Key_Return);
  });
  QPushButton* receive = waitForAction("Receive payment");
  ASSERT_NE(receive, nullptr);
  QSignalSpy paymentWritten(controller_, &AppController::changed);
  click(receive);
  ASSERT_TRUE(pay.wait());
  ASSERT_TRUE(QTest::qWaitFor([&] {
    settle();
    return !paymentWritten.isEmpty() && bookingPayments(id, controller_->database()).size() == paymentsBefore + 1;
  }, 5000));
  const Record& paid = *bookingPayments(id, controller_->database()).back();
  EXPECT_EQ(readNumber(paid, "amount"), 1000);
  EXPECT_EQ(readText(paid, "date"), "2026-12-16");
}

// On a full-HD window the booking form keeps each pair on one line, is at most three editors
// wide, and sits in the middle instead of running across the screen.
TEST_F(DeskForm, AWideFormKeepsPairsTogetherAtAReadableWidth) {
  window_.resize(1920, 1080);
  settle();
  ASSERT_TRUE(newBooking([&](QDialog& form) {
    RecordForm& f = formOf(form);
    ASSERT_EQ(form.width(), 1920);
    settle();
    auto box = [&](const std::string& key) {
      QWidget* w = f.editor(key);
      while (w && !dynamic_cast<FlowLayout*>(w->parentWidget()->layout())) w = w->parentWidget();
      return QRect(w->mapTo(&form, QPoint(0, 0)), w->size());
    };
    EXPECT_EQ(box("in").top(), box("out").top());
    EXPECT_LT(box("in").right(), box("out").left());
    EXPECT_EQ(box("adults").top(), box("children").top());
    EXPECT_EQ(box("in").width(), 360);

    QMap<int, int> perLine;
    int left = form.width(), right = 0;
    QWidget* host = f.editor("in");
    while (!dynamic_cast<FlowLayout*>(host->layout())) host = host->parentWidget();
    for (const auto& field : f.fields()) {
      const QRect r = box(field.key);
      // The form is as tall as its rows: no editor is cut off at the bottom.
      EXPECT_LE(r.bottom(), host->mapTo(&form, QPoint(0, host->height() - 1)).y()) << field.key;
      ++perLine[r.top()];
      left = std::min(left, r.left());
      right = std::max(right, r.right());
    }
    for (int count : perLine) EXPECT_LE(count, 3);
    EXPECT_LE(right - left + 1, 3 * 360 + 2 * 16);
    // Centred: the space on either side differs by no more than a scroll bar.
    EXPECT_LE(std::abs(left - (form.width() - 1 - right)), 24) << left << " " << right;
    press(Qt::Key_Escape);
  }));
}

}  // namespace
}  // namespace lodgera::testing

namespace lodgera::testing {
namespace {

// What a list row reads: title, subtitle and chip.
QString rowText(CollectionListPage& page, int row) {
  QModelIndex at = page.listView()->model().index(row);
  return at.data(RecordListModel::TitleRole).toString() + " | " + at.data(RecordListModel::SubtitleRole).toString() +
         " | " + at.data(RecordListModel::ChipTextRole).toString();
}

// The bookings list stays open under the booking's page while the booking is edited through
// its form; back on the list, the row reads its new balance, and every row reads as on a list
// built afresh.
TEST_F(DeskForm, TheBookingsListShowsAnEditMadeThroughTheForm) {
  goTo("Bookings");
  auto* page = qobject_cast<CollectionListPage*>(shell_->home()->currentPage());
  ASSERT_NE(page, nullptr);
  const std::string id = bookingNumbered("BKG-0003")->id;  // 202, 22000 a night
  auto shownRow = [&] {
    auto ids = page->shownIds();
    return static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin());
  };
  const int row = shownRow();
  ASSERT_LT(row, static_cast<int>(page->shownIds().size()));
  page->listView()->scrollTo(page->listView()->model().index(row));
  settle();
  const QString before = rowText(*page, row);
  ASSERT_TRUE(before.contains("Balance due: Rs")) << before.toStdString();

  QRect rect = page->listView()->visualRect(page->listView()->model().index(row));
  QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {}, rect.center());
  settle();
  ASSERT_NE(shell_->topPage(), nullptr);
  WhenModal edit(isForm(), [&](QDialog& form) {
    tabTo(form, "rate");
    press(Qt::Key_A, Qt::ControlModifier);
    type("30000");
    press(Qt::Key_Return);
  });
  click(iconButton("Edit", shell_->topPage()));
  ASSERT_TRUE(edit.wait());
  ASSERT_TRUE(QTest::qWaitFor([&] {
    settle();
    return readNumber(*controller_->database().recordById("bookings", id), "rate") == 30000;
  }, 5000));
  click(iconButton("Back", shell_->topPage()));
  settle();
  ASSERT_EQ(shell_->home()->currentPage(), page);

  ASSERT_EQ(shownRow(), row);  // the arrival did not change: the row keeps its place
  const QString after = rowText(*page, row);
  EXPECT_NE(after, before);
  const BookingFigures figures = bookingFigures(*controller_->database().recordById("bookings", id), controller_->database());
  EXPECT_TRUE(after.contains(QString::fromStdString("Balance due: " + formatMoney(controller_->moneyFormat(), figures.balanceDue))))
      << after.toStdString();

  CollectionListPage fresh(*session_, "bookings");
  ASSERT_EQ(fresh.shownIds(), page->shownIds());
  for (int i = 0; i < static_cast<int>(fresh.shownIds().size()); ++i) EXPECT_EQ(rowText(fresh, i), rowText(*page, i)) << i;
}

}  // namespace
}  // namespace lodgera::testing
