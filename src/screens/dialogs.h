#pragma once
#include <QDate>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/definition.h"

class QWidget;

namespace lodgera {

class AppController;

// Every modal step a flow takes goes through here, so tests can answer in advance and
// never block on a dialog.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A question with "Cancel" and a filled confirming button; true when confirmed.
  virtual bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel) = 0;
  // The record form for `working` (new or a copy of a stored record); true when it saved.
  virtual bool editRecord(QWidget* parent, AppController& controller, const Record& working) = 0;
  // The same form over `fields`; the values entered, or nothing when left without saving.
  virtual std::optional<Json> askValues(QWidget* parent, AppController& controller, const QString& title,
                                        const std::vector<FieldDef>& fields, const Json& initial,
                                        const QString& buttonLabel) = 0;
  // A day between 1950-01-01 and 2100-01-01; nothing when cancelled.
  virtual std::optional<QDate> pickDate(QWidget* parent, QDate current) = 0;
  // Opens a link in another application (browser, messaging application).
  virtual void openLink(const QUrl& url) = 0;
};

// The dialogs in use (the real ones unless a test installed its own).
Dialogs& dialogs();
// Installs `replacement` and gives back the previous one.
std::unique_ptr<Dialogs> installDialogs(std::unique_ptr<Dialogs> replacement);

// The real, modal dialogs.
class SystemDialogs final : public Dialogs {
 public:
  bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel) override;
  bool editRecord(QWidget* parent, AppController& controller, const Record& working) override;
  std::optional<Json> askValues(QWidget* parent, AppController& controller, const QString& title,
                                const std::vector<FieldDef>& fields, const Json& initial,
                                const QString& buttonLabel) override;
  std::optional<QDate> pickDate(QWidget* parent, QDate current) override;
  void openLink(const QUrl& url) override;
};

}  // namespace lodgera
