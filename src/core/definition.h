#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/record.h"
#include "core/print_doc.h"

namespace lodgera {

class RecordDatabase;
struct MoneyFormat;
class ActionContext;

enum class FieldType { text, multiline, number, money, percent, date, choice, ref, phone, email, toggle };

// An RGB colour such as 0xF44336.
struct Colour {
  std::uint32_t rgb = 0;
  friend bool operator==(Colour, Colour) = default;
};

// A derived value: nothing, a real number, a whole number (a count: nights, stays), a
// calendar day or text. Counts are kept apart from reals so that exports write them as
// plain digits ("3", never "3.0").
using CellValue = std::variant<std::monostate, double, std::int64_t, Date, std::string>;

// The number a cell holds, whole or real; nothing for any other kind.
std::optional<double> cellNumber(const CellValue& value);

// What a ref field's drop-down shows about each record and what choosing one does in the
// form. All optional: left empty, the drop-down lists titles only and choosing fills nothing.
struct RefOptions {
  // A field of the referenced record shown after its title ("101 · Double"); a choice is
  // shown translated.
  std::optional<std::string> detailField;
  // Fields of the form filled from the chosen record while their editor is empty, or still
  // holds what an earlier choice filled in: {field of the form, field of the chosen record}.
  // What the person typed, or what was stored, is never overwritten.
  std::vector<std::pair<std::string, std::string>> fills;
  // Marks the records that are unavailable for the form's values (`working` holds them and
  // the id of the record being edited, empty for a new one). Marked records stay selectable:
  // the save check has the last word.
  std::function<bool(const Record& working, const Record& option, const RecordDatabase&)> unavailable;
  // The English word the mark adds to an unavailable record ("booked"); translated when shown.
  std::string unavailableText;
};

struct FieldDef {
  std::string key;
  std::string label;
  FieldType type = FieldType::text;
  bool required = false;
  std::vector<std::string> choices;
  std::optional<std::string> refCollection;
  bool showInList = false;
  // Null means no default; the text "today" stands for the day the record is created.
  Json defaultValue = nullptr;
  RefOptions refOptions;
  // Neighbouring fields with the same non-empty group are kept on one line of a wide form
  // (the two dates of a stay side by side); an empty group keeps the field on its own.
  std::string rowGroup;
};

struct ComputedColumn {
  std::string label;
  std::function<CellValue(const Record&, const RecordDatabase&)> compute;
  bool showInList = false;
  bool money = false;
  std::function<std::optional<Colour>(const Record&, const RecordDatabase&)> colour;
};

// What an action asks the screen to do once its changes are in the database: persist
// them, then show a notice and print a document. The screen persists before either.
struct ActionOutcome {
  bool changed = false;
  std::optional<std::string> notice;  // English; translated when shown
  std::optional<PrintDoc> print;
};

struct RecordAction {
  std::string label;
  std::string icon;
  std::function<bool(const Record&, const RecordDatabase&)> visibleWhen;
  // Runs on the UI thread; may ask the context for values, changes records through the
  // database and refuses by throwing UserError (nothing changed then).
  std::function<ActionOutcome(ActionContext&)> run;
};

struct DocumentDef {
  std::string title;
  std::function<PrintDoc(const Record&, const RecordDatabase&)> build;
};

struct BadgeValue {
  std::string label;
  Colour colour;
};

struct ReminderMessage {
  std::string phone;
  std::string message;
};

// A way to narrow a collection's list to some of its records ("In house").
struct ListFilter {
  std::string label;  // English; translated when shown
  std::function<bool(const Record&, const RecordDatabase&)> keep;
};

// The filters a collection's list offers under one drop-down: its name, the entry that keeps
// every record, then the filters in menu order.
struct ListFilterMenu {
  std::string label;     // "Status"
  std::string allLabel;  // "All statuses"
  std::vector<ListFilter> filters;
};

// An order for a collection's list. Records are ordered by their key, compared as text (so
// keys that are dates stay in YYYY-MM-DD form); records with equal keys keep table order,
// reversed with the rest when `descending`. Without a key, table order (entry order). The key
// reads only the record and the records its ref fields name: a list re-reads the keys of just
// those rows when records change.
struct ListSort {
  std::string label;  // English; translated when shown
  std::function<std::string(const Record&, const RecordDatabase&)> key;
  bool descending = false;
};

// A list on a record's page of the records of another collection whose ref field names it (a
// guest's bookings). Read-only: each row opens its record. Child collections, which are added
// from the page, have their own sections and are not declared here.
struct ReferringList {
  std::string collection;
  std::string field;
  // Puts the records in the order shown; when empty they keep the database's order.
  std::function<void(std::vector<const Record*>&, const RecordDatabase&)> order;
};

struct CollectionDef {
  std::string key;
  std::string pluralLabel;
  std::string singularLabel;
  std::string icon;
  std::vector<FieldDef> fields;
  std::optional<std::string> titleField;
  std::optional<std::string> numberPrefix;
  std::vector<ComputedColumn> computed;
  std::vector<RecordAction> actions;
  std::vector<DocumentDef> documents;
  std::function<std::optional<BadgeValue>(const Record&, const RecordDatabase&)> badge;
  bool inNavigation = true;
  std::optional<std::string> parentField;
  // Where no listSorts are given: true shows the list (and linked lists) newest first.
  bool newestFirst = false;
  // The list's extra filter drop-down, when it has one.
  std::optional<ListFilterMenu> listFilters;
  // The orders the list offers, the first one by default; with more than one, the list offers
  // the choice. None: table order, newest first when `newestFirst`.
  std::vector<ListSort> listSorts;
  std::function<std::optional<ReminderMessage>(const Record&, const RecordDatabase&, const MoneyFormat&)> reminder;
  std::function<std::optional<std::string>(const Record&, const RecordDatabase&)> validator;
  std::vector<ReferringList> referringLists;

