#pragma once
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "core/definition.h"

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace lodgera {

class AppController;
class Dialogs;
class PageModality;

// The one form through which records are added and changed: one editor per field, the
// "Required" and "Enter a number" checks, and a refused save shown at the top with
// everything typed kept. Shown as a page of the window it is opened from: it covers the window
// (top bar with close and save included), follows its size, and holds the keys, the clicks
// and the focus while the code that opened it waits for its answer.
class RecordForm : public QDialog {
  Q_OBJECT

 public:
  // What Save does with the collected values; a UserError keeps the form open with its message.
  using SaveCallback = std::function<QCoro::Task<>(Json values)>;

  // `recordId` names the record being edited (empty for a new one or a values form): the
  // drop-downs that mark unavailable records leave the record itself out of their checks.
  RecordForm(QWidget* parent, AppController& controller, Dialogs& dialogs, const QString& title, const QString& buttonLabel,
             std::vector<FieldDef> fields, Json values, SaveCallback save, std::string recordId = {});
  ~RecordForm() override;

  // Opens the form for `working` (title "New {what}" or "Edit {what}"); true when saved.
  static bool open(QWidget* parent, AppController& controller, Dialogs& dialogs, const Record& working);
  // Opens the form over `fields`; the collected values, or nothing when left without saving.
  static std::optional<Json> openForValues(QWidget* parent, AppController& controller, Dialogs& dialogs,
                                           const QString& title,
                                           const std::vector<FieldDef>& fields, const Json& initial,
                                           const QString& buttonLabel);

  // Runs the checks and, when they pass, the save callback (what the Save button does).
  void submit();
  // The editor of a field (tests type into it), the message under it, and the error on top.
  QWidget* editor(const std::string& key) const;
  QString fieldMessage(const std::string& key) const;
  QString errorMessage() const;
  // The width every single-line editor has at the current window width.
  int editorWidth() const;
  const Json& values() const { return values_; }
  const std::vector<FieldDef>& fields() const { return fields_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Esc, the close button and closing the window: asks "Discard changes?" when something
  // differs from what the form opened with.
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Editor;
  void buildEditors();
  void layoutEditors();
  std::optional<Json> collect();
  Editor* editorFor(const std::string& key) const;
  // The drop-down items of a ref field: each record's title, with its detail when the field
  // asks for one, sorted by title; `value` chosen when it names one. False when there are none.
  bool addRefOptions(Editor& editor, const Json& value);
  // Fills the fields a choice in `from` fills, from the record `id`, where the person left them.
  void fillFromChoice(const Editor& from, const std::string& id);
  // Marks, in every drop-down that marks them, the records unavailable for the values now.
  void markUnavailable();
  // Reads what was typed into a date editor into the working values (or marks it unreadable).
  void commitTypedDate(Editor& editor);
  // Every editor's text or chosen value, to tell whether anything was changed.
  Json editorState() const;
  QCoro::Task<> runSave(Json values);

  AppController& controller_;
  // Asks for a date and whether to throw changes away.
  Dialogs& dialogs_;
  std::vector<FieldDef> fields_;
  Json values_;
  SaveCallback save_;
  std::vector<std::shared_ptr<Editor>> editors_;
  QWidget* notice_ = nullptr;
  QVBoxLayout* noticeSlot_ = nullptr;
  QWidget* editorsHost_ = nullptr;
  std::string recordId_;
  QString error_;
  bool saving_ = false;
  Json openedState_;
  // Holds the window's other widgets while the form is up as a page.
  std::unique_ptr<PageModality> modality_;
};

}  // namespace lodgera
