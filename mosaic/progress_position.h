#pragma once

namespace mosaic {

// The progress position of cell column u: u / W * d * 100 in extended precision,
// each step rounded to nearest, then rounded to an integer with halves going to the
// even one (12.5 gives 12, 37.5 gives 38). Never above 100, as u * d <= W. W > 0.
int progressPosition(int column, int sourceWidth, int blockSize);

}  // namespace mosaic
