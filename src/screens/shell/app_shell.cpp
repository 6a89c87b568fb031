/*
 * Builds the window's top-level navigation. AppShell is a stack that shows a busy page until the
 * controller reports loaded, then creates one HomeScreen and keeps it for the run. Pages pushed
 * later sit above it in pages_ and leave last-in first-out, through popPage or Escape. HomeScreen
 * turns the controller's definition into an ordered list of destinations, each holding a factory
 * for its page; it draws them as rail buttons and drawer rows and shows the selected one's page.
 * Window width picks the navigation mode, and a language change reaches the home screen and every
 * stacked page through AppShell.
 */
#include "screens/shell/app_shell.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "session/app_controller.h"
#include "session/localization.h"
#include "session/session.h"
#include "core/translator.h"
#include "screens/board/room_board_page.h"
#include "screens/lists/collection_list_page.h"
#include "screens/dashboard/dashboard_page.h"
#include "screens/shell/language_menu.h"
#include "screens/detail/record_detail_screen.h"
#include "screens/reports/reports_page.h"
#include "screens/settings/settings_page.h"
#include "screens/widgets/theme.h"
#include "screens/shell/update_badge.h"
#include "screens/widgets/widgets.h"

namespace lodgera {

namespace {

// A row of the navigation: icon and label, side by side or stacked.
QToolButton* navButton(const NavDestination& d, bool selected, bool stacked, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName("navButton");
  b->setCheckable(true);
  b->setChecked(selected);
  b->setCursor(Qt::PointingHandCursor);
  b->setAccessibleName(d.label);
  b->setToolTip(d.label);
  // Icon colour and check state are fixed at creation, so a change of selection is shown by
  // building fresh buttons rather than by updating these.
  b->setIcon(glyphIcon(d.icon, selected ? Theme::brand() : Theme::muted()));
  b->setIconSize(QSize(24, 24));
  b->setText(d.label);
  b->setToolButtonStyle(stacked ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
  QColor pill = Theme::brand();
  pill.setAlphaF(0.14);
  // %1 is the muted text colour, %2 the brand colour at 14% opacity for the checked pill, %3 the
  // font size (12 px under the icon, 14 px beside it), %4 the checked text colour and %5 a faint
  // grey for hover.
  b->setStyleSheet(QString("QToolButton#navButton { border: none; border-radius: 14px; padding: 8px 12px; color: %1;"
                           " text-align: left; font-size: %3px; }"
                           "QToolButton#navButton:checked { background: %2; color: %4; font-weight: 700; }"
                           "QToolButton#navButton:hover:!checked { background: %5; }")
                       .arg(Theme::muted().name(), pill.name(QColor::HexArgb), stacked ? "12" : "14",
                            Theme::brand().name(), QColor(128, 128, 128, 30).name(QColor::HexArgb)));
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return b;
}

}  // namespace

// ---- AppShell ----

AppShell::AppShell(Session& session, QWidget* parent)
    : QStackedWidget(parent),
      session_(session),
      controller_(session.controller()),
      localization_(session.localization()) {
  // The loading page is a progress bar with range 0 to 0, which runs as an indeterminate busy
  // animation, centred between two stretches.
  loading_ = new QWidget(this);
  auto* l = new QVBoxLayout(loading_);
  auto* busy = new QProgressBar(loading_);
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedWidth(220);
  l->addStretch();
  l->addWidget(busy, 0, Qt::AlignHCenter);
  l->addStretch();
  addWidget(loading_);
  connect(&controller_, &AppController::changed, this, &AppShell::rebuild);
  // Direction and default locale are set first, so the rebuilt home screen and each stacked page
  // pick them up. Each page is asked, by name through Qt's meta-object system, to run its
  // retranslate.
  connect(&localization_, &Localization::languageChanged, this, [this] {
    applyDirection();
    if (home_) home_->rebuild();
    for (QWidget* page : pages_) QMetaObject::invokeMethod(page, "retranslate", Qt::DirectConnection);
  });
  // Called here so the loading page is current at once if the controller is not yet loaded.
  rebuild();
}

// Walks up from widget, itself included, through its parents and returns the first AppShell;
// returns nullptr if none encloses it.
AppShell* AppShell::of(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* shell = qobject_cast<AppShell*>(w)) return shell;
  return nullptr;
}

void AppShell::applyDirection() {
  QApplication::setLayoutDirection(localization_.rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  QLocale::setDefault(QLocale(QString::fromStdString(localization_.code())));
}

// While the controller is not loaded the loading page shows, even after the home screen exists.
// The home screen is made once, on the first loaded change. Later changes leave it alone here,
// since HomeScreen follows the controller itself.
void AppShell::rebuild() {
  if (!controller_.loaded()) {
    setCurrentWidget(loading_);
    return;
  }
  if (!home_) {
    // Direction is set before the home screen builds its widgets, so they are laid out the right
    // way from the start.
    applyDirection();
    home_ = new HomeScreen(session_, this);
    addWidget(home_);
    setCurrentWidget(home_);
  }
}

// Focus moves into the new page so key presses start there and, if the page leaves them, reach
// keyPressEvent, where Escape closes it.
void AppShell::pushPage(QWidget* page) {
  pages_.push_back(page);
  addWidget(page);
  setCurrentWidget(page);
  page->setFocus();
}

// An empty stack does nothing. The page leaves the stack widget at once but is destroyed later by
// the event loop, so a handler still running inside it is not deleted under itself. The page below
// becomes current, or the home screen when none is left.
void AppShell::popPage() {
  if (pages_.empty()) return;
  QWidget* page = pages_.back();
  pages_.pop_back();
  removeWidget(page);
  page->deleteLater();
  setCurrentWidget(pages_.empty() ? static_cast<QWidget*>(home_) : pages_.back());
}

QWidget* AppShell::topPage() const { return pages_.empty() ? nullptr : pages_.back(); }

// Only the top page is compared, so the same record lower in the stack can still be opened again.
void AppShell::openRecord(const std::string& collection, const std::string& id) {
  // A double click reports twice; the same record is not stacked on itself.
  if (auto* top = qobject_cast<RecordDetailScreen*>(topPage()); top && top->collectionKey() == collection && top->recordId() == id)
    return;
  pushPage(new RecordDetailScreen(session_, collection, id, this));
}

void AppShell::openSettings() {
  while (!pages_.empty()) popPage();
  // Settings is always the last destination.
  if (home_) home_->selectDestination(home_->destinationCount() - 1);
}

// Escape closes the top page only when one is stacked; otherwise, and for every other key, the
// default handling runs.
void AppShell::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && !pages_.empty()) {
    popPage();
    return;
  }
  QStackedWidget::keyPressEvent(event);
}

