#pragma once
// A screen may use the records core: this include is allowed.
#include "core/record_database.h"
