#pragma once
// A printer that keeps what it was asked to print, for tests that check a document went out.
#include <vector>

#include "core/print_doc.h"
#include "session/document_printer.h"

namespace lodgera::testing {

class RecordingPrinter final : public DocumentPrinter {
 public:
  std::vector<PrintDoc> printed;
  QCoro::Task<> print(PrintDoc doc, Json) override {
    printed.push_back(std::move(doc));
    co_return;
  }
};

}  // namespace lodgera::testing
