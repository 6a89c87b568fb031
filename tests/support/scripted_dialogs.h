#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "session/dialogs.h"

namespace lodgera::testing {

// Dialogs answered in advance: each call takes the next queued answer (or a safe default)
// and is recorded, so a test can check what was asked.
class ScriptedDialogs final : public Dialogs {
 public:
  std::deque<bool> confirmAnswers;
  std::deque<std::optional<Json>> valueAnswers;
  std::deque<bool> editAnswers;
  std::vector<QString> confirmTitles;
  std::vector<QString> confirmTexts;
  std::vector<QString> valueTitles;
  std::vector<Json> valueInitials;
  std::vector<Record> editedRecords;
  std::vector<QUrl> openedLinks;
  // Offers: each answer says whether the user accepted; every offer is recorded.
  struct OfferPrompt {
    QString title;
    QString text;
    QString declineLabel;
    QString acceptLabel;
  };
  std::deque<bool> offerAnswers;
  std::vector<OfferPrompt> offerPrompts;
  // Save dialogs: each answer says whether the user confirmed (the file is then saved under
  // the suggested name); every offer is recorded.
  struct SaveOffer {
    QString suggestedName;
    QByteArray bytes;
    QStringList extensions;
  };
  std::deque<bool> saveAnswers;
  std::vector<SaveOffer> saveOffers;
  // Open dialogs: each answer is the file picked, or nothing for a cancel.
  std::deque<std::optional<PickedFile>> pickAnswers;
  std::vector<QStringList> pickExtensions;
  // Sync password dialogs: each answer is the password typed, or nothing for a cancel; the
  // service address and account key stay as prefilled. Every prompt is recorded.
  struct PasswordPrompt {
    QString title;
    QString text;
    QString confirmLabel;
    SyncAccount kept;
  };
  std::deque<std::optional<std::string>> passwordAnswers;
  std::vector<PasswordPrompt> passwordPrompts;

  bool confirm(QWidget*, const QString& title, const QString& text, const QString&) override {
    confirmTitles.push_back(title);
    confirmTexts.push_back(text);
    return take(confirmAnswers, false);
  }
  bool offer(QWidget*, const QString& title, const QString& text, const QString& declineLabel,
             const QString& acceptLabel) override {
    offerPrompts.push_back({title, text, declineLabel, acceptLabel});
    return take(offerAnswers, false);
  }
  bool editRecord(QWidget*, AppController&, const Record& working) override {
    editedRecords.push_back(working);
    return take(editAnswers, false);
  }
  std::optional<Json> askValues(QWidget*, AppController&, const QString& title, const std::vector<FieldDef>&,
                                const Json& initial, const QString&) override {
    valueTitles.push_back(title);
    valueInitials.push_back(initial);
    return take(valueAnswers, std::optional<Json>{});
  }
  std::optional<QDate> pickDate(QWidget*, QDate) override { return std::nullopt; }
  // Whether an application opens each link (yes unless a test queues a no).
  std::deque<bool> linkAnswers;
  bool openLink(const QUrl& url) override {
    openedLinks.push_back(url);
    return take(linkAnswers, true);
  }
  // A queued yes saves under the suggested name.
  QCoro::Task<std::optional<QString>> saveFileAs(QWidget*, QString suggestedName, QByteArray bytes,
                                                 QStringList extensions) override {
    saveOffers.push_back({suggestedName, std::move(bytes), std::move(extensions)});
    co_return take(saveAnswers, false) ? std::optional<QString>(suggestedName) : std::nullopt;
  }
  QCoro::Task<std::optional<PickedFile>> pickFile(QWidget*, QStringList extensions) override {
    pickExtensions.push_back(std::move(extensions));
    co_return take(pickAnswers, std::optional<PickedFile>{});
  }
  std::optional<SyncSetup> askSyncPassword(QWidget*, const QString& title, const QString& text,
                                           const QString& confirmLabel, const SyncAccount& kept) override {
    passwordPrompts.push_back({title, text, confirmLabel, kept});
    std::optional<std::string> password = take(passwordAnswers, std::optional<std::string>{});
    if (!password) return std::nullopt;
    return SyncSetup{*password, kept.serviceAddress, kept.accountKey, false};
  }

 private:
  template <class T>
  static T take(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T v = std::move(queue.front());
    queue.pop_front();
    return v;
  }
};

}  // namespace lodgera::testing
