#pragma once
#include <QScrollArea>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

class QGridLayout;
class QVBoxLayout;

namespace lodgera {

class AppController;
class ChartView;

// The first destination: the welcome block on a new installation, the figure tiles and the
// dashboard lists. Rebuilt on every change.
class DashboardPage : public QScrollArea {
  Q_OBJECT

 public:
  DashboardPage(AppController& controller, std::function<void(int)> selectDestination, QWidget* parent = nullptr);

  // Columns of the tile grid for an available width and a number of tiles.
  static int tileColumns(int availableWidth, int tileCount);
  int currentTileColumns() const { return columns_; }
  // The charts as last built, in definition order.
  const std::vector<ChartView*>& charts() const { return charts_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void layoutTiles();
  void addCharts();
  void layoutCharts();
  QCoro::Task<> addSampleData();

  AppController& controller_;
  std::function<void(int)> selectDestination_;
  QWidget* content_;
  QVBoxLayout* column_;
  QWidget* tilesHost_ = nullptr;
  std::vector<QWidget*> tiles_;
  int columns_ = 0;
  QWidget* chartsHost_ = nullptr;
  std::vector<QWidget*> chartCards_;
  std::vector<ChartView*> charts_;
  int chartColumns_ = 0;
};

}  // namespace lodgera
