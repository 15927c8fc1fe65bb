#pragma once

#include <string>
#include <string_view>

// What a User-Agent says about the machine. Setup's is
// "Setup/1.1 (Windows 10 Build 22631; x64; en-US)": the major version is
// always written as 10, so Windows 11 is told by its build number.
struct AgentPlatform {
    std::string windows;       // "Windows 11 (build 22631)", "Windows 10 (build unknown)", or "unrecognised"
    std::string architecture;  // "x64", "x86", "ARM64", "Unknown" (Setup's own word), or "unrecognised"
};

AgentPlatform platformOfUserAgent(std::string_view userAgent);

// Windows 11 began with build 22000; every build before it is Windows 10.
inline constexpr unsigned long firstWindows11Build = 22000;
