#include "exchange/csv_reader.h"

#include "exchange/import_error.h"
#include "text/trim.h"

namespace lodgera {

char detectSeparator(std::string_view text) {
  // The sample is the first 8 lines; quoted line breaks still count as line ends here.
  std::size_t end = 0;
  for (int lines = 0; lines < 8 && end < text.size(); ++lines) {
    const std::size_t lf = text.find('\n', end);
    end = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  const std::string_view sample = text.substr(0, end);
  std::size_t commas = 0, semicolons = 0, tabs = 0;
  bool inQuotes = false;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    const char c = sample[i];
    if (c == '"') {
      if (i + 1 < sample.size() && sample[i + 1] == '"') {
        ++i;
      } else {
        inQuotes = !inQuotes;
      }
    } else if (!inQuotes) {
      if (c == ',') ++commas;
      else if (c == ';') ++semicolons;
      else if (c == '\t') ++tabs;
    }
  }
  if (commas >= semicolons && commas >= tabs) return ',';
  if (semicolons >= tabs) return ';';
  return '\t';
}

ImportRows parseCsv(std::string_view text) {
  const char separator = detectSeparator(text);
  ImportRows rows;
  std::vector<std::string> row;
  std::string field;
  bool inQuotes = false;

  auto endRow = [&] {
    if (!field.empty() && field.back() == '\r') field.pop_back();
    row.push_back(std::move(field));
    field.clear();
    bool keep = false;
    for (const std::string& cell : row) {
      if (!isBlankText(cell)) {
        keep = true;
        break;
      }
    }
    if (keep) {
      if (rows.size() >= kMaxTextImportRows) throw ImportError("The file has more than 200000 rows.");
      rows.push_back(std::move(row));
    }
    row.clear();
  };

  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (inQuotes) {
      // Copy the run up to the next quote in one go.
      const std::size_t quote = text.find('"', i);
      if (quote == std::string_view::npos) {
        field.append(text.substr(i));
        break;
      }
      field.append(text.substr(i, quote - i));
      if (quote + 1 < n && text[quote + 1] == '"') {
        field.push_back('"');
        i = quote + 2;
      } else {
        inQuotes = false;
        i = quote + 1;
      }
      continue;
    }
    const char c = text[i];
    if (c == '"') {
      inQuotes = true;
    } else if (c == separator) {
      row.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      endRow();
    } else {
      field.push_back(c);
    }
    ++i;
  }
  endRow();
  return rows;
}

}  // namespace lodgera
