/*
 * Fits a picture into a box by filling the box along the picture's longer side, then refitting to
 * the other side if that overflows.
 */
#include "app/display_rule.h"

namespace app {

platform::Rect displayRect(int width, int height, int boxWidth, int boxHeight) {
    if (width == 0 || height == 0) return {0, 0, boxWidth, boxHeight};
    const double aspect = static_cast<double>(width) / height;
    const long double wide = aspect;
    int shownWidth;
    int shownHeight;
    if (width > height) {
        shownWidth = boxWidth;
        shownHeight = static_cast<int>(static_cast<long double>(boxWidth) / wide);
        // For 300 x 200 in a 100 x 50 box, full width gives height 66, so height becomes 50 and
        // width 75.
        if (shownHeight > boxHeight) {
            shownHeight = boxHeight;
            shownWidth = static_cast<int>(static_cast<long double>(boxHeight) * wide);
        }
    } else {
        shownHeight = boxHeight;
        shownWidth = static_cast<int>(static_cast<long double>(boxHeight) * wide);
        if (shownWidth > boxWidth) {
            shownWidth = boxWidth;
            shownHeight = static_cast<int>(static_cast<long double>(boxWidth) / wide);
        }
    }
    return {0, 0, shownWidth, shownHeight};
}

}  // namespace app
