#pragma once

#include "platform/color.h"

namespace app {

// Where a picture view shows a picture of width x height in a box of boxWidth x boxHeight:
// scaled to fit, proportions kept, at the top-left corner. A side of 0 gives the whole box.
//
// The aspect ratio is a double, and every product or quotient with it is formed in long
// double (a 64-bit significand on x86-64) and truncated toward zero, so a size that is
// whole in exact arithmetic can come out one less (6 x 29 is 29 wide in a 209 x 145 box).
platform::Rect displayRect(int width, int height, int boxWidth, int boxHeight);

}  // namespace app
