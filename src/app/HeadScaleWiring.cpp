// Start-up wiring of the head, scale and range-overlay drawing.
#include "app/HeadScaleWiring.h"

#include "app/Settings.h"
#include "view/RangeSetting.h"
#include "view/ScaleGrid.h"

void InstallHeadScaleDrawing() {
    InstallRangeOverlayHooks();
    GetGridDrawSettings().penStyleSetting = &GetSettings().NewGridType;
}
