#pragma once
#include <QFrame>
#include <QStackedWidget>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace lodgera {

class AppController;
class Localization;
class Session;

struct NavDestination {
  QString label;
  std::string icon;
  std::function<QWidget*()> build;
};

class HomeScreen;

// The outermost layer: a loading page until the data is in, then the home screen; pages
// opened from it (a record, a report) stack above it and go with Back or Escape.
class AppShell : public QStackedWidget {
  Q_OBJECT

 public:
  explicit AppShell(Session& session, QWidget* parent = nullptr);

  static AppShell* of(QWidget* widget);
  AppController& controller() { return controller_; }
  Session& session() { return session_; }
  HomeScreen* home() { return home_; }

  // Shows `page` above everything (takes ownership).
  void pushPage(QWidget* page);
  // Closes the page on top, back to what was under it.
  void popPage();
  QWidget* topPage() const;
  void openRecord(const std::string& collection, const std::string& id);
  // Closes every page above the home screen and shows Settings.
  void openSettings();
  // True the first time a hint of this name is asked for while this window is up: a hint
  // said once is not repeated on every click.
  bool firstTimeFor(const std::string& hint) { return hintsGiven_.insert(hint).second; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  void applyDirection();

  Session& session_;
  AppController& controller_;
  Localization& localization_;
  QWidget* loading_;
  HomeScreen* home_ = nullptr;
  std::vector<QWidget*> pages_;
  std::set<std::string> hintsGiven_;
};

// Top bar, navigation (drawer below 900 px, compact rail from 900, extended from 1200) and
// the selected destination's page.
class HomeScreen : public QWidget {
  Q_OBJECT

 public:
  explicit HomeScreen(Session& session, QWidget* parent = nullptr);

  int selectedIndex() const { return selected_; }
  void selectDestination(int index);
  int destinationCount() const { return static_cast<int>(destinations_.size()); }
  QString destinationLabel(int index) const { return destinations_[static_cast<std::size_t>(index)].label; }
  QWidget* currentPage() const { return page_; }
  enum class NavMode { drawer, compactRail, extendedRail };
  NavMode navMode() const { return mode_; }
  bool drawerOpen() const;
  void openDrawer();
  // Rebuilds labels and the page (language change, data change that alters destinations).
  void rebuild();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildDestinations();
  void buildNavigation();
  void showPage();
  NavMode modeFor(int width) const;

  Session& session_;
  AppController& controller_;
  Localization& localization_;
  std::vector<NavDestination> destinations_;
  int selected_ = 0;
  NavMode mode_ = NavMode::extendedRail;
  QFrame* topBar_ = nullptr;
  QToolButton* menuButton_ = nullptr;
  QFrame* rail_ = nullptr;
  QFrame* railDivider_ = nullptr;
  QFrame* drawer_ = nullptr;
  QWidget* scrim_ = nullptr;
  QWidget* pageHost_ = nullptr;
  QWidget* page_ = nullptr;
  QHBoxLayout* body_ = nullptr;
};

}  // namespace lodgera
