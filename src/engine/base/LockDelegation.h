// A helper thread that works for a thread holding ListAccess and PlayLock (an
// offline render's track helpers, while the render thread holds them and waits for
// the helpers) does not take those two itself: its scopes of them take nothing and
// hold nothing. The other engine locks it takes as any thread.
#pragma once

bool EngineLocksHeldForThisThread();
void SetEngineLocksHeldForThisThread(bool held);
