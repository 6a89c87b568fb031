#pragma once
// A person at the keyboard and mouse: keys go to whatever has the focus, clicks land on
// widgets, and the modal dialogs a click or a key opens are handled from inside their own
// event loop, as they block the code that opened them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace lodgera::testing {

// Lets the program react: queued calls, timers and repaints for `ms` milliseconds.
inline void pause(int ms = 30) { QTest::qWait(ms); }

inline QWidget* focused() {
  // An open drop-down list or menu takes the keys while it is up.
  if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
  if (!QApplication::activeWindow()) {
    // A closed dialog hands the activation back to the window under it, as a window manager
    // would; the offscreen platform leaves that to us.
    QWidget* next = QApplication::activeModalWidget();
    if (!next)
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->isWindow() && !(top->windowFlags() & Qt::Popup & ~Qt::Window)) next = top;
    if (next) {
      next->activateWindow();
      (void)QTest::qWaitForWindowActive(next, 1000);
    }
  }
  QWidget* w = QApplication::focusWidget();
  if (!w) w = QApplication::activeModalWidget();
  if (!w) w = QApplication::activeWindow();
  return w;
}

// Presses keys on whatever holds the focus, one after another.
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = focused();
  ASSERT_NE(target, nullptr) << "nothing has the keyboard focus";
  QTest::keyClick(target, key, modifiers);
  pause(10);
}
inline void press(std::initializer_list<Qt::Key> keys) {
  for (Qt::Key k : keys) press(k);
}
// Types text into whatever holds the focus, key by key.
inline void type(const QString& text) {
  QWidget* target = focused();
  ASSERT_NE(target, nullptr) << "nothing has the keyboard focus";
  QTest::keyClicks(target, text);
  pause(10);
}
// A left click inside `widget` (its middle unless `at` is given).
inline void click(QWidget* widget, QPoint at = {}) {
  ASSERT_NE(widget, nullptr) << "nothing to click";
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
  pause(10);
}

// Handles the next modal dialog that `matches`, from whichever event loop runs while it is up:
// activates it, runs `steps`, and closes it if `steps` left it open (rejecting it without
// its questions), so a test never hangs on a dialog. `done()` tells whether it came up.
class WhenModal {
 public:
  WhenModal(std::function<bool(QWidget*)> matches, std::function<void(QDialog&)> steps, int timeoutMs = 8000)
      : state_(std::make_shared<State>()) {
    state_->timer.setInterval(10);
    state_->clock.start();
    auto state = state_;
    QObject::connect(&state_->timer, &QTimer::timeout, [state, matches = std::move(matches), steps = std::move(steps),
                                                        timeoutMs] {
      if (state->clock.elapsed() > timeoutMs) {
        state->timer.stop();
        return;
      }
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible() || !matches(dialog)) return;
      state->timer.stop();
      QPointer<QDialog> guard(dialog);
      dialog->activateWindow();
      QApplication::setActiveWindow(dialog);
      QTest::qWait(20);
      if (guard) steps(*dialog);
      // What the steps started (a save) may close the dialog a little later; one left open
      // after that is closed without its questions so the test goes on.
      (void)QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 3000);
      state->done = true;
      if (guard && guard->isVisible()) {
        ADD_FAILURE() << "a dialog stayed open after its steps";
        guard->done(QDialog::Rejected);
      }
    });
    state_->timer.start();
  }
  bool done() const { return state_->done; }
  // Waits (running the event loop) until the dialog has been handled.
  bool wait(int ms = 8000) const {
    return QTest::qWaitFor([s = state_] { return s->done; }, ms);
  }

 private:
  struct State {
    QTimer timer;
    QElapsedTimer clock;
    bool done = false;
  };
  std::shared_ptr<State> state_;
};

// Dialogs of one type, and the calendar the date picker shows.
template <class T>
std::function<bool(QWidget*)> isA() {
  return [](QWidget* w) { return qobject_cast<T*>(w) != nullptr; };
}
inline bool isDatePicker(QWidget* w) { return w->findChild<QCalendarWidget*>() != nullptr; }

}  // namespace lodgera::testing