// ---- HomeScreen ----

HomeScreen::HomeScreen(Session& session, QWidget* parent)
    : QWidget(parent),
      session_(session),
      controller_(session.controller()),
      localization_(session.localization()) {
  // A fixed 60 px top bar sits above a body row of rail, divider and page host; the page host
  // takes all the remaining width through stretch 1.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  topBar_ = new QFrame(this);
  topBar_->setObjectName("topBar");
  topBar_->setFixedHeight(60);
  auto* bar = new QHBoxLayout(topBar_);
  bar->setContentsMargins(12, 8, 16, 8);
  bar->setSpacing(10);
  // The menu button opens the drawer; buildNavigation shows it only in drawer mode.
  menuButton_ = makeIconButton("menu", qtr("Menu"), topBar_);
  connect(menuButton_, &QToolButton::clicked, this, &HomeScreen::openDrawer);
  bar->addWidget(menuButton_);
  auto* tile = new QLabel(topBar_);
  tile->setFixedSize(36, 36);
  tile->setFont(Theme::iconFont(22));
  tile->setText(iconGlyph(controller_.definition().icon));
  tile->setAlignment(Qt::AlignCenter);
  tile->setStyleSheet(QString("background: %1; color: white; border-radius: 9px;").arg(Theme::brand().name()));
  bar->addWidget(tile);
  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  auto* name = new QLabel(QString::fromStdString(controller_.definition().name), topBar_);
  name->setStyleSheet("font-weight: 700; font-size: 16px;");
  names->addWidget(name);
  auto* maker = makeMutedLabel("by velmora", topBar_);
  maker->setWordWrap(false);
  maker->setStyleSheet("font-size: 11px;");
  names->addWidget(maker);
  bar->addLayout(names);
  bar->addStretch();
  // Hidden, and so taking no space, until a newer release is known.
  bar->addWidget(new UpdateBadge(localization_, session_.updates(), session_.dialogs(),
                                 QString::fromStdString(controller_.definition().id), topBar_));
  bar->addWidget(new LanguageMenu(localization_, topBar_));
  outer->addWidget(topBar_);

  auto* bodyHost = new QWidget(this);
  body_ = new QHBoxLayout(bodyHost);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  rail_ = new QFrame(bodyHost);
  rail_->setObjectName("rail");
  body_->addWidget(rail_);
  railDivider_ = new QFrame(bodyHost);
  railDivider_->setObjectName("divider");
  body_->addWidget(railDivider_);
  pageHost_ = new QWidget(bodyHost);
  auto* pageLayout = new QVBoxLayout(pageHost_);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  body_->addWidget(pageHost_, 1);
  outer->addWidget(bodyHost, 1);

  // Scrim and drawer are children of the screen but in no layout, so openDrawer can place them
  // over everything by geometry. The event filter lets a press on the scrim close the drawer.
  scrim_ = new QWidget(this);
  scrim_->setStyleSheet("background: rgba(0,0,0,0.35);");
  scrim_->hide();
  scrim_->installEventFilter(this);
  drawer_ = new QFrame(this);
  drawer_->setObjectName("card");
  drawer_->hide();

  // destinations_ is rebuilt on every data change, but navigation and page are rebuilt only when
  // the count differs. For example, Reports appears when the first report is defined; otherwise
  // the shown page keeps its state.
  connect(&controller_, &AppController::changed, this, [this] {
    // Only the list of destinations can change with the data; pages refresh themselves.
    auto before = destinations_.size();
    buildDestinations();
    if (destinations_.size() != before) rebuild();
  });
  // Width at construction picks the first mode; resizeEvent updates it later.
  mode_ = modeFor(width());
  rebuild();
}

