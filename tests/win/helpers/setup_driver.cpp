// What the end-to-end scripts need from inside Wine: drive Setup's windows
// through window messages the way a user would, read what they show, and
// read back what an installation left in the registry and in shortcuts.
//
//   setup_driver box CAPTION                  wait for a message box, print its text and
//                                             then "owner=" and its owner window's class
//   setup_driver press CAPTION yes|no|ok      wait for a message box, press a button, wait
//                                             until the box has gone
//   setup_driver eula TITLE accept|cancel|close|quit
//   setup_driver controls TITLE               wait for the licence window TITLE, print the
//                                             texts of its controls in the order they were made
//   setup_driver text TAG NAME [KEY=VALUE...] print Setup's text NAME in the language of TAG,
//                                             its placeholders filled
//   setup_driver window CLASS                 wait for a window of CLASS
//   setup_driver gone CLASS                   wait until no window of CLASS is left
//   setup_driver status PREFIX...             wait until the progress window's status
//                                             line begins with one of the PREFIXes
//   setup_driver watch SECONDS                print every change of the progress window,
//                                             with the time
//   setup_driver answers STATUS SECONDS       wait for the progress window's status line to
//                                             begin with STATUS, then, while it does (at most
//                                             SECONDS), send it a message every 100 ms and
//                                             print: probes=N unanswered=N slowest=MS lasted=MS
//                                             (a message unanswered within a second counts)
//   setup_driver entry PRODUCT                print the uninstall entry's values (below HKLM, or
//                                             HKCU when the environment has UNINSTALL_ROOT=HKCU)
//   setup_driver uninstall PRODUCT [ARG...]   run the uninstall entry's UninstallString, the
//                                             ARGs after it, as the list of programs does
//                                             (the system finds the program in the line);
//                                             wait for it and exit with its exit code
//   setup_driver link FILE.lnk                print what a shell link points at
//   setup_driver lock FILE RELEASE [readable] hold FILE open until RELEASE exists: unshared,
//                                             or with "readable" shared for reading
//                                             (it runs, but cannot be deleted)
//   setup_driver mark NAME RELEASE            hold the named event NAME until RELEASE exists
//                                             (as an uninstaller's removal script holds its mark)
//   setup_driver user-sid                     print the SID of the user it runs as
//   setup_driver show                         show a window and close it again: Wine starts
//                                             the session's display (and notes it in HKLM)
//   setup_driver running DIRECTORY            print the programs running from DIRECTORY
//   setup_driver modules DIRECTORY            print the modules (the program and the libraries)
//                                             of the programs running from DIRECTORY
//   setup_driver space FOLDER                 print the space of FOLDER's volume as Setup
//                                             reads it: free=BYTES total=BYTES drive=NAME
//
// Waiting commands give up after 60 seconds with exit code 1. Text is printed
// as UTF-8, one item per line.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "common/disk_space_win.h"
#include "common/handles_win.h"
#include "common/strings_win.h"
#include "text/texts.h"
#include "ui/eula_control_ids.h"

namespace {

using namespace std::chrono_literals;

constexpr auto waitLimit = 60s;

void printLine(const std::wstring& text)
{
    std::printf("%s\n", toNarrow(text).c_str());
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::wstring& why)
{
    std::fprintf(stderr, "setup_driver: %s\n", toNarrow(why).c_str());
    std::exit(1);
}

// Read from the window manager, without a message: Setup's main thread does
// not answer messages while it runs commands or pauses.
std::wstring windowText(HWND window)
{
    wchar_t text[4096] = {};
    InternalGetWindowText(window, text, std::size(text));
    return text;
}

HWND waitForWindow(const std::function<HWND()>& find, const std::wstring& what)
{
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (HWND window = find()) return window;
        std::this_thread::sleep_for(50ms);
    }
    fail(L"no " + what + L" appeared");
}

HWND waitForMessageBox(const std::wstring& caption)
{
    return waitForWindow([&] { return FindWindowW(L"#32770", caption.c_str()); }, L"box \"" + caption + L"\"");
}

