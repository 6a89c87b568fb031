#pragma once
#include "core/definition.h"

namespace lodgera {

// The five collections of the hotel, each complete with its rules.
CollectionDef bookingsCollection();
CollectionDef roomsCollection();
CollectionDef guestsCollection();
CollectionDef chargesCollection();
CollectionDef paymentsCollection();

}  // namespace lodgera
