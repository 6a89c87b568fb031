// Every editor of every form, poked the way hurried hands do: focus, typing, Space, F4, Enter,
// Esc, Delete, a click in its text and one on its button. Whatever opens on the way (the date
// picker, a drop-down list) is closed again; the program must live through all of it and the
// form must still answer its Save button.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "hotel/booking_figures.h"
#include "journey/journey_fixture.h"
#include "screens/lists/collection_list_page.h"
#include "screens/detail/record_detail_screen.h"
#include "screens/lists/record_list.h"

namespace lodgera::testing {
namespace {

// Closes every dialog but `keep` and every drop-down list or menu as soon as it is up, from
// whichever event loop is running.
class StrayCloser {
 public:
  explicit StrayCloser(QWidget* keep) : keep_(keep) {
    timer_.setInterval(15);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        ++closed_;
      }
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog && dialog != keep_ && dialog->isVisible()) {
        dialog->done(QDialog::Rejected);
        ++closed_;
      }
    });
    timer_.start();
  }
  int closed() const { return closed_; }

 private:
  QPointer<QWidget> keep_;
  QTimer timer_;
  int closed_ = 0;
};

struct FormCase {
  const char* name;
  // Brings the screen the form opens from; the opener then opens the form (and blocks).
  std::function<void()> prepare;
  std::function<void()> open;
};

class EditorPoke : public JourneyFixture {
 protected:
  void SetUp() override {
    JourneyFixture::SetUp();
    click(button("Try with sample data"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller_->isFirstRun(); }, 5000));
    settle();
  }
  CollectionListPage* list() { return qobject_cast<CollectionListPage*>(shell_->home()->currentPage()); }
  void backHome() {
    for (int i = 0; i < 5 && shell_->topPage(); ++i) {
      press(Qt::Key_Escape);
      settle();
    }
    ASSERT_EQ(shell_->topPage(), nullptr) << "Esc did not lead back";
  }
  // Opens the record `id` from its list, found by typing its title (which a poke may have changed).
  void openRecord(const QString& destination, const std::string& collection, const std::string& id) {
    const std::string title = controller_->recordTitle(controller_->database().recordById(collection, id));
    backHome();
    goTo(destination);
    click(list()->searchField());
    press(Qt::Key_A, Qt::ControlModifier);
    type(QString::fromStdString(title));
    settle();
    RecordListView* view = list()->listView();
    ASSERT_GT(view->model().rowCount(), 0) << title;
    click(view->viewport(), view->visualRect(view->model().index(0, 0)).center());
    settle();
    auto* page = qobject_cast<RecordDetailScreen*>(shell_->topPage());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->collectionKey(), collection);
  }
  // A booking that still has a balance, so "Receive payment" is offered.
  std::string owingBooking() {
    for (const auto& b : controller_->database().table("bookings"))
      if (readText(b, "status") == "Checked in" && bookingFigures(b, controller_->database()).balanceDue > 0.5)
        return b.id;
    return {};
  }
  QPushButton* linkedAdd(const QString& text) {
    for (auto* b : shell_->topPage()->findChildren<QPushButton*>())
      if (b->text() == text && b->isVisible() && b->objectName() != "filled") return b;
    return nullptr;
  }

  // The whole sequence on one editor of the form that is up.
  void poke(RecordForm& form, const FieldDef& field) {
    QPointer<RecordForm> alive(&form);
    QWidget* editor = form.editor(field.key);
    ASSERT_NE(editor, nullptr);
    StrayCloser closer(&form);
    auto step = [&](const std::function<void()>& act) {
      if (!alive || !alive->isVisible()) return;
      act();
      pause(40);
    };
    step([&] { editor->setFocus(Qt::TabFocusReason); });
    step([&] { type("Ab 1,5"); });
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_F4, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Delete})
      step([&] { QTest::keyClick(editor, key); });
    step([&] { QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, editor->rect().center()); });
    // Its button: a date's calendar, a drop-down's arrow (at the end of the field).
    step([&] {
      QWidget* target = editor;
      for (auto* b : editor->findChildren<QToolButton*>())
        if (b->isVisible()) target = b;
      const bool rtl = target->layoutDirection() == Qt::RightToLeft;
      const QPoint at = target == editor ? QPoint(rtl ? 8 : editor->width() - 8, editor->height() / 2) : target->rect().center();
      QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    });
    // Space and F4 reached the editor: a date opened its calendar, a drop-down its list. What
    // opens from a queued call may need a moment on a loaded machine.
    if (field.type == FieldType::date || field.type == FieldType::choice || field.type == FieldType::ref) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return closer.closed() > 0; }, 3000)) << field.key << ": nothing opened";
    }
    pause(60);
    // Enter may have saved it: the save runs off the UI thread, so give it time to close.
    if (QTest::qWaitFor([&] { return !alive || !alive->isVisible(); }, 300)) return;
    // Still open: Save answers, by closing or by saying what is missing. The save is written
    // off the UI thread, so the answer may come some time after the click.
    const auto messagesBefore = form.findChildren<QLabel*>().size();
    click(button("Save", &form));
    const bool answered = QTest::qWaitFor(
        [&] {
          if (!alive || !alive->isVisible()) return true;
          bool said = !alive->errorMessage().isEmpty();
          for (const auto& f : alive->fields()) said = said || !alive->fieldMessage(f.key).isEmpty();
          return said || alive->findChildren<QLabel*>().size() != messagesBefore;
        },
        5000);
    EXPECT_TRUE(answered) << field.key << ": Save gave no answer";
  }

  // Opens the form of `c` once per editor and pokes that editor.
  void pokeEveryEditor(const FormCase& c) {
    std::vector<FieldDef> fields;
    c.prepare();
    WhenModal look(isForm(), [&](QDialog& dialog) {
      fields = static_cast<RecordForm&>(dialog).fields();
      dialog.done(QDialog::Rejected);
    });
    c.open();
    ASSERT_TRUE(look.wait()) << c.name << ": no form";
    ASSERT_FALSE(fields.empty());
    for (const auto& field : fields) {
      SCOPED_TRACE(std::string(c.name) + " / " + field.key);
      c.prepare();
      WhenModal form(isForm(), [&](QDialog& dialog) {
        poke(static_cast<RecordForm&>(dialog), field);
        // Leave without keeping anything, whatever was typed.
        if (dialog.isVisible()) dialog.done(QDialog::Rejected);
      });
      c.open();
      ASSERT_TRUE(form.wait()) << "the form did not open again";
      settle();
    }
  }
};

