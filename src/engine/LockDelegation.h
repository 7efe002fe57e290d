// A helper thread that works for a thread holding the engine locks (an offline
// render's track helpers, while the render thread holds them and waits for the
// helpers) takes none itself: its lock scopes take nothing and hold nothing.
#pragma once

bool EngineLocksHeldForThisThread();
void SetEngineLocksHeldForThisThread(bool held);
