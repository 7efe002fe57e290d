// Start-up of the arrangement drawing: its hooks and the colours of the settings.
#pragma once

void StartArrangementDrawing();
