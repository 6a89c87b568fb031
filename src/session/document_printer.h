#pragma once
#include <qcoro/qcorotask.h>

#include "core/json.h"
#include "core/print_doc.h"

namespace lodgera {

// Prints a document (the system dialog lets the user print or save it as PDF). `settings`
// are the hotel's stored settings: its name and address head every page.
class DocumentPrinter {
 public:
  virtual ~DocumentPrinter() = default;
  virtual QCoro::Task<> print(PrintDoc doc, Json settings) = 0;
};

}  // namespace lodgera
