#pragma once

#include "text/texts.h"

// One table per language, each in a file of its own (texts_<tag>.cpp).
extern const TextTable englishTexts;
extern const TextTable germanTexts;
extern const TextTable frenchTexts;
extern const TextTable spanishTexts;
extern const TextTable italianTexts;
extern const TextTable portugueseBrazilTexts;
extern const TextTable polishTexts;
extern const TextTable russianTexts;
extern const TextTable turkishTexts;
extern const TextTable japaneseTexts;
extern const TextTable chineseSimplifiedTexts;
extern const TextTable koreanTexts;
extern const TextTable arabicTexts;
extern const TextTable hebrewTexts;
