// Start-up of the object and range editing services that the render engine, the
// storage readers, the remote transport, the curve editor, the frame menu and the
// view's keys call.
#pragma once

void InstallEditingHooks();
