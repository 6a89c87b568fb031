/*
 * Turns a caught failure into the sentence a screen shows, and puts that sentence in the snack
 * bar. The exception_ptr overloads rethrow the stored exception to reach the std::exception
 * handling. Both reportFailure overloads build the message before checking `where`, so an
 * unexpected cause is logged even when the widget is gone.
 */
#include "screens/widgets/failure_report.h"

#include <QDebug>
#include <QWidget>

#include "core/user_error.h"
#include "exchange/import_error.h"
#include "screens/widgets/widgets.h"

namespace lodgera {

QString failureMessage(const std::exception& error, const char* plainSentence) {
  // SyncError is a UserError too.
  if (dynamic_cast<const UserError*>(&error) || dynamic_cast<const ImportError*>(&error))
    return qtr(error.what());
  qWarning().noquote() << "operation failed:" << error.what();
  return qtr(plainSentence);
}

QString failureMessage(std::exception_ptr error, const char* plainSentence) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return failureMessage(e, plainSentence);
  } catch (...) {
    // The exception is not a std::exception, so it carries no text to log or show; only the plain
    // sentence remains.
    qWarning() << "operation failed with an exception of unknown type";
    return qtr(plainSentence);
  }
}

void reportFailure(QWidget* where, const std::exception& error, const char* plainSentence) {
  const QString text = failureMessage(error, plainSentence);
  if (where) SnackBar::show(where->window(), text);
}

void reportFailure(QWidget* where, std::exception_ptr error, const char* plainSentence) {
  const QString text = failureMessage(std::move(error), plainSentence);
  if (where) SnackBar::show(where->window(), text);
}

}  // namespace lodgera
