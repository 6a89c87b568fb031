#pragma once
#include "core/board_index.h"
#include "core/clock.h"
#include "core/print_doc.h"

namespace lodgera {

class RecordDatabase;

// The board for `days` days from `first` as a landscape A4 document (printed documents are
// English): one row per board row in board order ("101 · Double"), one column per day
// ("Thu 17"). A stay shows its label on its first night inside the days, followed by " *"
// while it carries the marker, and "›" on its later nights; a closed row reads "—" on every
// day. Dated `today`.
PrintDoc boardToPrintDoc(const AppDefinition& app, const BoardIndex& index, const RecordDatabase& database, Date first,
                         int days, Date today);

}  // namespace lodgera
