/*
 * Supplies the loader's picture as a bitmap bundle from a source fixed at compile time: the SVG
 * outline held here as text, or the XPM pixels where wxWidgets lacks SVG support.
 */
#include <wx/wx.h>

#include "wizard/gui/LoaderIcon.h"

#ifndef wxHAS_SVG
#include "wizard/gui/aaaa.xpm"
#endif

namespace
{
// The outline of aaaa.xpm's 64 by 64 pixels: the unit's rounded front, the arrow and the bar.
const char LOADER_ICON_SVG[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <rect x="2" y="2" width="60" height="60" rx="9" ry="9" fill="#0F1F33"/>
  <rect x="3" y="3" width="58" height="58" rx="8" ry="8" fill="#1F3A5F"/>
  <path d="M3 22 V11 A8 8 0 0 1 11 3 H53 A8 8 0 0 1 61 11 V22 Z" fill="#2E5C8A"/>
  <rect x="27" y="12" width="10" height="18" fill="#FFFFFF"/>
  <path d="M16 30 H48 L32 46 Z" fill="#FFFFFF"/>
  <rect x="14" y="50" width="36" height="5" fill="#F2A900"/>
</svg>)svg";
} // namespace

wxBitmapBundle LoaderPicture(int size)
{
#ifdef wxHAS_SVG
    return wxBitmapBundle::FromSVG(LOADER_ICON_SVG, wxSize(size, size));
#else
    wxBitmap picture(aaaa_xpm);
    // A request for 64 keeps the pixels as they are, while 32 scales both sides to half through
    // wxImage, which does the resampling.
    if (picture.GetWidth() != size)
        picture = wxBitmap(picture.ConvertToImage().Scale(size, size, wxIMAGE_QUALITY_HIGH));
    return wxBitmapBundle(picture);
#endif
}
