/*
 * Stands in for the screen in action tests: each values form or confirmation that the code under
 * test opens is recorded into asked or questions, then answered with the next scripted reply from
 * answers or confirmAnswers. A test fills those queues before it runs the action and checks the
 * records afterwards. Asking once more than scripted throws std::logic_error. The database is held
 * by reference, so it must outlive this object.
 */
#pragma once
#include <deque>
#include <stdexcept>

#include "core/action_context.h"
#include "core/formatting.h"
#include "core/record_database.h"
#include "core/translator.h"

namespace lodgera::testing {

// Answers the values form from a queue and remembers what it was asked.
class ScriptedContext : public ActionContext {
 public:
  ScriptedContext(RecordDatabase& db, Record record) : db_(db), record_(std::move(record)) {}
  const Record& record() const override { return record_; }
  RecordDatabase& database() override { return db_; }
  MoneyFormat moneyFormat() const override { return screenMoneyFormat(db_.settings()); }
  std::optional<Json> askValues(const std::string& title, const std::vector<FieldDef>& fields, const Json& initial,
                                const std::string& buttonLabel) override {
    asked.push_back({title, {}, initial, buttonLabel});
    for (const auto& f : fields) asked.back().fieldKeys.push_back(f.key);
    // The form is recorded before this throw, so asked still shows the unscripted form.
    if (answers.empty()) throw std::logic_error("unexpected values form");
    auto answer = answers.front();
    answers.pop_front();
    // An empty object stands for "save the form as it was opened".
    if (answer && answer->empty()) return initial;
    return answer;
  }
  bool confirm(const std::string& title, const std::string& text, const Placeholders& values,
               const std::string& confirmLabel) override {
    questions.push_back({title, tr(text, values), confirmLabel});
    if (confirmAnswers.empty()) throw std::logic_error("unexpected question: " + title);
    bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
  }

  // One values form as it was opened: its title, the keys of its fields in order, the initial
  // values and the button label.
  struct Asked {
    std::string title;
    std::vector<std::string> fieldKeys;
    Json initial;
    std::string button;
  };
  // Replies are taken from the front; a nullopt reply is passed back unchanged.
  std::deque<std::optional<Json>> answers;
  std::vector<Asked> asked;
  struct Question {
    std::string title;
    std::string text;  // with its placeholders filled in
    std::string button;
  };
  // Consumed front first, one answer per confirm call.
  std::deque<bool> confirmAnswers;
  std::vector<Question> questions;

 private:
  RecordDatabase& db_;
  Record record_;
};

}  // namespace lodgera::testing
