// The loader's picture, firmware going down into the unit, as a drawing: the toolkit renders it
// at the size each display scale needs (64 pixels at scale 1, 128 at scale 2), so the header's
// picture stays sharp on a high-density display. aaaa.xpm is the same picture in 64 pixels.
#pragma once

const char LOADER_ICON_SVG[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <rect x="2" y="2" width="60" height="60" rx="9" ry="9" fill="#0F1F33"/>
  <rect x="3" y="3" width="58" height="58" rx="8" ry="8" fill="#1F3A5F"/>
  <path d="M3 22 V11 A8 8 0 0 1 11 3 H53 A8 8 0 0 1 61 11 V22 Z" fill="#2E5C8A"/>
  <rect x="27" y="12" width="10" height="18" fill="#FFFFFF"/>
  <path d="M16 30 H48 L32 46 Z" fill="#FFFFFF"/>
  <rect x="14" y="50" width="36" height="5" fill="#F2A900"/>
</svg>)svg";
