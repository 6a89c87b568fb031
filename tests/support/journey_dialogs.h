#pragma once
// Dialogs for walking the program as a person: the record form, the values form and the date
// picker are the real widgets (a test types into them), while file dialogs, questions, links
// and the sync password are answered in advance like ScriptedDialogs.
#include "screens/widgets/system_dialogs.h"
#include "support/scripted_dialogs.h"

namespace lodgera::testing {

class JourneyDialogs final : public Dialogs {
 public:
  ScriptedDialogs scripted;
  // True: questions and offers are the real dialogs as well, answered by clicks; they are
  // still recorded in `scripted`.
  bool realQuestions = false;

  bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel) override {
    if (!realQuestions) return scripted.confirm(parent, title, text, confirmLabel);
    scripted.confirmTitles.push_back(title);
    scripted.confirmTexts.push_back(text);
    return real_.confirm(parent, title, text, confirmLabel);
  }
  bool offer(QWidget* parent, const QString& title, const QString& text, const QString& declineLabel,
             const QString& acceptLabel) override {
    if (!realQuestions) return scripted.offer(parent, title, text, declineLabel, acceptLabel);
    scripted.offerPrompts.push_back({title, text, declineLabel, acceptLabel});
    return real_.offer(parent, title, text, declineLabel, acceptLabel);
  }
  bool editRecord(QWidget* parent, AppController& controller, const Record& working) override {
    scripted.editedRecords.push_back(working);
    return real_.editRecord(parent, controller, working);
  }
  std::optional<Json> askValues(QWidget* parent, AppController& controller, const QString& title,
                                const std::vector<FieldDef>& fields, const Json& initial,
                                const QString& buttonLabel) override {
    scripted.valueTitles.push_back(title);
    scripted.valueInitials.push_back(initial);
    return real_.askValues(parent, controller, title, fields, initial, buttonLabel);
  }
  std::optional<QDate> pickDate(QWidget* parent, QDate current) override { return real_.pickDate(parent, current); }
  bool openLink(const QUrl& url) override { return scripted.openLink(url); }
  QCoro::Task<std::optional<QString>> saveFileAs(QWidget* parent, QString suggestedName, QByteArray bytes,
                               QStringList extensions) override {
    return scripted.saveFileAs(parent, std::move(suggestedName), std::move(bytes), std::move(extensions));
  }
  QCoro::Task<std::optional<PickedFile>> pickFile(QWidget* parent, QStringList extensions) override {
    return scripted.pickFile(parent, std::move(extensions));
  }
  std::optional<SyncSetup> askSyncPassword(QWidget* parent, const QString& title, const QString& text,
                                           const QString& confirmLabel, const SyncAccount& kept) override {
    return scripted.askSyncPassword(parent, title, text, confirmLabel, kept);
  }

 private:
  // The real forms ask their own questions back through these dialogs.
  SystemDialogs real_{this};
};

}  // namespace lodgera::testing