// Posted, not sent: a button that opens a modal box would otherwise keep
// this program waiting for an answer that only it can give.
void click(HWND button)
{
    PostMessageW(button, BM_CLICK, 0, 0);
}

int box(const std::wstring& caption)
{
    HWND window = waitForMessageBox(caption);
    // The static text of a message box has the id 0xFFFF.
    printLine(windowText(GetDlgItem(window, 0xFFFF)));
    wchar_t ownerClass[256] = L"none";
    if (HWND owner = GetWindow(window, GW_OWNER)) GetClassNameW(owner, ownerClass, std::size(ownerClass));
    printLine(L"owner=" + std::wstring(ownerClass));
    return 0;
}

int press(const std::wstring& caption, const std::wstring& button)
{
    HWND window = waitForMessageBox(caption);
    const int id = button == L"yes" ? IDYES : button == L"no" ? IDNO : IDOK;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    // The next box may have the same caption.
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    while (IsWindow(window)) {
        if (std::chrono::steady_clock::now() > deadline) fail(L"box \"" + caption + L"\" stayed");
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

HWND waitForEnabled(HWND control, bool enabled)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if ((IsWindowEnabled(control) != FALSE) == enabled) return control;
        std::this_thread::sleep_for(20ms);
    }
    fail(enabled ? L"Next was not enabled" : L"Next was not disabled");
}

