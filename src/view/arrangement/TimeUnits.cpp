// Time units of the displays.
#include "view/arrangement/TimeUnits.h"

#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/ChangeNotify.h"
#include "storage/open/OpenProjects.h"
#include "ui/time/TimeFormat.h"
#include "view/arrangement/ViewState.h"

// Sets display units and passes them from a virtual project to the open wave projects it uses.
// SetTimeUnits carries along the waves that shared the old unit, while PropagateTimeUnits pushes
// the stored unit to every used wave that differs. IsTimeUnitChecked reads the stored unit for the
// command ticks.
void SetTimeUnits(ProjektInfo* pi, int32_t unit, int redraw) {
    if (!pi) return;
    const int32_t old = pi->pi_TimeFormat;
    const int32_t next = unit < 3 ? unit : ResolveTimeFormat(unit);
    pi->pi_TimeFormat = next;
    if (IsVirtualProject(pi) && GI)
        for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
            if (w->pi_TimeFormat == old && old != next && ProjektUsesProjekt(pi, w)) {
                // A wave that was showing another unit is left alone, so a unit chosen for it
                // separately survives.
                w->pi_TimeFormat = next;
                if (redraw) UpdateProjectWindow(w, 2);
            }
    if (redraw) UpdateProjectWindow(pi, 2);
    // The manager pages that show positions draw them in the new unit.
    NotifyProjectEvent(pi, 21);
}

void PropagateTimeUnits(ProjektInfo* vip) {
    if (!IsVirtualProject(vip) || !GI) return;
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
        if (w->pi_TimeFormat != vip->pi_TimeFormat && ProjektUsesProjekt(vip, w)) {
            w->pi_TimeFormat = vip->pi_TimeFormat;
            UpdateProjectWindow(w, 2);
        }
}

bool IsTimeUnitChecked(const ProjektInfo* pi, int32_t unit) {
    if (!pi) return false;
    // Unit 3 covers the stored formats 12 to 16, so a project at 14 ticks it.
    if (unit == 3) return pi->pi_TimeFormat >= 12 && pi->pi_TimeFormat <= 16;
    return pi->pi_TimeFormat == unit;
}