// 899 gives the drawer, 900 to 1199 the compact rail, 1200 and up the extended rail.
HomeScreen::NavMode HomeScreen::modeFor(int w) const {
  if (w < 900) return NavMode::drawer;
  return w < 1200 ? NavMode::compactRail : NavMode::extendedRail;
}

// Destinations come in a fixed order: Dashboard, the board if defined, each collection with
// inNavigation set, Reports when any report is defined, and Settings last. A page is built only
// when its factory runs.
void HomeScreen::buildDestinations() {
  destinations_.clear();
  destinations_.push_back({qtr("Dashboard"), "dashboard", [this] {
                             // The dashboard counts its destinations from the collections, which the board (when there
                             // is one) comes before.
                             const int shift = controller_.definition().board ? 1 : 0;
                             return static_cast<QWidget*>(
                                 new DashboardPage(controller_, [this, shift](int i) { selectDestination(i > 0 ? i + shift : i); }));
                           }});
  if (const auto& board = controller_.definition().board)
    destinations_.push_back({qtr(board->label), board->icon, [this] {
                               return static_cast<QWidget*>(new RoomBoardPage(session_));
                             }});
  for (const auto& c : controller_.definition().collections) {
    if (!c.inNavigation) continue;
    std::string key = c.key;
    destinations_.push_back({qtr(c.pluralLabel), c.icon, [this, key] {
                               return static_cast<QWidget*>(new CollectionListPage(session_, key));
                             }});
  }
  if (!controller_.definition().reports.empty())
    destinations_.push_back({qtr("Reports"), "bar_chart", [this] { return static_cast<QWidget*>(new ReportsPage(session_)); }});
  destinations_.push_back({qtr("Settings"), "settings", [this] {
                             // A language change rebuilds the page; what the user typed stays as long as
                             // Settings stays selected.
                             std::optional<SettingsPage::Draft> draft;
                             // This runs inside showPage after the old page went to deleteLater
                             // but before page_ is replaced, so page_ still points at the outgoing
                             // page. A draft is taken only when that page is Settings.
                             if (auto* current = qobject_cast<SettingsPage*>(page_)) draft = current->draft();
                             QWidget* page = new SettingsPage(session_, std::move(draft));
                             return page;
                           }});
}

// Selection is kept by index. If the list has shrunk to it, for example selected_ 5 with 5
// destinations, it falls back to 0.
void HomeScreen::rebuild() {
  buildDestinations();
  if (selected_ >= static_cast<int>(destinations_.size())) selected_ = 0;
  buildNavigation();
  showPage();
}