int eula(const std::wstring& title, const std::wstring& action)
{
    // Buttons of a window that is not shown yet ignore clicks.
    HWND window = waitForWindow(
        [&]() -> HWND {
            HWND found = FindWindowW(L"EulaWindowClass", title.c_str());
            return found && IsWindowVisible(found) ? found : nullptr;
        },
        L"licence window \"" + title + L"\"");
    if (action == L"accept") {
        HWND next = waitForEnabled(GetDlgItem(window, nextButtonId), false);
        SendMessageTimeoutW(GetDlgItem(window, acceptRadioId), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
        click(waitForEnabled(next, true));
    } else if (action == L"cancel") {
        click(GetDlgItem(window, cancelButtonId));
    } else if (action == L"close") {
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else if (action == L"quit") {
        // Ends the window's message loop without an answer.
        PostThreadMessageW(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0);
    } else {
        fail(L"unknown licence action " + action);
    }
    return 0;
}

int controls(const std::wstring& title)
{
    const HWND licence = waitForWindow([&] { return FindWindowW(L"EulaWindowClass", title.c_str()); },
                                       L"licence window \"" + title + L"\"");
    // The texts are set right after the window; give them a moment.
    std::this_thread::sleep_for(500ms);
    for (HWND child = GetWindow(licence, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // Asked, not read from the window manager: the licence box keeps
        // its text itself. Its line breaks come as CR LF or a lone CR.
        wchar_t buffer[4096] = {};
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(child, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                            5000, &ignored);
        std::wstring text;
        for (const wchar_t* c = buffer; *c; ++c) {
            if (*c == L'\r' && c[1] == L'\n') continue;
            text += *c == L'\r' ? L'\n' : *c;
        }
        if (!text.empty()) printLine(text);
    }
    return 0;
}

int text(const std::vector<std::wstring>& args)
{
    const std::optional<Language> language = languageForTag(toNarrow(args[1]));
    if (!language) fail(L"no language " + args[1]);
    const std::string name = toNarrow(args[2]);
    const auto field = std::find_if(allTextFields.begin(), allTextFields.end(),
                                    [&](const TextField& f) { return f.name == name; });
    if (field == allTextFields.end()) fail(L"no text " + args[2]);
    std::string result(textsOf(*language).*field->field);
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string pair = toNarrow(args[i]);
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos) fail(L"not KEY=VALUE: " + args[i]);
        result = formatText(result, {{std::string_view(pair).substr(0, equals), std::string_view(pair).substr(equals + 1)}});
    }
    std::printf("%s\n", result.c_str());
    return 0;
}

int window(const std::wstring& windowClass)
{
    waitForWindow([&] { return FindWindowW(windowClass.c_str(), nullptr); }, windowClass + L" window");
    return 0;
}

int gone(const std::wstring& windowClass)
{
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    while (FindWindowW(windowClass.c_str(), nullptr)) {
        if (std::chrono::steady_clock::now() > deadline) fail(windowClass + L" is still there");
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

// The progress window's state as "status<TAB>bar position", or empty when
// there is none. Hidden windows count: a silent run has them too.
std::wstring progressState()
{
    HWND window = FindWindowW(L"ProgressWindowClass", nullptr);
    if (!window) return {};
    // A window without a status line is being built or destroyed.
    HWND label = FindWindowExW(window, nullptr, L"Static", nullptr);
    const std::wstring text = label ? windowText(label) : L"";
    if (text.empty()) return {};
    HWND bar = FindWindowExW(window, nullptr, L"msctls_progress32", nullptr);
    // The position needs a message; while Setup's main thread is busy the
    // last one read stands.
    static DWORD_PTR position = 0;
    DWORD_PTR answer = 0;
    if (bar && SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 20, &answer)) position = answer;
    return text + L"\t" + std::to_wstring(position);
}

int status(const std::vector<std::wstring>& prefixes)
{
    waitForWindow(
        [&]() -> HWND {
            HWND window = FindWindowW(L"ProgressWindowClass", nullptr);
            if (!window) return nullptr;
            const std::wstring state = progressState();
            for (const std::wstring& prefix : prefixes)
                if (state.starts_with(prefix)) return window;
            return nullptr;
        },
        L"status \"" + prefixes.front() + L"\"");
    return 0;
}

// Milliseconds since 1970 on the system clock, which under Wine is the Linux
// clock, so scripts can line the figures up with their own.
long long epochMilliseconds()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<long long>((ticks - 116444736000000000ULL) / 10000);
}

// Prints "epoch-milliseconds<TAB>status<TAB>position" whenever the progress
// window changes and "epoch-milliseconds<TAB>-" when it goes, for SECONDS or
// until a progress window has come and gone and none is back within 3 s.
int watch(int seconds)
{
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::wstring last;
    auto lastChange = start;
    bool seen = false;
    while (std::chrono::steady_clock::now() < end) {
        // Taken first: reading the bar may wait for a busy Setup.
        const long long stamp = epochMilliseconds();
        const std::wstring state = progressState();
        const auto now = std::chrono::steady_clock::now();
        if (state != last) {
            printLine(std::to_wstring(stamp) + L"\t" + (state.empty() ? L"-" : state));
            last = state;
            lastChange = now;
            seen = seen || !state.empty();
        }
        if (seen && last.empty() && now - lastChange > 3s) break;
        std::this_thread::sleep_for(5ms);
    }
    return 0;
}

// Whether Setup's thread takes its window's messages while the status line
// shows STATUS: Windows calls a window that leaves a message unanswered for
// a few seconds "Not responding".
int answers(const std::wstring& status, int seconds)
{
    HWND window = waitForWindow(
        [&]() -> HWND {
            HWND found = FindWindowW(L"ProgressWindowClass", nullptr);
            return found && progressState().starts_with(status) ? found : nullptr;
        },
        L"status \"" + status + L"\"");
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    int probes = 0;
    int unanswered = 0;
    long long slowest = 0;
    auto last = start;
    while (std::chrono::steady_clock::now() < end && IsWindow(window)) {
        const auto sent = std::chrono::steady_clock::now();
        DWORD_PTR answer = 0;
        const bool answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &answer) != 0;
        const auto received = std::chrono::steady_clock::now();
        // A window destroyed meanwhile answers nothing, and is no hang.
        if (!answered && !IsWindow(window)) break;
        // The status is read without a message: it tells whether the probe
        // fell in the phase asked about.
        if (!windowText(FindWindowExW(window, nullptr, L"Static", nullptr)).starts_with(status)) break;
        ++probes;
        if (!answered) ++unanswered;
        slowest = std::max<long long>(slowest,
                                      std::chrono::duration_cast<std::chrono::milliseconds>(received - sent).count());
        last = received;
        std::this_thread::sleep_for(100ms);
    }
    std::printf("probes=%d unanswered=%d slowest=%lld lasted=%lld\n", probes, unanswered, slowest,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(last - start).count()));
    std::fflush(stdout);
    return 0;
}

