#include "exchange/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>
#include <cstdint>

#include "exchange/import_error.h"
#include "text/utf8.h"

namespace lodgera {
namespace {

detail::XmlAllocator allocator{std::malloc, std::realloc, std::free};

// Bytes handed to expat at a time, at least. Expat keeps a token it could not finish (a
// start tag, a comment) and scans it again from its start with the next slice; a slice at
// least as long as what it keeps makes the scans of a long token add up to linear time.
constexpr std::size_t kMinSlice = 64u << 10;
constexpr std::size_t kMaxSlice = 1u << 30;  // expat takes an int length

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view lowerPrefix) {
  if (text.size() - at < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (asciiLower(text[at + i]) != lowerPrefix[i]) return false;
  }
  return true;
}

// Whether "<!doctype" or "<!entity" appears anywhere, in any case. Looks for the "!",
// which is rare in a part, rather than the "<" that starts every tag.
bool declaresDtdOrEntity(std::string_view text) {
  for (std::size_t at = text.find('!', 1); at != std::string_view::npos; at = text.find('!', at + 1)) {
    if (text[at - 1] != '<') continue;
    if (startsWithNoCase(text, at - 1, "<!doctype") || startsWithNoCase(text, at - 1, "<!entity")) return true;
  }
  return false;
}

struct ParseState {
  XML_Parser parser;
  XmlHandler& handler;
  std::optional<ImportError> handlerError;  // events stop, the parse goes on
  std::exception_ptr fatal;                 // the parse stops
  bool declaresDtd = false;
  bool tooDeep = false;
  std::size_t depth = 0;
};

// Runs one handler call; exceptions never cross expat's C frames.
template <class Call>
void deliver(void* data, Call&& call) {
  auto& state = *static_cast<ParseState*>(data);
  if (state.handlerError || state.fatal) return;
  try {
    call(state.handler);
  } catch (const ImportError& error) {
    state.handlerError = error;
  } catch (...) {
    state.fatal = std::current_exception();
    XML_StopParser(state.parser, XML_FALSE);
  }
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& state = *static_cast<ParseState*>(data);
  if (++state.depth > kMaxXmlDepth) {
    state.tooDeep = true;
    XML_StopParser(state.parser, XML_FALSE);
    return;
  }
  deliver(data, [&](XmlHandler& handler) {
    // Expat gives name, value, name, value, ..., null.
    std::size_t count = 0;
    while (attributes[2 * count]) ++count;
    std::array<XmlAttribute, 16> few;
    std::vector<XmlAttribute> many;
    XmlAttribute* items = few.data();
    if (count > few.size()) {
      many.resize(count);
      items = many.data();
    }
    for (std::size_t i = 0; i < count; ++i) items[i] = {attributes[2 * i], attributes[2 * i + 1]};
    handler.startElement(name, XmlAttributes(items, count));
  });
}

void XMLCALL onEnd(void* data, const XML_Char*) {
  --static_cast<ParseState*>(data)->depth;
  deliver(data, [](XmlHandler& handler) { handler.endElement(); });
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
  deliver(data, [&](XmlHandler& handler) { handler.text(std::string_view(text, static_cast<std::size_t>(length))); });
}

// Never reached while the textual check above runs first; kept so that a DTD can never be
// read even if that check changes.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& state = *static_cast<ParseState*>(data);
  state.declaresDtd = true;
  XML_StopParser(state.parser, XML_FALSE);
}

struct FreeParser {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where `bytes` may be cut so that every character before the cut is read as it would be in
// the whole text: before a lead byte among the last four (its sequence may go on in the
// next piece). Every byte that is not a continuation starts a character in any reading, so
// nothing before it depends on what follows.
std::size_t utf8SafeCut(std::string_view bytes) {
  const std::size_t lowest = bytes.size() > 4 ? bytes.size() - 4 : 0;
  for (std::size_t at = bytes.size(); at-- > lowest;) {
    if (isContinuationByte(bytes[at])) continue;
    return static_cast<unsigned char>(bytes[at]) >= 0xC0 ? at : bytes.size();
  }
  return bytes.size();
}

}  // namespace

struct XmlPartParser::State {
  State(std::string_view description, XmlHandler& handler) : description(description), parse{nullptr, handler, std::nullopt, nullptr} {}

  std::string description;
  std::unique_ptr<XML_ParserStruct, FreeParser> parser;
  ParseState parse;
  bool stopped = false;           // expat refused the part or was stopped; the rest is only searched
  XML_Status status = XML_STATUS_OK;
  bool foundDeclaration = false;
  std::string tail;               // the last bytes seen, for a declaration cut between pieces
  std::string incomplete;         // a character the last piece ended inside
  std::string pending;            // bytes kept back until expat's unfinished token can finish
  std::size_t kept = 0;           // bytes of an unfinished token expat holds

  // Looks for a declaration in the text, also where one is cut between two pieces.
  void search(std::string_view bytes) {
    if (foundDeclaration || bytes.empty()) return;
    std::string joint = tail;
    joint.append(bytes.substr(0, 8));
    if (declaresDtdOrEntity(joint) || declaresDtdOrEntity(bytes)) {
      foundDeclaration = true;
      return;
    }
    if (bytes.size() >= 8) {
      tail.assign(bytes.substr(bytes.size() - 8));
    } else {
      tail = joint.substr(joint.size() > 8 ? joint.size() - 8 : 0);
    }
  }

