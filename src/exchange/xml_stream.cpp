#include "exchange/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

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
  deliver(data, [&](XmlHandler& handler) { handler.startElement(name, XmlAttributes(attributes)); });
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

}  // namespace

void parseXmlPart(std::string_view bytes, std::string_view description, XmlHandler& handler) {
  std::string repaired;
  if (!isValidUtf8(bytes)) {
    repaired = utf8Replacing(bytes);
    bytes = repaired;
  }
  if (declaresDtdOrEntity(bytes)) throw ImportError("The XLSX file contains unsupported XML declarations.");

  const XML_Memory_Handling_Suite memory{allocator.allocate, allocator.reallocate, allocator.release};
  // UTF-8 whatever the part declares: the bytes are UTF-8 by now. No external entity is
  // ever loaded: there is no handler for them, and no DTD gets this far.
  const std::unique_ptr<XML_ParserStruct, FreeParser> parser(XML_ParserCreate_MM("UTF-8", &memory, nullptr));
  if (!parser) throw std::bad_alloc();
  ParseState state{parser.get(), handler, std::nullopt, nullptr};
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);

  XML_Status status = XML_STATUS_OK;
  std::size_t at = 0, kept = 0;
  for (;;) {
    const std::size_t slice = std::min({bytes.size() - at, std::max(kMinSlice, kept), kMaxSlice});
    const bool last = at + slice == bytes.size();
    status = XML_Parse(parser.get(), bytes.data() + at, static_cast<int>(slice), last ? XML_TRUE : XML_FALSE);
    at += slice;
    if (status != XML_STATUS_OK || last) break;
    // Between calls, the current byte index is where the unfinished token starts.
    const XML_Index consumed = XML_GetCurrentByteIndex(parser.get());
    kept = consumed >= 0 && static_cast<std::size_t>(consumed) <= at ? at - static_cast<std::size_t>(consumed) : 0;
  }
  if (state.fatal) std::rethrow_exception(state.fatal);
  if (state.declaresDtd) throw ImportError("The XLSX file contains unsupported XML declarations.");
  if (state.tooDeep) throw ImportError("This XLSX file is too large to open safely.");
  if (status != XML_STATUS_OK) throw ImportError("The XLSX file contains invalid " + std::string(description) + ".");
  if (state.handlerError) throw *state.handlerError;
}

namespace detail {

void setXmlAllocator(const XmlAllocator& replacement) { allocator = replacement; }

}  // namespace detail
}  // namespace lodgera
