// Start-up of the reverb dialogs: the offline convolution type and the preview
// the dialogs start.
#pragma once

void InstallReverbDialogHooks();
