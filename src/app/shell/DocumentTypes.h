// The program's document types made known to the desktop at start-up, so that the
// file manager opens wave projects, MP3 projects and virtual projects with it.
#pragma once

#include <string>

namespace plat::win {
class DocTemplate;
}

// Registers one document type. Its parts come from the document string (the seven
// parts of a template's string, split at line feeds) when one is given, else from the
// template's resource string: part 4 the extension, part 5 the type id (nothing is
// registered without one), part 6 the shown name (the id when missing). The flag has no
// effect. False when nothing was registered.
bool RegisterDocumentType(const plat::win::DocTemplate* docTemplate, int flag, const char* documentString);

// The start-up's registration: the template's own type and strings 39 and 40.
void RegisterProgramDocumentTypes(const plat::win::DocTemplate* docTemplate);
