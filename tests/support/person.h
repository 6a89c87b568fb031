#pragma once
// A person at the keyboard and mouse: keys go to whatever has the focus, clicks land on
// widgets, and the modal dialogs a click or a key opens are handled from inside their own
// event loop, as they block the code that opened them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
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
  for (QChar ch : text) {
    // Letters outside ASCII arrive as text with no key code, as an input method sends them.
    if (ch.unicode() < 128) QTest::keyClick(target, ch.toLatin1());
    else QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }
  pause(10);
}
// A left click inside `widget` (its middle unless `at` is given).
inline void click(QWidget* widget, QPoint at = {}) {
  ASSERT_NE(widget, nullptr) << "nothing to click";
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
  pause(10);
}

// A page of type W shown inside a window (the record form): the one holding the focus, else,
// while no window is active (a dialog just closed), the one on top: pages under it are disabled.
template <class W>
W* pageUp() {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (auto* page = qobject_cast<W*>(w)) return page;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    for (W* page : top->template findChildren<W*>())
      if (!page->isWindow() && page->isVisible() && page->isEnabled()) return page;
  }
  return nullptr;
}

// Handles the next window of type W (a modal dialog, or a menu) that `matches`, from whichever
// event loop runs while it is up (its own exec blocks the code that opened it): activates it,
// runs `steps`, waits a moment for what they started (a save) to close it, and closes it if
// it is still up, so a test never hangs on it. `wait()` tells whether it came up.
template <class W>
class WhenUp {
 public:
  WhenUp(std::function<bool(QWidget*)> matches, std::function<void(W&)> steps, int timeoutMs = 8000)
      : state_(std::make_shared<State>()) {
    state_->timer.setInterval(10);
    state_->clock.start();
    // The timer lives inside the state, so its slot holds the state by plain pointer (a
    // shared one would keep the state, and the timer, alive for ever).
    State* state = state_.get();
    QObject::connect(&state_->timer, &QTimer::timeout, [state, matches = std::move(matches), steps = std::move(steps),
                                                        timeoutMs] {
      if (state->clock.elapsed() > timeoutMs) {
        state->timer.stop();
        return;
      }
      QWidget* up = QApplication::activePopupWidget();
      if (!qobject_cast<W*>(up)) up = QApplication::activeModalWidget();
      if (!qobject_cast<W*>(up)) up = pageUp<W>();
      auto* window = qobject_cast<W*>(up);
      if (!window || !window->isVisible() || !matches(window)) return;
      state->timer.stop();
      QPointer<W> guard(window);
      window->activateWindow();
      QTest::qWait(20);
      if (guard) steps(*window);
      (void)QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 3000);
      state->done = true;
      if (guard && guard->isVisible()) {
        ADD_FAILURE() << "a window stayed up after its steps";
        closeUnasked(*guard);
      }
    });
    state_->timer.start();
  }
  // Runs the event loop until the window has been handled; false when it never came up.
  bool wait(int ms = 8000) const {
    return QTest::qWaitFor([s = state_] { return s->done; }, ms);
  }

 private:
  static void closeUnasked(QDialog& dialog) { dialog.done(QDialog::Rejected); }
  static void closeUnasked(QWidget& widget) { widget.close(); }
  struct State {
    QTimer timer;
    QElapsedTimer clock;
    bool done = false;
  };
  std::shared_ptr<State> state_;
};
using WhenModal = WhenUp<QDialog>;
using WhenMenu = WhenUp<QMenu>;

// Dialogs of one type, and the calendar the date picker shows.
template <class T>
std::function<bool(QWidget*)> isA() {
  return [](QWidget* w) { return qobject_cast<T*>(w) != nullptr; };
}
inline bool isDatePicker(QWidget* w) { return w->findChild<QCalendarWidget*>() != nullptr; }

}  // namespace lodgera::testing
