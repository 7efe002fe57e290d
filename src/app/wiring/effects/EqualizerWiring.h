// Start-up of the equalizers: the parametric EQ as the object editor's EQ and as
// a destructive effect, the graphic EQ as another, the EQ previews, and the
// channel equalizers' installation of designed records.
#pragma once

void InstallEqualizerHooks();