// Where the scripts say the product registers: a per-user product's Setup
// under HKCU. Taken from the script, not from Setup's code, so that an entry
// in the wrong place shows as absent.
HKEY uninstallRoot()
{
    const char* root = std::getenv("UNINSTALL_ROOT");
    return root && std::string(root) == "HKCU" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

int entry(const std::wstring& product)
{
    const std::wstring path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product;
    RegistryKey key;
    if (RegOpenKeyExW(uninstallRoot(), path.c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS) {
        printLine(L"absent");
        return 0;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = std::size(name);
        BYTE data[4096] = {};
        DWORD size = sizeof(data) - sizeof(wchar_t);
        DWORD type = 0;
        if (RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        if (type == REG_SZ) {
            printLine(std::wstring(name) + L"=" + reinterpret_cast<const wchar_t*>(data) + L" (" +
                      std::to_wstring(size) + L" bytes)");
        } else if (type == REG_DWORD) {
            printLine(std::wstring(name) + L"=dword:" + std::to_wstring(*reinterpret_cast<const DWORD*>(data)));
        } else {
            printLine(std::wstring(name) + L"=type " + std::to_wstring(type));
        }
    }
    return 0;
}

std::wstring entryText(const std::wstring& product, const wchar_t* name)
{
    const std::wstring path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product;
    wchar_t text[4096] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    if (RegGetValueW(uninstallRoot(), path.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        fail(L"no " + std::wstring(name) + L" for " + product);
    return text;
}

int uninstall(const std::wstring& product, const std::vector<std::wstring>& arguments)
{
    std::wstring commandLine = entryText(product, L"UninstallString");
    for (const std::wstring& argument : arguments) commandLine += L" " + argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        fail(L"cannot start " + commandLine);
    const KernelHandle process(started.hProcess);
    const KernelHandle thread(started.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    return static_cast<int>(exitCode);
}

int link(const std::wstring& file)
{
    const ComScope com;
    ComPtr<IShellLinkW> shellLink;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(shellLink.receive()))))
        fail(L"no shell link object");
    ComPtr<IPersistFile> persist;
    shellLink.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.receive()));
    if (!persist || FAILED(persist.get()->Load(file.c_str(), STGM_READ))) fail(L"cannot load " + file);
    wchar_t text[MAX_PATH] = {};
    int iconIndex = 0;
    shellLink.get()->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    printLine(L"target=" + std::wstring(text));
    text[0] = 0;
    shellLink.get()->GetArguments(text, MAX_PATH);
    printLine(L"arguments=" + std::wstring(text));
    text[0] = 0;
    shellLink.get()->GetWorkingDirectory(text, MAX_PATH);
    printLine(L"directory=" + std::wstring(text));
    text[0] = 0;
    shellLink.get()->GetIconLocation(text, MAX_PATH, &iconIndex);
    printLine(L"icon=" + std::wstring(text) + L"," + std::to_wstring(iconIndex));
    return 0;
}

int lock(const std::wstring& file, const std::wstring& release, bool readable)
{
    const DWORD sharing = readable ? FILE_SHARE_READ : 0;
    const FileHandle handle(CreateFileW(file.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle) fail(L"cannot open " + file);
    printLine(L"locked");
    while (GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES) std::this_thread::sleep_for(50ms);
    return 0;
}

int showWindow()
{
    const WindowHandle window(CreateWindowExW(0, L"STATIC", L"setup_driver", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                              100, 100, nullptr, nullptr, nullptr, nullptr));
    if (!window) fail(L"no window");
    UpdateWindow(window.get());
    return 0;
}

int userSid()
{
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) fail(L"cannot open the token");
    BYTE buffer[256] = {};
    DWORD size = sizeof(buffer);
    if (!GetTokenInformation(token.get(), TokenUser, buffer, size, &size)) fail(L"cannot read the token's user");
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) fail(L"no SID text");
    const LocalMemory owned(text);
    printLine(text);
    return 0;
}

