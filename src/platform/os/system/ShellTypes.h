// Document types made known to the desktop: a shared-mime-info package and a desktop
// entry under the user's data folder, so that the file manager opens the type's files
// with the program.
#pragma once

#include <string>

namespace plat::os {

struct ShellDocumentType {
    std::string typeId;     // "Qorva3.Document": names the files and the MIME type
    std::string name;       // shown by the desktop: "Qorvane Wave Project"
    std::string extension;  // ".hdp", or "" for a type without one
    std::string program;    // the program that opens the files (absolute path)
};

// The MIME type of a document type id: "Qorva3.Document" -> "application/x-qorva3-document".
std::string ShellMimeType(const std::string& typeId);

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share; "" without either.
std::string UserDataFolder();

// Writes <data>/mime/packages/<id>.xml (the type, its description and, unless another
// installed type already claims the extension, its file-name pattern) and
// <data>/applications/<id>.desktop (the program as the type's opener). Each file is
// replaced through a temporary beside it, and only when its text changes; after a
// changed package the user's MIME database is rebuilt (update-mime-database, when
// installed). False when a file could not be written or the type is unusable (no id,
// control characters in a text, a relative program path).
bool RegisterShellDocumentType(const ShellDocumentType& type);

}  // namespace plat::os
