#pragma once
#include <QByteArray>
#include <QtGlobal>

namespace lodgera::testing {

// Widget tests draw offscreen unless told otherwise; CTest also lists their cases by running
// them, and that run has no display either.
inline void useOffscreenUnlessSet() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace lodgera::testing
