// The import dialog's description of a file: type, codec, format, length and size,
// read through the readers without decoding, and whether the file may be previewed.
#pragma once

#include <string>

// The lines the import dialog's text panel shows for `path` (a Windows or local path);
// *previewable (may be null) tells whether the preview may play it.
std::string ImportFileInfoText(const std::string& path, bool* previewable);
