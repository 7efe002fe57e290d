// The project-file save the views and the complete save use (see OneTrackViewIo.h).
#include "edit/wave/OneTrackViewIo.h"

#include "storage/project/LoadSave.h"

int SaveProjectFileAt(ProjektInfo* pi, const std::string& path) { return SaveProjektFile(pi, path, 0, 0) ? 1 : 0; }
