#pragma once
#include <vector>

#include "core/definition.h"
#include "core/print_doc.h"

namespace lodgera {

class RecordDatabase;

// Folio, confirmation and registration card, in button order. Printed documents are in
// English and show whole amounts whatever the screens' decimals.
std::vector<DocumentDef> bookingDocuments();

PrintDoc buildGuestFolio(const Record& booking, const RecordDatabase& database);
PrintDoc buildBookingConfirmation(const Record& booking, const RecordDatabase& database);
PrintDoc buildRegistrationCard(const Record& booking, const RecordDatabase& database);

}  // namespace lodgera
