// The drawing layer in one include: geometry, surfaces, regions, drawing objects,
// the drawing context with text, and image files.
#pragma once

#include "platform/gfx/DC.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Objects.h"
#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"
#include "platform/gfx/Text.h"
#include "platform/gfx/Types.h"
