#include "telemetry/platform_text.h"

std::wstring architectureName(unsigned architecture)
{
    switch (architecture) {
    case 0: return L"x86";     // PROCESSOR_ARCHITECTURE_INTEL
    case 9: return L"x64";     // PROCESSOR_ARCHITECTURE_AMD64
    case 12: return L"ARM64";  // PROCESSOR_ARCHITECTURE_ARM64
    // Any other number gives "Unknown" rather than an empty piece.
    default: return L"Unknown";
    }
}

std::wstring windowsBuildText(const std::optional<std::wstring>& currentBuild)
{
    // The major version is always written as 10, on later releases too.
    if (!currentBuild) return L"10";
    // For example, "22631" gives "10 Build 22631".
    return L"10 Build " + *currentBuild;
}

std::wstring composePlatformDescription(const std::wstring& build, const std::wstring& architecture,
                                        const std::wstring& locale)
{
    // For example, "Windows 10 Build 22631; x64; en-US".
    return L"Windows " + build + L"; " + architecture + L"; " + locale;
}

std::string composeUserAgent(const std::string& platformDescriptionUtf8)
{
    return "Setup/1.1 (" + platformDescriptionUtf8 + ")";
}

std::string upperHex(const unsigned char* bytes, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High nibble first: 0xA5 becomes "A5"; a count of 0 gives an empty text.
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}
