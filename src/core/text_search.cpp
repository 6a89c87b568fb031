#include "core/text_search.h"

#include "text/search_fold.h"
#include "text/utf8.h"

namespace lodgera {
namespace {

// How the index is laid out: every word is followed by a space and the text starts with one,
// so " " + word finds a word beginning. The numbers of a date are marked before instead, as
// shown and again without a leading zero, so only a whole number typed finds them: "5" and
// "05" find the 5th, "0005" does not.
constexpr char kSpace = ' ';
constexpr char kDateNumber = '\x01';

enum class CharKind { separator, letter, unspaced };

// Punctuation, symbols and spaces end a word; everything else (letters and digits of every
// script, and the vowel signs that belong to them) is part of one.
CharKind kindOf(char32_t c) {
  if (c < 0x80) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alnum ? CharKind::letter : CharKind::separator;
  }
  if (c <= 0xBF || c == 0xD7 || c == 0xF7) return CharKind::separator;
  if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x2E00 && c <= 0x2E7F) || (c >= 0x3000 && c <= 0x303F) ||
      (c >= 0xFE10 && c <= 0xFE1F) || (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF0F) ||
      (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65))
    return CharKind::separator;
  if (c == 0x060C || c == 0x061B || c == 0x061F || (c >= 0x066A && c <= 0x066D) || c == 0x06D4 || c == 0x0964 ||
      c == 0x0965)
    return CharKind::separator;  // Arabic and Devanagari punctuation
  if ((c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF) ||
      (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
      (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || c >= 0x20000)
    return CharKind::unspaced;
  return CharKind::letter;
}

// Calls `word` with each word of folded text, in order.
template <class Visit>
void forEachWord(std::string_view folded, Visit&& word) {
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < folded.size();) {
    const Utf8Char c = decodeUtf8(folded, i);
    // Broken bytes count as part of a word: they stay findable as they were typed.
    const bool inWord = !c.valid || kindOf(c.codePoint) != CharKind::separator;
    if (inWord && start == std::string_view::npos) start = i;
    if (!inWord && start != std::string_view::npos) {
      word(folded.substr(start, i - start));
      start = std::string_view::npos;
    }
    i += c.length;
  }
  if (start != std::string_view::npos) word(folded.substr(start));
}

bool allDigits(std::string_view word) {
  for (char c : word)
    if (c < '0' || c > '9') return false;
  return !word.empty();
}

// A number without its leading zeros; "0" stays.
std::string_view withoutLeadingZeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? digits.substr(digits.size() - 1) : digits.substr(first);
}

bool startsUnspaced(std::string_view word) {
  const Utf8Char c = decodeUtf8(word, 0);
  return c.valid && kindOf(c.codePoint) == CharKind::unspaced;
}

}  // namespace

void SearchText::add(std::string_view shown) { addWords(shown, false); }

void SearchText::addDate(std::string_view shown) { addWords(shown, true); }

void SearchText::addWords(std::string_view shown, bool date) {
  if (text_.empty()) text_.push_back(kSpace);
  forEachWord(foldForSearch(shown), [&](std::string_view word) {
    if (!allDigits(word)) {
      text_.append(word).push_back(kSpace);
      return;
    }
    auto put = [&](std::string_view form) {
      if (date) text_.push_back(kDateNumber);
      text_.append(form).push_back(kSpace);
    };
    put(word);
    const std::string_view number = withoutLeadingZeros(word);
    if (number.size() != word.size()) put(number);
  });
}

SearchQuery::SearchQuery(std::string_view typed) {
  forEachWord(foldForSearch(typed), [&](std::string_view word) {
    Word w;
    if (startsUnspaced(word)) {
      w.needles.emplace_back(word);
    } else {
      w.needles.push_back(kSpace + std::string(word));
    }
    if (allDigits(word)) w.needles.push_back(kDateNumber + std::string(word) + kSpace);
    words_.push_back(std::move(w));
  });
}

bool SearchQuery::matches(std::string_view indexed) const {
  for (const Word& word : words_) {
    bool found = false;
    for (const std::string& needle : word.needles)
      if (indexed.find(needle) != std::string_view::npos) {
        found = true;
        break;
      }
    if (!found) return false;
  }
  return true;
}

}  // namespace lodgera
