// Start-up of the elastic audio editor's pieces that run without its window:
// the progress callback of the pitch analysis (Escape and Alt+F4 abort it).
#pragma once

void InstallElasticEditorHooks();
