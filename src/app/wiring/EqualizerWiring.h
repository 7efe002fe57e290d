// Start-up of the equalizers: the parametric EQ as the object editor's EQ and as
// the destructive effect, the EQ previews, and the channel equalizers' installation
// of designed records.
#pragma once

void InstallEqualizerHooks();
