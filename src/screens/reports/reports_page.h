#pragma once
#include <QScrollArea>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "core/definition.h"

class QTableWidget;

namespace lodgera {

class AppController;
class Dialogs;
class Session;

// The reports of the definition as cards; a card opens the report.
class ReportsPage : public QScrollArea {
  Q_OBJECT
 public:
  explicit ReportsPage(Session& session, QWidget* parent = nullptr);
};

// One report: its table computed when the page opens, printing and CSV export.
class ReportPage : public QWidget {
  Q_OBJECT
 public:
  ReportPage(Session& session, std::size_t reportIndex, QWidget* parent = nullptr);
  const ReportTable& table() const { return table_; }
  QTableWidget* tableView() const { return view_; }
  QCoro::Task<> print();
  // Offers the table as shown as a CSV file; a failed write is shown in the snack bar.
  QCoro::Task<> exportCsv();

 private:
  AppController& controller_;
  Dialogs& dialogs_;
  const ReportDef& report_;
  ReportTable table_;
  QTableWidget* view_ = nullptr;
};

}  // namespace lodgera
