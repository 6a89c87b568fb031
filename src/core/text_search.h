#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace lodgera {

// What a record is found by: the words of its shown texts, folded (foldForSearch), each kept
// whole so that a typed word is compared with word beginnings only. Built once per record and
// kept while the record and what it shows stay the same.
class SearchText {
 public:
  // A shown value such as a name, a room number or an amount.
  void add(std::string_view shown);
  // A shown date ("05 Jan 2026"). Its month name matches like any word; its numbers only when
  // typed whole (a day, or the year "2026"), so that a number typed to find a room or a booking
  // does not also find every date of a year that begins with it.
  void addDate(std::string_view shown);

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  void addWords(std::string_view shown, bool date);
  std::string text_;
};

// A typed search: its folded words, each of which must begin a word of a record (in any
// order) for the record to match. Letters of scripts written without spaces between words
// (Chinese, Japanese, Korean names, Thai...) may be matched from any letter on. A number
// may skip the leading zeros of the record's number ("202" finds BKG-0202); zeros typed
// must be there ("0202" does not find room 202).
// Text without letters or digits holds no words and matches every record.
class SearchQuery {
 public:
  explicit SearchQuery(std::string_view typed);
  bool empty() const { return words_.empty(); }
  // True when every word is found in `indexed` (SearchText::text()).
  bool matches(std::string_view indexed) const;

 private:
  // Each typed word as the texts that find it: any one of them must occur.
  struct Word {
    std::vector<std::string> needles;
  };
  std::vector<Word> words_;
};

}  // namespace lodgera
