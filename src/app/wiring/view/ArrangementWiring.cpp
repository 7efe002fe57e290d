// Start-up of the arrangement drawing: installs the drawing hooks of playback and
// editing and hands the settings' colour scheme to the arrangement painters.
#include "app/wiring/view/ArrangementWiring.h"

#include "app/settings/Settings.h"
#include "storage/project/WaveColors.h"
#include "view/draw/ProjectDraw.h"
#include "view/draw/WaveDraw.h"

void StartArrangementDrawing() {
    InstallArrangementDrawing();
    InstallWaveColorHooks();
    ApplyArrangementColours();
}

void ApplyArrangementColours() {
    const ColourScheme& s = GetSettings().Colours;
    ArrangementColours& c = GetArrangementColours();
    c.sampleForeground = s.ForeGround;
    c.sampleEnvelope = s.Envelopes;
    c.objectTop = s.BackGround;
    c.objectBottom = s.BackGround2;
    c.selectedTop = s.SelectedObjectColor;
    c.selectedBottom = s.SelectedObjectColor2;
    c.arrangeTop = s.VIPBackground;
    c.arrangeBottom = s.VIPBackground2;
    c.arrangeTransparent = s.VIPBackgroundTransparent;
    c.arrangeCrossfadeEditor = s.VIPBackgroundCrossFade;
    c.arrangeCrossfades = s.HighlightCrossFadeBackGround;
    c.volumeCurve = s.RubberBands;
    c.panCurve = s.PanoramaRubberBands;
    c.grid = s.Grid;
    WaveColorFill() = s.ForeGround;
}
