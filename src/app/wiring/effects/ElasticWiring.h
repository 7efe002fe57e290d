// Start-up of the elastic audio editor: its editor window as the advanced pitch
// shifter's editor, the object command, its notification hooks and services.
#pragma once

void InstallElasticEditorHooks();
