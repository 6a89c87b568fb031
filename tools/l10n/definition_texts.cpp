/*
 * Builds the list of texts the screens translate for an app definition, in discovery order.
 * Declared labels are walked directly. Texts that badges, computed columns and reports produce are
 * caught by running those functions over an empty database and then over seeded sample data,
 * including changed copies of each record. Form texts come from running each action against a
 * context that declines every request. Every text passes through one TextList, which drops empty
 * texts and repeated (text, origin) pairs. Probe must have noteStoredValues called before observe,
 * so values that only repeat stored data are filtered out.
 */
#include "tools/l10n/definition_texts.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/action_context.h"
#include "core/clock.h"
#include "core/record_name_text.h"
#include "core/record_database.h"

namespace lodgera {

namespace {

// Only ASCII letters count. A text such as "12/03" or "—" returns false, and so does a text whose
// only letters are outside A–Z and a–z.
bool hasLetter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

class TextList {
 public:
  explicit TextList(std::vector<DefinitionText>& out) : out_(out) {}
  void add(const std::string& text, const std::string& origin) {
    // Duplicates are judged on the pair, so adding "Rooms" twice with the same origin keeps one
    // entry, but the same text with a different origin is kept again.
    if (text.empty() || !seen_.insert({text, origin}).second) return;
    out_.push_back({text, origin});
  }

 private:
  std::vector<DefinitionText>& out_;
  std::set<std::pair<std::string, std::string>> seen_;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

void addDeclaredTexts(const AppDefinition& definition, TextList& list) {
  list.add(definition.tagline, "app: tagline");
  for (const auto& c : definition.collections) {
    list.add(c.pluralLabel, c.key + ": plural label");
    list.add(c.singularLabel, c.key + ": singular label");
    for (const auto& f : c.fields) {
      list.add(f.label, c.key + ": label of field " + f.key);
      for (const auto& choice : f.choices) list.add(choice, c.key + ": choice of field " + f.key);
      if (!f.refOptions.unavailableText.empty())
        list.add(f.refOptions.unavailableText, c.key + ": unavailable mark of field " + f.key);
    }
    for (const auto& column : c.computed) list.add(column.label, c.key + ": computed column label");
    for (const auto& action : c.actions) list.add(action.label, c.key + ": action label");
    for (const auto& document : c.documents) list.add(document.title, c.key + ": document title");
    // Templates that are not plural-only get the singular label and templates that are not
    // singular-only get the plural label. A form that is neither of the two gets both.
    for (const auto& templ : recordNameTemplates()) {
      if (templ.form != LabelForm::plural)
        list.add(recordNameKey(templ.text, c.singularLabel), c.key + ": whole text of " + quoted(templ.text));
      if (templ.form != LabelForm::singular)
        list.add(recordNameKey(templ.text, c.pluralLabel), c.key + ": whole text of " + quoted(templ.text));
    }
    if (c.listFilters) {
      list.add(c.listFilters->label, c.key + ": list filter name");
      list.add(c.listFilters->allLabel, c.key + ": list filter entry for all");
      for (const auto& f : c.listFilters->filters) list.add(f.label, c.key + ": list filter");
    }
    for (const auto& sort : c.listSorts) list.add(sort.label, c.key + ": list order");
  }
  for (const auto& tile : definition.tiles) list.add(tile.label, "dashboard: tile label");
  for (const auto& l : definition.lists) {
    list.add(l.title, "dashboard: list title");
    list.add(l.emptyText, "dashboard: empty list text");
  }
  for (const auto& chart : definition.charts) {
    list.add(chart.title, "dashboard: chart title");
    list.add(chart.shareText, "dashboard chart " + quoted(chart.title) + ": share text");
    for (const auto& figure : chart.figures) list.add(figure.label, "dashboard chart " + quoted(chart.title) + ": figure label");
  }
  for (const auto& report : definition.reports) {
    list.add(report.title, "report: title");
    list.add(report.description, "report " + quoted(report.title) + ": description");
  }
  if (definition.board) {
    list.add(definition.board->label, "board: destination name");
    if (!definition.board->markerLabel.empty()) list.add(definition.board->markerLabel, "board: what the bar marker means");
  }
}

// Runs an action far enough to see the values form it opens: the labels and choices of the
// fields it asks for are shown translated. Every form is left and every question declined, so
// the action changes nothing.
class FormProbe final : public ActionContext {
 public:
  // The database and list are held by reference and must outlive the probe, while the record is
  // held by value.
  FormProbe(RecordDatabase& database, Record record, TextList& list, std::string origin)
      : database_(database), record_(std::move(record)), list_(list), origin_(std::move(origin)) {}
  const Record& record() const override { return record_; }
  RecordDatabase& database() override { return database_; }
  MoneyFormat moneyFormat() const override { return MoneyFormat{}; }
  std::optional<Json> askValues(const std::string&, const std::vector<FieldDef>& fields, const Json&,
                                const std::string&) override {
    for (const auto& f : fields) {
      list_.add(f.label, origin_ + ": label of a form field");
      for (const auto& choice : f.choices) list_.add(choice, origin_ + ": choice of a form field");
    }
    return std::nullopt;
  }
  bool confirm(const std::string&, const std::string&, const Placeholders&, const std::string&) override {
    return false;
  }

