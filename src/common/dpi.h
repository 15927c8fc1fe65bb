#pragma once

#include <cstdint>

// Layout numbers are 96-DPI values scaled to the monitor's DPI with the same
// rounding as MulDiv(value, dpi, 96): the exact quotient rounded half away
// from zero. Kept portable so the rule is tested natively.
inline int mulDivRounded(int number, int numerator, int denominator)
{
    if (denominator == 0) return -1;  // MulDiv's answer for a zero divisor
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t magnitude = product < 0 ? -product : product;
    const std::int64_t divisor = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
    const std::int64_t quotient = (magnitude + divisor / 2) / divisor;
    return static_cast<int>(negative ? -quotient : quotient);
}

inline int scaleForDpi(int value, int dpi) { return mulDivRounded(value, dpi, 96); }

// Font heights are negative character heights: -MulDiv(points, dpi, 72).
inline int fontHeightForDpi(int points, int dpi) { return -mulDivRounded(points, dpi, 72); }
