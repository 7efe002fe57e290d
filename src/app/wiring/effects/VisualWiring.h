// Start-up of the analysis windows: the feeds' hooks in the render engine and the
// playback path, the frame's and the analysis menu's commands, and the slots of the
// settings file.
#pragma once

void InstallVisualisationHooks();
// Reopens the output analysis windows whose slots were open at the last exit.
void ReopenVisualisations();
