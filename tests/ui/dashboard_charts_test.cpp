// The dashboard's charts read through real input: the value of the point under the mouse, and
// of the point the arrow keys move to once the chart has the focus, in both reading directions.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <cmath>

#include "core/formatting.h"
#include "core/record_database.h"
#include "core/translator.h"
#include "hotel/hotel_figures.h"
#include "screens/dashboard/chart_view.h"
#include "screens/dashboard/dashboard_page.h"
#include "screens/shell/app_shell.h"
#include "session/localization.h"
#include "support/run_sync.h"
#include "support/shell_fixture.h"

namespace lodgera::testing {
namespace {

class DashboardCharts : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    runSync(controller_->addSampleData());
    settle();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }
  void TearDown() override {
    ShellFixture::TearDown();
    installTranslations(nullptr);
    QApplication::setLayoutDirection(Qt::LeftToRight);
  }
  DashboardPage* dashboard() { return qobject_cast<DashboardPage*>(shell_->home()->currentPage()); }
  ChartView* occupancy() { return dashboard()->charts().at(0); }
  // Scrolls the chart into view, as a person would before pointing at it.
  void reveal(ChartView* chart) {
    dashboard()->ensureWidgetVisible(chart);
    settle();
  }
  // What the hotel says about one day of the chart: "N%" and "(n of m rooms)".
  QString expectedShare(Date day) {
    DayOccupancy d = occupancyByDay(controller_->database(), day, 1).front();
    return QString("%1% (%2 of %3 rooms)")
        .arg(std::lround(d.percent()))
        .arg(d.taken)
        .arg(d.rooms);
  }
};

TEST_F(DashboardCharts, ArrowKeysMoveTheFocusedDayAndItsValueIsWritten) {
  ASSERT_NE(dashboard(), nullptr);
  ASSERT_EQ(dashboard()->charts().size(), 2u);
  ChartView* chart = occupancy();
  reveal(chart);
  ASSERT_EQ(chart->pointCount(), 60);
  const Date today = controller_->database().today();
  // Until it is used, the chart writes out today.
  EXPECT_EQ(chart->currentIndex(), 30);
  EXPECT_TRUE(chart->readoutText().endsWith(expectedShare(today))) << chart->readoutText().toStdString();

  // A click on today's bar gives the chart the focus; the keys then walk the days.
  QTest::mouseClick(chart, Qt::LeftButton, Qt::NoModifier, chart->columnRect(30).center());
  ASSERT_TRUE(chart->hasFocus());
  QTest::mouseMove(dashboard()->viewport(), QPoint(1, 1));  // the mouse moves away
  settle();
  QTest::keyClick(chart, Qt::Key_Right);
  QTest::keyClick(chart, Qt::Key_Right);
  EXPECT_EQ(chart->currentIndex(), 32);
  EXPECT_TRUE(chart->readoutText().endsWith(expectedShare(addDays(today, 2)))) << chart->readoutText().toStdString();
  EXPECT_EQ(chart->accessibleDescription(), chart->readoutText());
  QTest::keyClick(chart, Qt::Key_Left);
  EXPECT_EQ(chart->currentIndex(), 31);
  QTest::keyClick(chart, Qt::Key_Home);
  EXPECT_EQ(chart->currentIndex(), 0);
  EXPECT_TRUE(chart->readoutText().endsWith(expectedShare(addDays(today, -30))));
  QTest::keyClick(chart, Qt::Key_Left);  // nothing before the first day
  EXPECT_EQ(chart->currentIndex(), 0);
  QTest::keyClick(chart, Qt::Key_End);
  EXPECT_EQ(chart->currentIndex(), 59);

  // Tab leaves the chart: it does not swallow the focus chain.
  QTest::keyClick(chart, Qt::Key_Tab);
  EXPECT_FALSE(chart->hasFocus());
}

TEST_F(DashboardCharts, HoverWritesTheValueOfThePointUnderTheMouse) {
  ChartView* revenue = dashboard()->charts().at(1);
  reveal(revenue);
  ASSERT_EQ(revenue->pointCount(), 12);
  // The sample's payments all fall in this month, which is the last bar.
  double received = 0;
  for (const auto& p : controller_->database().table("payments")) received += readNumber(p, "amount");
  const QString money = QString::fromStdString(formatMoney(controller_->moneyFormat(), received));
  EXPECT_TRUE(revenue->readoutText().endsWith(": " + money)) << revenue->readoutText().toStdString();

  QTest::mouseMove(revenue, revenue->columnRect(3).center());
  settle();
  EXPECT_EQ(revenue->shownIndex(), 3);
  EXPECT_TRUE(revenue->readoutText().endsWith(": " + QString::fromStdString(formatMoney(controller_->moneyFormat(), 0))))
      << revenue->readoutText().toStdString();
  QTest::mouseMove(revenue, revenue->columnRect(11).center());
  settle();
  EXPECT_EQ(revenue->shownIndex(), 11);
  EXPECT_TRUE(revenue->readoutText().endsWith(": " + money));
}

// In a right-to-left language time runs from the right: the first day's bar is at the right
// end, and the left arrow goes forward in time.
TEST_F(DashboardCharts, RightToLeftMirrorsTheDaysAndTheArrows) {
  runSync(localization_->setLanguage("ar"));
  settle();
  ChartView* chart = occupancy();
  reveal(chart);
  ASSERT_EQ(chart->layoutDirection(), Qt::RightToLeft);
  EXPECT_GT(chart->columnRect(0).left(), chart->columnRect(59).left());
  QTest::mouseClick(chart, Qt::LeftButton, Qt::NoModifier, chart->columnRect(30).center());
  ASSERT_TRUE(chart->hasFocus());
  QTest::keyClick(chart, Qt::Key_Left);
  EXPECT_EQ(chart->currentIndex(), 31);
  QTest::keyClick(chart, Qt::Key_Right);
  QTest::keyClick(chart, Qt::Key_Right);
  EXPECT_EQ(chart->currentIndex(), 29);

  QTest::mouseMove(chart, chart->columnRect(59).center());
  settle();
  EXPECT_EQ(chart->shownIndex(), 59);
}

// The figures beside the occupancy chart are this month's ADR and RevPAR as the hotel
// computes them from the revenue-by-source figures.
TEST_F(DashboardCharts, MonthFiguresShowBesideTheChart) {
  QStringList shown;
  for (auto* l : dashboard()->findChildren<QLabel*>("chartFigure")) shown << l->text();
  MonthRoomFigures f = monthRoomFigures(controller_->database());
  const MoneyFormat format = controller_->moneyFormat();
  EXPECT_EQ(shown, (QStringList{QString::fromStdString(formatMoney(format, f.adr)),
                                QString::fromStdString(formatMoney(format, f.revpar))}));
}

}  // namespace
}  // namespace lodgera::testing