  // Hands UTF-8 text to expat, in slices at least as long as the token it holds unfinished.
  void parseText(std::string_view text, bool last) {
    if (stopped) return;
    if (!pending.empty() || (text.size() < kept && !last)) {
      pending.append(text);
      if (pending.size() < kept && !last) return;
      const std::string slice = std::move(pending);
      pending.clear();
      parseSlice(slice, last);
    } else {
      parseSlice(text, last);
    }
  }

  void parseSlice(std::string_view slice, bool last) {
    for (std::size_t at = 0;;) {
      const std::size_t n = std::min(slice.size() - at, kMaxSlice);
      const bool final = last && at + n == slice.size();
      status = XML_Parse(parser.get(), slice.data() + at, static_cast<int>(n), final ? XML_TRUE : XML_FALSE);
      at += n;
      if (status != XML_STATUS_OK) {
        stopped = true;
        return;
      }
      if (at == slice.size()) break;
    }
    // Between calls, the current byte index is where the unfinished token starts.
    const XML_Index consumed = XML_GetCurrentByteIndex(parser.get());
    parsedBytes += slice.size();
    kept = consumed >= 0 && static_cast<std::uint64_t>(consumed) <= parsedBytes
               ? static_cast<std::size_t>(parsedBytes - static_cast<std::uint64_t>(consumed))
               : 0;
  }

  // The bytes with U+FFFD for each malformed sequence, to expat.
  void repairAndParse(std::string_view bytes, bool last) {
    if (isValidUtf8(bytes)) {
      parseText(bytes, last);
    } else {
      parseText(utf8Replacing(bytes), last);
    }
  }

  std::uint64_t parsedBytes = 0;  // bytes handed to expat so far
};

XmlPartParser::XmlPartParser(std::string_view description, XmlHandler& handler)
    : state_(std::make_unique<State>(description, handler)) {
  const XML_Memory_Handling_Suite memory{allocator.allocate, allocator.reallocate, allocator.release};
  // UTF-8 whatever the part declares: the bytes are UTF-8 by then. No external entity is
  // ever loaded: there is no handler for them, and no DTD gets past the doctype handler.
  state_->parser.reset(XML_ParserCreate_MM("UTF-8", &memory, nullptr));
  if (!state_->parser) throw std::bad_alloc();
  state_->parse.parser = state_->parser.get();
  XML_SetUserData(state_->parser.get(), &state_->parse);
  XML_SetElementHandler(state_->parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(state_->parser.get(), onText);
  XML_SetStartDoctypeDeclHandler(state_->parser.get(), onDoctype);
}

XmlPartParser::~XmlPartParser() = default;

void XmlPartParser::feed(std::string_view bytes) {
  State& state = *state_;
  state.search(bytes);
  // A part with a declaration is refused whatever it holds: expat sees none of it from there.
  if (state.foundDeclaration || state.stopped || bytes.empty()) return;
  if (!state.incomplete.empty()) {
    // The character the last piece ended inside takes at most four bytes, and ends before
    // the next byte that is not a continuation.
    std::size_t n = 0;
    while (n < bytes.size() && state.incomplete.size() + n < 4 && isContinuationByte(bytes[n])) ++n;
    state.incomplete.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (bytes.empty() && state.incomplete.size() < 4) return;
    const std::string joined = std::move(state.incomplete);
    state.incomplete.clear();
    state.repairAndParse(joined, false);
    if (bytes.empty()) return;
  }
  const std::size_t cut = utf8SafeCut(bytes);
  state.incomplete.assign(bytes.substr(cut));
  state.repairAndParse(bytes.substr(0, cut), false);
}

void XmlPartParser::finish() {
  State& state = *state_;
  if (!state.foundDeclaration) {
    const std::string rest = std::move(state.incomplete);
    state.incomplete.clear();
    state.repairAndParse(rest, true);
  }
  if (state.foundDeclaration) throw ImportError("The XLSX file contains unsupported XML declarations.");
  if (state.parse.fatal) std::rethrow_exception(state.parse.fatal);
  if (state.parse.declaresDtd) throw ImportError("The XLSX file contains unsupported XML declarations.");
  if (state.parse.tooDeep) throw ImportError("This XLSX file is too large to open safely.");
  if (state.status != XML_STATUS_OK) throw ImportError("The XLSX file contains invalid " + state.description + ".");
  if (state.parse.handlerError) throw *state.parse.handlerError;
}

void parseXmlPart(std::string_view bytes, std::string_view description, XmlHandler& handler) {
  XmlPartParser parser(description, handler);
  for (std::size_t at = 0; at < bytes.size(); at += kMinSlice) parser.feed(bytes.substr(at, kMinSlice));
  parser.finish();
}

namespace detail {

void setXmlAllocator(const XmlAllocator& replacement) { allocator = replacement; }

}  // namespace detail
}  // namespace lodgera
