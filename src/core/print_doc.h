#pragma once
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lodgera {

// One item table of a printed document; cells are already formatted text.
struct PrintTable {
  std::optional<std::string> title;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::set<int> rightAligned;
};

// A page-independent description of one printed document.
struct PrintDoc {
  std::string title;
  std::string subtitle;
  std::string dateText;
  std::vector<std::pair<std::string, std::string>> details;
  std::vector<PrintTable> itemTables;
  std::vector<std::pair<std::string, std::string>> totals;
  std::string note;
  std::vector<std::string> signatures;
  // A4 turned on its side: for a grid wider than an upright page (a fortnight of days).
  bool landscape = false;
};

}  // namespace lodgera
