#include "ui/fonts_win.h"

#include "common/dpi.h"
#include "text/display_language.h"

namespace {

// Segoe UI has no Japanese, Chinese or Korean glyphs of its own: those
// languages get the interface font Windows itself uses for them.
const wchar_t* interfaceFontFace(Language language)
{
    switch (language) {
    case Language::japanese: return L"Yu Gothic UI";
    case Language::chineseSimplified: return L"Microsoft YaHei UI";
    case Language::korean: return L"Malgun Gothic";
    default: return L"Segoe UI";
    }
}

}  // namespace

FontHandle createSegoeUiFont(int points, int weight, int dpi)
{
    return FontHandle(CreateFontW(fontHeightForDpi(points, dpi), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                  DEFAULT_PITCH | FF_DONTCARE, interfaceFontFace(displayLanguage())));
}
