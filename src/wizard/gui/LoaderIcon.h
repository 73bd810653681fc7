// The loader's picture, firmware going down into the unit, in the sizes the display's scale needs.
#pragma once

#include <wx/bmpbndl.h>

// The picture at size by size pixels at a scale of 1, and larger for larger scales: drawn from
// its outline where the toolkit can render one (128 pixels at scale 2 stay sharp), else the
// 64-pixel picture, which a scale of 2 shows doubled.
wxBitmapBundle LoaderPicture(int size);
