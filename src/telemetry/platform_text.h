#pragma once

#include <optional>
#include <string>

// Text pieces of the platform description, kept free of the system so they
// can be checked with tables.

// "x86", "x64", "ARM64" or "Unknown" for a processor architecture number.
std::wstring architectureName(unsigned architecture);

// "10 Build " + CurrentBuild, or "10" when the registry gave no value.
std::wstring windowsBuildText(const std::optional<std::wstring>& currentBuild);

// "Windows " + build + "; " + architecture + "; " + locale.
std::wstring composePlatformDescription(const std::wstring& build, const std::wstring& architecture,
                                        const std::wstring& locale);

// "Setup/1.1 (" + description + ")".
std::string composeUserAgent(const std::string& platformDescriptionUtf8);

// Upper-case hexadecimal, two digits a byte, no separators.
std::string upperHex(const unsigned char* bytes, std::size_t count);

// The prefix hashed in front of the disk serial number.
inline constexpr const char* machineIdPrefix = "Tandrell-PC:";
