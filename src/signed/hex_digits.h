#pragma once

// Keys are written as hex text, both the key compiled into Setup and the
// publisher's key files. Answers -1 for a character that is not a hex digit.
constexpr int hexDigitValue(char digit)
{
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}
