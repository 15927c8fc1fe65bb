#include "ui/fonts_win.h"

#include "common/dpi.h"

FontHandle createSegoeUiFont(int points, int weight, int dpi)
{
    return FontHandle(CreateFontW(fontHeightForDpi(points, dpi), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                  DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI"));
}
