#pragma once
// The records core reaching up for a screen: what the layer check must refuse.
#include "core/record.h"
#include "screens/shell/app_shell.h"
