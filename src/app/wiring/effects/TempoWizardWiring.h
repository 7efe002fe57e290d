// Start-up of the tempo wizard: its command "Pelvarin..." (39871), its preview and
// status line as the beat analysis reports them, and the services of the program
// its actions use.
#pragma once

void InstallTempoWizardHooks();
