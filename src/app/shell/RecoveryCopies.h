// Recovery copies of changed projects when the program is asked to end (SIGTERM,
// SIGINT): each changed virtual project is written beside its file as
// `<name>.recovery.VIP` (`<name>.recovery2.VIP`, ... where a file of that name is
// there and is not the copy listed for the project), never over the project nor over
// another file, and the next start offers the copy.
#pragma once

#include <string>
#include <vector>

// The recovery copy of a project file: "<folder>/<stem>.recovery.<ext>" (".VIP"
// when the name has no extension). Works on Windows-form and local paths alike.
std::string RecoveryCopyPath(const std::string& projectPath);

// The list of recovery copies the next start offers, beside the settings file
// ("<settings name>_Recovery.ini").
std::string RecoveryListPath();

struct RecoveryEntry {
    std::string project;  // the project's file (Windows form, as the project names it)
    std::string copy;     // its recovery copy (Windows form)
};
std::vector<RecoveryEntry> ReadRecoveryList();

// Writes a recovery copy of every changed project of the open project windows and
// lists it for the next start; the projects then close without the question about
// their changes. A project that cannot be copied is named with the reason on the
// error stream and closes all the same: nobody is there to answer.
void SaveRecoveryCopies();

// At start: each listed copy that still exists is offered in a message box naming
// the project and the copy (open the copy / keep it / delete it); where nobody can
// answer, the error stream says so and the copy is kept.
void OfferRecoveryCopies();