  // The field with that key, or nothing.
  const FieldDef* field(const std::string& fieldKey) const;
  // The key whose display value names a record: titleField, else number, else the first field.
  std::string titleKey() const;
};

struct DashboardTile {
  std::string label;
  std::function<std::string(const RecordDatabase&, const MoneyFormat&)> compute;
  std::optional<Colour> colour;
};

struct DashboardList {
  std::string title;
  std::string emptyText;
  std::function<std::vector<Record>(const RecordDatabase&)> query;
};

// One value of a dashboard chart: a day's or a month's figure.
struct ChartPoint {
  Date date;  // the day, or the first day of the month
  double value = 0;
  // For a share (occupancy), what it was taken from: {count} of {total}.
  int count = 0;
  int total = 0;
};

enum class ChartPeriod { day, month };
enum class ChartUnit { percent, money };

// A small chart on the dashboard, with the figures that read best beside it. The points are
// oldest first; the one for today (or this month) is marked.
struct DashboardChart {
  std::string title;  // English; translated when shown
  ChartPeriod period = ChartPeriod::day;
  ChartUnit unit = ChartUnit::percent;
  // How a share's parts read ("{count} of {total} rooms"); empty when the points carry none.
  std::string shareText;
  std::function<std::vector<ChartPoint>(const RecordDatabase&)> compute;
  std::vector<DashboardTile> figures;
};

struct ReportTable {
  std::vector<std::string> columns;
  std::vector<std::vector<CellValue>> rows;
  std::set<int> moneyColumns;
  // Short codes read best centred under their heading (a grid of days).
  std::set<int> centredColumns;
  // Cells that are months as "2026-12"; shown as the month's name and year.
  std::set<int> monthColumns;

  // A column is numeric when any row holds a number in it.
  bool isNumericColumn(int column) const;
};

struct ReportDef {
  std::string title;
  std::string description;
  std::function<ReportTable(const RecordDatabase&)> build;
};

// A rows-by-days board: one row per record of `rowCollection`, and a bar per record of
// `barCollection` over the days from its start up to, not including, its end (at least one
// day). Moving a bar changes only its row, start and end fields, through the same save as
// the form.
struct BoardDef {
  std::string label;  // English; translated when shown
  std::string icon;
  std::string rowCollection;
  // Rows are grouped by this field (groups in the order of its choices, unknown texts after
  // them) and ordered inside a group by `rowOrderField`, digit runs compared as numbers.
  std::string rowGroupField;
  std::string rowOrderField;
  // Rows shaded as not to be let (out of service); none when empty.
  std::function<bool(const Record&)> rowClosed;
  std::string barCollection;
  std::string barRowField;    // a ref field naming the row
  std::string barStartField;  // date fields
  std::string barEndField;
  // Bars that hold their row (a cancelled stay does not); every record when empty.
  std::function<bool(const Record&)> barShown;
  // The text on a bar (the guest's name) and whether it carries the marker (money still due).
  std::function<std::string(const Record&, const RecordDatabase&)> barLabel;
  std::function<bool(const Record&, const RecordDatabase&)> barMarked;
  std::string markerLabel;  // English: what the marker means, for tooltips and the printout
};

struct AppDefinition {
  std::string id;
  std::string name;
  std::string tagline;
  std::string icon;
  std::vector<CollectionDef> collections;
  std::vector<DashboardTile> tiles;
  std::vector<DashboardList> lists;
  std::vector<DashboardChart> charts;
  std::vector<ReportDef> reports;
  std::function<void(RecordDatabase&)> seeder;
  // The board destination, when the application has one.
  std::optional<BoardDef> board;
  std::string defaultCurrency = "Rs";

  // The collection with that key; an unknown key is a programming error (std::logic_error).
  const CollectionDef& collection(const std::string& key) const;
  const CollectionDef* findCollection(const std::string& key) const;
  // Collections whose parentField is a ref field pointing at `key`, in definition order.
  std::vector<const CollectionDef*> childCollections(const std::string& key) const;
  // Every (collection, ref field) pair whose field points at `key`.
  std::vector<std::pair<const CollectionDef*, const FieldDef*>> fieldsPointingAt(const std::string& key) const;
};

}  // namespace lodgera
