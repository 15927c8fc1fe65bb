#pragma once

#include <string>

// The anonymous machine identifier and the User-Agent, computed once at
// start-up. None of these fail: each has a fixed fallback.

std::string readDiskSerial();
std::string md5Hex(const std::string& text);
std::string makeMachineId();
std::wstring readWindowsBuild();
std::wstring describePlatform();
std::string makeUserAgent();