 private:
  RecordDatabase& database_;
  Record record_;
  TextList& list_;
  std::string origin_;
};

void probeActionForms(const AppDefinition& definition, RecordDatabase& database, TextList& list) {
  for (const auto& c : definition.collections) {
    std::vector<Record> records;
    // The records are copied before any action runs, so the loop never walks the table while an
    // action is using the same database.
    for (const Record& r : database.table(c.key)) records.push_back(r);
    for (const auto& action : c.actions)
      for (const Record& r : records) {
        // Actions without a run function are skipped, and so are records the action is hidden for.
        // The break below means each action is probed on only the first record it is visible for,
        // whether or not it threw.
        if (!action.run || (action.visibleWhen && !action.visibleWhen(r, database))) continue;
        FormProbe probe(database, r, list, c.key + ": action " + quoted(action.label));
        try {
          (void)action.run(probe);
        } catch (const std::exception&) {
          // A refusal says nothing about the form.
        }
        break;
      }
  }
}

// Runs the functions that make texts from records and keeps what they say of their own.
class Probe {
 public:
  // Every choice of every field is collected, so a choice that is also stored in some record still
  // passes keep.
  Probe(const AppDefinition& definition, RecordDatabase& database, TextList& list)
      : definition_(definition), database_(database), list_(list) {
    for (const auto& c : definition.collections)
      for (const auto& f : c.fields)
        for (const auto& choice : f.choices) choices_.insert(choice);
  }

  // Every text value stored now counts as data, not as a text of the program.
  void noteStoredValues() {
    for (const auto& c : definition_.collections)
      for (const Record& r : database_.table(c.key)) {
        stored_.insert(r.id);
        // Record ids and the text of every field value are recorded, so computed cells that only
        // echo them are dropped.
        for (auto it = r.fields.begin(); it != r.fields.end(); ++it) stored_.insert(valueText(it.value()));
      }
  }

  // Walks badge labels, string cells of computed columns, and report headings and string cells,
  // passing each through keep. Non-string cells are never looked at.
  void observe() {
    for (const auto& c : definition_.collections) {
      for (const Record& r : database_.table(c.key)) {
        if (c.badge)
          if (auto badge = c.badge(r, database_)) keep(badge->label, c.key + ": badge");
        for (const auto& column : c.computed) {
          if (!column.compute) continue;
          CellValue value = column.compute(r, database_);
          if (const auto* text = std::get_if<std::string>(&value))
            keep(*text, c.key + ": value of computed column " + quoted(column.label));
        }
      }
    }
    for (const auto& report : definition_.reports) {
      if (!report.build) continue;
      ReportTable table = report.build(database_);
      const std::string origin = "report " + quoted(report.title);
      for (const auto& heading : table.columns) keep(heading, origin + ": column heading");
      for (const auto& row : table.rows)
        for (const auto& cell : row)
          if (const auto* text = std::get_if<std::string>(&cell)) keep(*text, origin + ": cell");
    }
  }

  // Each record in turn takes every choice, both on/off values and today in its dates; the
  // database is looked at after each change (a booking's status shows in its room's badge).
  void observeVariants() {
    // A snapshot is taken first, because the loop below replaces records in the same tables.
    std::vector<Record> originals;
    for (const auto& c : definition_.collections)
      for (const Record& r : database_.table(c.key)) originals.push_back(r);
    for (const Record& original : originals) {
      const CollectionDef& collection = definition_.collection(original.collection);
      for (const auto& f : collection.fields) {
        std::vector<Json> tries;
        // Only choice, toggle and date fields get tries. For any other type the list stays empty
        // and the record is left alone.
        if (f.type == FieldType::choice) tries.assign(f.choices.begin(), f.choices.end());
        else if (f.type == FieldType::toggle) tries = {true, false};
        else if (f.type == FieldType::date) tries = {dateText(database_.today())};
        for (const Json& value : tries) {
          // Each try starts from the original, so only one field ever differs from it. The last
          // try of the previous field is undone by this upsert.
          Record changed = original;
          changed.set(f.key, value);
          database_.upsert(std::move(changed));
          observe();
        }
      }
      // Puts the record back as seeded before the next record is varied.
      database_.upsert(original);
    }
  }

 private:
  // For example, a guest name "Ana" stored in a record is dropped, while a stored status that is
  // also a declared choice is kept.
  void keep(const std::string& text, const std::string& origin) {
    if (!hasLetter(text)) return;
    if (stored_.count(text) && !choices_.count(text)) return;
    list_.add(text, origin);
  }

  const AppDefinition& definition_;
  RecordDatabase& database_;
  TextList& list_;
  std::set<std::string> choices_;
  std::set<std::string> stored_;
};

}  // namespace

// Declared texts come first. Next come texts the functions produce from an empty database, such as
// report headings with no rows. Sample-data texts follow last.
std::vector<DefinitionText> definitionTexts(const AppDefinition& definition) {
  std::vector<DefinitionText> out;
  TextList list(out);
  addDeclaredTexts(definition, list);

  // A fixed day in the middle of a month keeps the sample's stays inside one month.
  FixedClock clock(Date{std::chrono::year{2025}, std::chrono::month{3}, std::chrono::day{12}});
  RecordDatabase empty(clock);
  // No stored values are noted here, since an empty database has none to filter.
  Probe(definition, empty, list).observe();
  // Without a seeder, the list holds only declared texts and those produced from the empty
  // database.
  if (definition.seeder) {
    RecordDatabase sample(clock);
    definition.seeder(sample);
    Probe probe(definition, sample, list);
    probe.noteStoredValues();
    probe.observe();
    probe.observeVariants();
    // Runs after observeVariants has restored every record, so actions see the seeded data
    // unchanged.
    probeActionForms(definition, sample, list);
  }
  return out;
}

}  // namespace lodgera
