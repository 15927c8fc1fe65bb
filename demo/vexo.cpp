// The demo product that Setup installs: a tiny program that notes each start
// in started.log beside itself, with the version from version.txt, so that
// the demo and the tests can see that Setup started it. With a file named
// "linger" beside it, it keeps running, like a product that is still open
// when its next version is installed.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path ownDirectory()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length)).parent_path();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const std::filesystem::path directory = ownDirectory();
    std::string version = "unknown";
    std::ifstream(directory / "version.txt") >> version;
    std::ofstream(directory / "started.log", std::ios::app) << "started " << version << "\n";
    if (std::filesystem::exists(directory / "linger")) Sleep(INFINITE);
    return 0;
}
