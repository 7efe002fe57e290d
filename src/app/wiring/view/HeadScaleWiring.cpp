// Start-up wiring of the head, scale and range-overlay drawing.
#include "app/wiring/view/HeadScaleWiring.h"

#include "app/settings/Settings.h"
#include "view/arrangement/RangeSetting.h"
#include "view/draw/ScaleGrid.h"

void InstallHeadScaleDrawing() {
    InstallRangeOverlayHooks();
    GetGridDrawSettings().penStyleSetting = &GetSettings().NewGridType;
}