TEST_F(EditorPoke, EveryEditorOfEveryFormLivesThroughHurriedHands) {
  const std::string owing = owingBooking();
  ASSERT_FALSE(owing.empty());
  auto onList = [this](const char* destination) {
    return [this, destination] {
      backHome();
      goTo(destination);
    };
  };
  auto ctrlN = [] { press(Qt::Key_N, Qt::ControlModifier); };
  auto onBooking = [this, owing] { openRecord("Bookings", "bookings", owing); };
  // The action forms come first: pokes that save (Enter) may pay the balance or change the stay.
  const std::vector<FormCase> cases = {
      {"receive payment action",
       [this, owing, onBooking] {
         // A poke that saved may have paid the balance off: a new extra brings one back.
         const Record* booking = controller_->database().recordById("bookings", owing);
         if (bookingFigures(*booking, controller_->database()).balanceDue <= 0.5) {
           controller_->database().insert("charges", Json{{"booking", owing}, {"date", "2026-12-16"},
                                                          {"description", "Minibar"}, {"category", "Minibar"},
                                                          {"amount", 900}});
           runSync(controller_->persist());
         }
         onBooking();
       },
       [this] { click(action("Receive payment")); }},
      {"add charge action", onBooking, [this] { click(action("Add charge")); }},
      {"new booking", onList("Bookings"), ctrlN},
      {"new room", onList("Rooms"), ctrlN},
      {"new guest", onList("Guests"), ctrlN},
      {"edit booking", onBooking, [this] { click(iconButton("Edit", shell_->topPage())); }},
      {"edit room", [this, room = controller_->database().table("rooms").begin()->id] { openRecord("Rooms", "rooms", room); }, [this] { click(iconButton("Edit", shell_->topPage())); }},
      {"new charge", onBooking, [this] { click(linkedAdd("Add charge")); }},
      {"new payment", onBooking, [this] { click(linkedAdd("Add payment")); }},
  };
  for (const auto& c : cases) pokeEveryEditor(c);
  // The data is still whole: every booking still has its guest and room.
  for (const auto& b : controller_->database().table("bookings")) {
    EXPECT_NE(controller_->database().recordById("guests", readText(b, "guest")), nullptr);
    EXPECT_NE(controller_->database().recordById("rooms", readText(b, "room")), nullptr);
  }
}

}  // namespace
}  // namespace lodgera::testing
