// Start-up wiring of the arrangement's head, scale and range-overlay drawing: the
// range-change redraw on the project windows and the grid's pen style setting.
#pragma once

void InstallHeadScaleDrawing();