int mark(const std::wstring& name, const std::wstring& release)
{
    const KernelHandle event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    if (!event) fail(L"cannot create the event " + name);
    printLine(L"marked");
    while (GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES) std::this_thread::sleep_for(50ms);
    return 0;
}

std::wstring lowerCase(std::wstring text)
{
    for (wchar_t& c : text) c = towlower(c);
    return text;
}

// Prints the program of every process running from DIRECTORY and, with
// `libraries`, every module it has loaded after it.
int running(const std::wstring& directory, bool libraries)
{
    const std::wstring prefix = lowerCase(directory.ends_with(L"\\") ? directory : directory + L"\\");
    const FileHandle processes(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W process{};
    process.dwSize = sizeof(process);
    for (BOOL more = Process32FirstW(processes.get(), &process); more; more = Process32NextW(processes.get(), &process)) {
        const FileHandle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, process.th32ProcessID));
        MODULEENTRY32W module{};
        module.dwSize = sizeof(module);
        if (!modules || !Module32FirstW(modules.get(), &module)) continue;
        if (!lowerCase(module.szExePath).starts_with(prefix)) continue;
        printLine(module.szExePath);
        while (libraries && Module32NextW(modules.get(), &module)) printLine(module.szExePath);
    }
    return 0;
}

int space(const std::wstring& folder)
{
    const auto volume = volumeSpaceOf(folder);
    if (!volume) fail(L"no space figures for " + folder);
    std::printf("free=%llu total=%llu drive=%s\n", static_cast<unsigned long long>(volume->freeBytes),
                static_cast<unsigned long long>(volume->totalBytes), volume->drive.c_str());
    return 0;
}

}  // namespace

int main()
{
    const std::vector<std::wstring> args = wideArguments();
    auto has = [&](std::size_t count) { return args.size() == count + 1; };
    const std::wstring command = args.empty() ? L"" : args[0];
    if (command == L"box" && has(1)) return box(args[1]);
    if (command == L"press" && has(2)) return press(args[1], args[2]);
    if (command == L"eula" && has(2)) return eula(args[1], args[2]);
    if (command == L"window" && has(1)) return window(args[1]);
    if (command == L"controls" && has(1)) return controls(args[1]);
    if (command == L"text" && args.size() >= 3) return text(args);
    if (command == L"gone" && has(1)) return gone(args[1]);
    if (command == L"status" && args.size() >= 2) return status({args.begin() + 1, args.end()});
    if (command == L"watch" && has(1)) return watch(std::stoi(args[1]));
    if (command == L"answers" && has(2)) return answers(args[1], std::stoi(args[2]));
    if (command == L"entry" && has(1)) return entry(args[1]);
    if (command == L"uninstall" && args.size() >= 2) return uninstall(args[1], {args.begin() + 2, args.end()});
    if (command == L"link" && has(1)) return link(args[1]);
    if (command == L"lock" && has(2)) return lock(args[1], args[2], false);
    if (command == L"lock" && has(3) && args[3] == L"readable") return lock(args[1], args[2], true);
    if (command == L"mark" && has(2)) return mark(args[1], args[2]);
    if (command == L"user-sid") return userSid();
    if (command == L"show") return showWindow();
    if (command == L"running" && has(1)) return running(args[1], false);
    if (command == L"modules" && has(1)) return running(args[1], true);
    if (command == L"space" && has(1)) return space(args[1]);
    std::fprintf(stderr,
                 "usage: setup_driver box|press|eula|controls|text|window|gone|status|watch|answers|entry|uninstall|link|"
                 "lock|mark|user-sid|show|running|modules|space ...\n");
    return 2;
}
