#pragma once
#include <string>

#include "core/clock.h"
#include "core/definition.h"
#include "core/formatting.h"
#include "core/print_doc.h"

namespace lodgera {

// A report as a printable document: its untranslated title and headings, dated `today`, one
// untitled table whose cells are formatted like the report page's (money columns in
// `format`, text through tr). Rows shorter than the headings get empty cells; extra cells
// are dropped. Columns holding any number align right; month cells read "Dec 2026".
PrintDoc reportToPrintDoc(const std::string& title, const ReportTable& table, const MoneyFormat& format, Date today);

}  // namespace lodgera
