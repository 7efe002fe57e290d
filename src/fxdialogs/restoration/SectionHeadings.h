// The section headings of the restoration dialogs (FFT filter, dehisser, the
// denoiser's editor): white text on the program's heading grey, the colours the
// start dialog gives its headings, so a dialog's sections stand out as bars.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/win/windows/Window.h"

// For a static's colour message whose control has one of `ids`: sets the heading
// colours into the message's device context, stores the heading brush in
// *result and answers true. Any other message or control answers false.
bool ColourSectionHeading(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, std::initializer_list<int> ids,
                          intptr_t* result);

// The two heading colours: background and text.
constexpr uint32_t kSectionHeadingBack = 0x7C7C7C, kSectionHeadingText = 0xFFFFFF;
