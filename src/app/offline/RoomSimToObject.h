// The surround room simulation of an object of a virtual project: the object's
// window is convolved with the "FRONTSURROUND" response of a response pair and a
// second object on the next track plays it convolved with the "REARSURROUND"
// response; both play processed material appended to their source, so other
// objects of the source keep hearing it as it was.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// How the convolved signal and the original are mixed: y = gain (x * h) + dry x.
struct RoomSimMix {
    double gain = 1.0, dry = 0.0;
};

// Whether the offline room simulator's dialog asked for the surround hand-over for
// `pi`: its "Surround" box was available (a surround response, a virtual project)
// and checked.
bool RoomSimSurroundChosen(ProjektInfo* pi);
// Whether the room effect of a real-time instance (effect id 240) asks for the
// surround hand-over (parameters 1016 and 1024 above 0.5); *frontHall then tells
// whether the front object is processed too (parameter 1025 above 0.5).
bool RoomSimInstanceAsksSurround(void* instance, int32_t* frontHall);

// The room simulation into objects. `ir` is the chosen response (the dialog's);
// without it the response is the instance's room effect's file and the mix its
// wet and dry levels. `frontHall` processes the first object with the front
// response; without it the first object keeps its signal and only the new one
// carries the rear room. Mono material is expanded to stereo first. `start` and
// `end` are the caller's window; the object's own window is processed. Nonzero on
// success; 0 when refused, cancelled or aborted (the sources keep their length).
int ApplyRoomSimToObject(ProjektInfo* pi, ProjektInfo* ir, int32_t frontHall, int32_t start, int32_t end,
                         void* instance);
// The object part of the above with the two responses (front, rear) resolved.
int ApplySurroundRoomToObject(ProjektInfo* vip, ProjektInfo* const responses[2], const RoomSimMix& mix,
                              int32_t frontHall);
// The second response of a surround pair beside `ir`: the file of `baseName` with
// the extension of `ir`'s file in its folder, the open project of that file when
// there is one, else the file opened as an effect sample (*opened then true).
// None when it cannot be opened.
ProjektInfo* OpenSiblingImpulseResponse(ProjektInfo* ir, const std::string& baseName, bool* opened);
