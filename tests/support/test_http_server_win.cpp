/*
 * Starts a native HTTP server process from a Windows test running under Wine, gives it a scratch
 * directory as a Linux path, and polls a port file that the server writes. The TestHttpServer
 * constructor runs startServerProcess and then waitForPort, so the port is known before url is
 * called. requestsTo re-reads the JSON-lines request log from the same directory on every call.
 * testHttpServer keeps one instance as a function-local static, and unusedLocalPort binds an
 * ephemeral loopback port and then releases it.
 */
#include "test_http_server_win.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    // The size check comes first so std::equal never reads past the end of b; each char goes
    // through unsigned char because std::tolower is undefined for negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Wine's own export that turns a Windows path into the Linux one, so that the
// Linux server can be told where to write.
std::string unixPathOf(const fs::path& path)
{
    using Converter = char*(CDECL*)(const wchar_t*);
    // GetProcAddress returns null outside Wine, and that case is turned into the exception below;
    // the cast through void* converts the FARPROC to the real function type.
    const auto convert = reinterpret_cast<Converter>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) throw std::runtime_error("the test HTTP server needs Wine (wine_get_unix_file_name)");
    char* converted = convert(path.wstring().c_str());
    if (!converted) throw std::runtime_error("no Linux path for " + path.string());
    std::string result = converted;
    // The converted string is copied into result before the buffer is freed from the process heap.
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

void startServerProcess(const fs::path& dir)
{
    const fs::path program = fs::path(SETUP_NATIVE_BUILD_DIR) / "tests" / "server" / "test_http_server";
    if (!fs::exists(program)) throw std::runtime_error("build the native tree first: " + program.string() + " is missing");
    // The program path stays in Windows form for CreateProcessW, while --dir gets the Linux path
    // because the server reads it natively; both are quoted in case they contain spaces.
    std::wstring commandLine = L"\"" + program.wstring() + L"\" --dir \"" + fs::path(unixPathOf(dir)).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // commandLine.data() is passed rather than a literal because CreateProcessW may write into the
    // command-line buffer.
    if (!CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        throw std::runtime_error("cannot start " + program.string());
    }
    // A Linux process has no Windows handles to keep (Wine returns none).
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
}

std::uint16_t waitForPort(const fs::path& portFile)
{
    // Polls every 20 ms for up to 20 s; a missing file, unreadable content and a 0 all count as
    // not ready yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(portFile);
        unsigned port = 0;
        if (in >> port && port != 0) return static_cast<std::uint16_t>(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the test HTTP server did not report its port");
}

}  // namespace

std::vector<std::string> RecordedRequest::headerValues(const std::string& name) const
{
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        // Repeated headers each add a value, in the order of the headers vector.
        if (equalsIgnoringCase(key, name)) values.push_back(value);
    }
    return values;
}

TestHttpServer::TestHttpServer()
{
    startServerProcess(dir_.path());
    port_ = waitForPort(dir_ / "port");
}

TestHttpServer::~TestHttpServer()
{
    std::error_code ignored;
    // Errors are ignored so the destructor cannot throw; the dir_ member's own destructor runs
    // after this and removes the whole directory.
    fs::remove(dir_ / "port", ignored);
}

std::string TestHttpServer::url(const std::string& target) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<RecordedRequest> TestHttpServer::requestsTo(const std::string& prefix) const
{
    std::vector<RecordedRequest> found;
    // If the log does not exist yet, the first getline fails and the result is empty; a malformed
    // line makes json::parse throw.
    std::ifstream in(dir_ / "requests.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const auto entry = nlohmann::json::parse(line);
        RecordedRequest request;
        request.method = entry.at("method").get<std::string>();
        request.target = entry.at("target").get<std::string>();
        request.body = entry.at("body").get<std::string>();
        // Each header is stored as a two-element array of name and value.
        for (const auto& header : entry.at("headers")) {
            request.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
        }
        // An empty prefix matches every request.
        if (request.target.starts_with(prefix)) found.push_back(std::move(request));
    }
    return found;
}

TestHttpServer& testHttpServer()
{
    // Constructed on the first call (initialisation of a local static is thread-safe) and
    // destroyed at program exit.
    static TestHttpServer server;
    return server;
}

std::uint16_t unusedLocalPort()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    // sin_port stays 0 from the value-initialisation, so bind lets the system choose a free port,
    // which getsockname writes back into address before the socket is closed.
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(probe);
    WSACleanup();
    return ntohs(address.sin_port);
}
