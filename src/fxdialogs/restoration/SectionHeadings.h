// The section headings of the restoration dialogs (FFT filter, dehisser, the
// denoiser's editor) in the program's title colours (ui/widgets/ShellColours), so a
// dialog's sections stand out as bars.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/win/windows/Window.h"
#include "ui/widgets/ShellColours.h"

// For a static's colour message whose control has one of `ids`: sets the heading
// colours into the message's device context, stores the heading brush in
// *result and answers true. Any other message or control answers false.
bool ColourSectionHeading(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, std::initializer_list<int> ids,
                          intptr_t* result);
