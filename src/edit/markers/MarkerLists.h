// Range and marker lists of a project: duplicate markers at one place.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// After a reader added marker m to list `list`: removes one duplicate at m's place
// (a plain cue-marked twin, or a marker equal in flags, state and name); 1 when one
// was removed.
int RemoveDuplicateCursor(ProjektInfo* pi, MarkerListEntry* m, int32_t list);
// The readers' hook shape of RemoveDuplicateCursor.
void CheckDuplicateMarker(ProjektInfo* pi, int32_t list, MarkerListEntry* m);
// True for a name made of decimal digits only (at least one).
bool IsNumberText(const char* text);

// A range request: start, end, the value for mle_Value2, the value for mle_Value1,
// name (or none), reuse mode (ranges 0 to 3; markers 0 reuse one at the place, else new).
struct RangeRequest {
    int32_t rr_Start = 0;
    int32_t rr_End = 0;
    int32_t rr_Value2 = 0;
    int32_t rr_Value1 = 0;
    const char* rr_Name = nullptr;
    int32_t rr_Mode = 0;
};

MarkerListEntry* NewRangeEntry(ProjektInfo* pi, const RangeRequest& request);
MarkerListEntry* NewCursorEntry(ProjektInfo* pi, const RangeRequest& request, int32_t list);
MarkerListEntry* FindRangeByName(ProjektInfo* pi, const char* name);
MarkerListEntry* FindCursorByName(ProjektInfo* pi, const char* name);
MarkerListEntry* FindVisibleCursor(ProjektInfo* pi, const char* name, int prefixMode, int includeCd);
MarkerListEntry* FindNumberedCursor(ProjektInfo* pi, int32_t n, int includeCd);
MarkerListEntry* FindCursorAt(ProjektInfo* pi, int32_t position, int oneOff, int32_t list);
int IsCursorShown(ProjektInfo* pi, MarkerListEntry* m);
// n > 0 numbered marker n, -1 the next free number, 0 an unnamed marker; a position
// >= 0 overrides the range's left edge. (Named markers, n = -2, need the name dialog.)
MarkerListEntry* StoreCursor(ProjektInfo* pi, int32_t n, int atPlayPosition, int preferRecord, int32_t position);
// Stores the current range under "F<n>", or for 11 <= n <= 19 under the name the
// range name dialog asks for (none when cancelled); none for an empty range.
MarkerListEntry* StoreNumberedRange(ProjektInfo* pi, int32_t n);
void DeleteCursorEntry(ProjektInfo* pi, MarkerListEntry* m, int32_t list);
int DeleteCursorEntries(ProjektInfo* pi, int32_t from, int32_t to, const char* namePart, int32_t kindMask,
                        int refreshWindow, int32_t ignored, uint32_t skipMask);

// Makes a marker the current position: the range becomes its span (a running
// playback continues there), the project the current one, the marker the last one.
void GotoCursorEntry(ProjektInfo* pi, MarkerListEntry* m);
// "Get Marker" n: the numbered marker, gone to; none when there is none.
MarkerListEntry* GotoNumberedCursor(ProjektInfo* pi, int32_t n, int includeCd);
// Markers "S" and "E" at the range's borders (a marker there takes the name); 0
// with the message for an empty range.
int SetMarkersAtRangeBorders(ProjektInfo* pi);
// While playback runs and the project's output unit knows its position: a marker
// named "J" there (one already at that place is reused), then the time rulers are
// drawn. None otherwise.
MarkerListEntry* SetCursorAtPlayPosition(ProjektInfo* pi);
