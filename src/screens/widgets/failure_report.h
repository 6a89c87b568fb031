#pragma once
#include <QString>
#include <exception>

class QWidget;

namespace lodgera {

// The plain sentences shown for a failure that carries no message meant for the user.
inline constexpr const char* kCouldNotSave = "Could not save: the disk is full or read-only.";
inline constexpr const char* kCouldNotPrint = "Could not print the document.";
inline constexpr const char* kSomethingFailed = "Something went wrong. Please try again.";

// The one rule every screen reports a failed operation by: a refusal meant for the user
// (UserError, ImportError, SyncError) shows its own text in the current language; anything
// else shows `plainSentence` (translated) and its cause goes to the log, never to the screen.
QString failureMessage(const std::exception& error, const char* plainSentence = kCouldNotSave);
// The same for a failure that is not even a std::exception.
QString failureMessage(std::exception_ptr error, const char* plainSentence = kCouldNotSave);

// Shows failureMessage in the snack bar of the window holding `where` (nothing when it is
// gone: the page that started the operation may have been closed meanwhile).
void reportFailure(QWidget* where, const std::exception& error, const char* plainSentence = kCouldNotSave);
void reportFailure(QWidget* where, std::exception_ptr error, const char* plainSentence = kCouldNotSave);

}  // namespace lodgera
