#pragma once
#include <cstddef>
#include <memory>
#include <string_view>

namespace lodgera {

struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

// The attributes of one start tag, in the order they were written, values with references
// replaced; valid only during the event that gives them.
class XmlAttributes {
 public:
  XmlAttributes(const XmlAttribute* items, std::size_t count) : items_(items), count_(count) {}

  // The value of the attribute named exactly `name` (prefix included), empty when the tag
  // has none.
  std::string_view value(std::string_view name) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (isNamed(items_[i].name, name)) return items_[i].value;
    }
    return {};
  }

  // Calls f(name, value) for each attribute until it returns true.
  template <class F>
  void findIf(F&& f) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (f(items_[i].name, items_[i].value)) return;
    }
  }

 private:
  // Names are short: compared in place rather than through a library call.
  static bool isNamed(std::string_view attribute, std::string_view name) {
    if (attribute.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (attribute[i] != name[i]) return false;
    }
    return true;
  }

  const XmlAttribute* items_;
  std::size_t count_;
};

// Receives the events of one XML part in document order. Element names are given whole,
// prefix included (namespaces are not processed). Text comes in pieces: character data and
// CDATA sections, references replaced, line ends normalised. A handler may throw: an
// ImportError stops the events but not the parse (so a part that is not well-formed still
// reports itself as invalid first); any other exception stops both and is rethrown.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void startElement(std::string_view name, const XmlAttributes& attributes) = 0;
  // The end of the element opened last (the parser checks that the names match).
  virtual void endElement() = 0;
  virtual void text(std::string_view text) = 0;
};

// Most elements a part may have open at once. The parser is not recursive, but it keeps
// about 130 bytes for each open element: deeper parts are refused as too large.
inline constexpr std::size_t kMaxXmlDepth = 1'000'000;

// Parses one XML part of a workbook with expat, streaming: no tree is built, and the part
// is fed in slices (64 KiB, or as long as a token expat could not finish yet), so that the
// parser's buffer stays near a slice rather than the part's size, and a long token is not
// scanned again from its start with every slice.
// Bytes that are not well-formed UTF-8 are read with U+FFFD in their place, whatever the
// declared encoding. Throws ImportError:
//   "The XLSX file contains unsupported XML declarations." for a DTD or an entity
//     declaration (found in the text, whatever else is wrong with the part);
//   "The XLSX file contains invalid <description>." when the part is not well-formed XML
//     1.0 (only the five predefined entities exist; references to characters XML does not
//     allow, such as U+0000 or a surrogate, are errors);
//   "This XLSX file is too large to open safely." as soon as more than kMaxXmlDepth
//     elements are open;
//   or the handler's own ImportError, when the part is well-formed.
void parseXmlPart(std::string_view bytes, std::string_view description, XmlHandler& handler);

// The same parse for a part whose bytes come in pieces of any size (as they are inflated):
// feed() each piece in order, then finish(). The handler sees its events during feed(); the
// part's verdict, as parseXmlPart gives it, comes from finish() only, so that whoever
// produces the pieces can report its own faults first.
class XmlPartParser {
 public:
  XmlPartParser(std::string_view description, XmlHandler& handler);
  ~XmlPartParser();
  XmlPartParser(const XmlPartParser&) = delete;
  XmlPartParser& operator=(const XmlPartParser&) = delete;

  // The next bytes of the part. Throws nothing of its own (a handler's exception other
  // than ImportError is kept for finish()); std::bad_alloc when out of memory.
  void feed(std::string_view bytes);

  // After the last piece: throws as parseXmlPart does, or returns when the part was read.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The element name after its prefix: "x:row" is "row".
inline std::string_view localName(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

namespace detail {

// Where expat takes its memory from; the C library's functions unless replaced (tests
// count the parser's memory through this). Replace it before any parse, not during one.
struct XmlAllocator {
  void* (*allocate)(std::size_t);
  void* (*reallocate)(void*, std::size_t);
  void (*release)(void*);
};
void setXmlAllocator(const XmlAllocator& allocator);

}  // namespace detail
}  // namespace lodgera
