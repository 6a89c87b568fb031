#include "exchange/csv_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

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

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
constexpr std::uint64_t spread(char c) { return kOnes * static_cast<unsigned char>(c); }

std::size_t countLines(std::string_view text) {
  std::size_t lines = 1;
  const char* p = text.data();
  const char* const end = p + text.size();
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
    ++lines;
    ++p;
  }
  return lines;
}

// The first separator, quote or line break at or after `p`, or `end`. Cells are short, so
// eight bytes are looked at in one word: a byte equal to one of the three leaves a high bit
// in the word's mask, and the lowest such bit is always a true match.
class StopFinder {
 public:
  explicit StopFinder(char separator) : separators_(spread(separator)) {
    stops_[static_cast<unsigned char>(separator)] = true;
    stops_[static_cast<unsigned char>('"')] = true;
    stops_[static_cast<unsigned char>('\n')] = true;
  }

  const char* next(const char* p, const char* end) const {
    if constexpr (std::endian::native == std::endian::little) {
      while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t found = equalBytes(word, separators_) | equalBytes(word, kQuotes) | equalBytes(word, kBreaks);
        if (found) return p + (std::countr_zero(found) >> 3);
        p += 8;
      }
    }
    while (p < end && !stops_[static_cast<unsigned char>(*p)]) ++p;
    return p;
  }

 private:
  static constexpr std::uint64_t kQuotes = spread('"');
  static constexpr std::uint64_t kBreaks = spread('\n');
  static std::uint64_t equalBytes(std::uint64_t word, std::uint64_t pattern) {
    const std::uint64_t v = word ^ pattern;
    return (v - kOnes) & ~v & kHighs;
  }

  std::uint64_t separators_;
  bool stops_[256] = {};
};

}  // namespace

ImportRows parseCsv(std::string_view text) {
  const char separator = detectSeparator(text);
  ImportRows rows;
  // One row per line at most (quoted line breaks only make fewer), so the table is sized once
  // and rows are never moved while it grows.
  rows.reserve(std::min<std::size_t>(countLines(text), kMaxTextImportRows + 1));
  const StopFinder stops(separator);

  std::vector<std::string> row;
  std::size_t width = 0;
  // A cell with quotes in it is gathered here; a plain cell is copied from the text in one go.
  std::string quotedCell;
  bool inQuotedCell = false;

  auto endCell = [&](const char* from, const char* to) {
    if (inQuotedCell) {
      quotedCell.append(from, to);
      row.push_back(std::move(quotedCell));
      quotedCell = std::string();
      inQuotedCell = false;
    } else {
      row.emplace_back(from, to);
    }
  };
  auto endRow = [&] {
    std::string& last = row.back();
    if (!last.empty() && last.back() == '\r') last.pop_back();
    bool keep = false;
    for (const std::string& cell : row) {
      if (!isBlankText(cell)) {
        keep = true;
        break;
      }
    }
    if (keep) {
      if (rows.size() >= kMaxTextImportRows) throw ImportError("The file has more than 200000 rows.");
      width = std::max(width, row.size());
      rows.push_back(std::move(row));
      row = std::vector<std::string>();
      row.reserve(width);
    } else {
      row.clear();
    }
  };

  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* stop = stops.next(p, end);
    if (stop == end) {
      endCell(p, end);
      endRow();
      return rows;
    }
    if (*stop == separator) {
      endCell(p, stop);
    } else if (*stop == '\n') {
      endCell(p, stop);
      endRow();
    } else {
      // A quote opens a quoted run anywhere in a cell; "" inside it is one quote, and an
      // unterminated run takes the rest of the text.
      quotedCell.append(p, stop);
      inQuotedCell = true;
      p = stop + 1;
      for (;;) {
        const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (!quote) {
          quotedCell.append(p, end);
          p = end;
          break;
        }
        quotedCell.append(p, quote);
        if (quote + 1 < end && quote[1] == '"') {
          quotedCell.push_back('"');
          p = quote + 2;
        } else {
          p = quote + 1;
          break;
        }
      }
      continue;
    }
    p = stop + 1;
  }
  // The text ended after a line break, a separator or a quoted run: the last cell is what is left.
  endCell(p, p);
  endRow();
  return rows;
}

}  // namespace lodgera