// Rail and drawer are emptied and refilled on each call. A widget holds only one layout, so the
// old layouts are deleted at once, and their direct children are deleted later through
// deleteLater.
void HomeScreen::buildNavigation() {
  delete rail_->layout();
  for (auto* child : rail_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->deleteLater();
  delete drawer_->layout();
  for (auto* child : drawer_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->deleteLater();

  const bool drawer = mode_ == NavMode::drawer;
  const bool compact = mode_ == NavMode::compactRail;
  rail_->setVisible(!drawer);
  railDivider_->setVisible(!drawer);
  menuButton_->setVisible(drawer);
  // Compact mode gives a 96 px rail with labels under the icons; extended mode gives a 220 px rail
  // with labels beside them.
  rail_->setFixedWidth(compact ? 96 : 220);

  auto* railLayout = new QVBoxLayout(rail_);
  railLayout->setContentsMargins(10, 12, 10, 12);
  railLayout->setSpacing(4);
  auto* drawerLayout = new QVBoxLayout(drawer_);
  drawerLayout->setContentsMargins(10, 16, 10, 16);
  drawerLayout->setSpacing(4);
  for (int i = 0; i < static_cast<int>(destinations_.size()); ++i) {
    const auto& d = destinations_[static_cast<std::size_t>(i)];
    if (!drawer) {
      auto* b = navButton(d, i == selected_, compact, rail_);
      connect(b, &QToolButton::clicked, this, [this, i] { selectDestination(i); });
      railLayout->addWidget(b);
    }
    // Drawer rows are built in every mode, always with labels beside the icons; a row closes
    // drawer and scrim before selecting.
    auto* row = navButton(d, i == selected_, false, drawer_);
    connect(row, &QToolButton::clicked, this, [this, i] {
      drawer_->hide();
      scrim_->hide();
      selectDestination(i);
    });
    drawerLayout->addWidget(row);
  }
  railLayout->addStretch();
  drawerLayout->addStretch();
}

// The old page leaves the layout and is deleted later by the event loop, so the chosen factory can
// still read it. The new page is reparented into pageHost_ and shown.
void HomeScreen::showPage() {
  if (page_) {
    pageHost_->layout()->removeWidget(page_);
    page_->deleteLater();
  }
  page_ = destinations_[static_cast<std::size_t>(selected_)].build();
  page_->setParent(pageHost_);
  pageHost_->layout()->addWidget(page_);
  page_->show();
}

void HomeScreen::selectDestination(int index) {
  // Out-of-range indices, such as -1 or the count itself, select 0. Navigation is rebuilt so the
  // checked button and icon colours follow the new selection.
  if (index < 0 || index >= static_cast<int>(destinations_.size())) index = 0;
  selected_ = index;
  buildNavigation();
  showPage();
}

bool HomeScreen::drawerOpen() const { return drawer_->isVisible(); }

void HomeScreen::openDrawer() {
  // Only in drawer mode. The drawer is at most 300 px wide and leaves at least 56 px uncovered: at
  // width 400 it is 300 px, at 320 it is 264 px. Right to left, it sits at x = width - w.
  if (mode_ != NavMode::drawer) return;
  scrim_->setGeometry(rect());
  scrim_->show();
  scrim_->raise();
  int w = std::min(300, width() - 56);
  bool rtl = layoutDirection() == Qt::RightToLeft;
  drawer_->setGeometry(rtl ? width() - w : 0, 0, w, height());
  drawer_->show();
  drawer_->raise();
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
  // A tap beside the open drawer closes it.
  if (watched == scrim_ && event->type() == QEvent::MouseButtonPress) {
    drawer_->hide();
    scrim_->hide();
    // Returning true consumes the press, so it reaches nothing beneath the scrim.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// A mode change closes any open drawer and rebuilds the navigation for the new width; an open
// scrim is resized to keep covering the screen.
void HomeScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  NavMode mode = modeFor(event->size().width());
  if (mode != mode_) {
    mode_ = mode;
    drawer_->hide();
    scrim_->hide();
    buildNavigation();
  }
  if (scrim_->isVisible()) scrim_->setGeometry(rect());
}

}  // namespace lodgera
