// Start-up of the arrangement drawing: its hooks and the colours of the settings.
#pragma once

void StartArrangementDrawing();
// Hands the settings' colour scheme to the arrangement painters (after the colours changed).
void ApplyArrangementColours();
