// Start-up wiring of the arrangement view's services (skin colours, handle and
// curve-point texts, meter segments, scrub and entry-field queries, the freehand
// editor's ruler, old header tails, Import Audio, one-track view switches).
#pragma once

void InstallViewServiceHooks();
