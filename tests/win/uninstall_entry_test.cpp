/*
 * Tests writeUninstallEntry, removeUninstallEntry and uninstallString against the machine-wide
 * Uninstall key in the registry. readValues lists a product's key as Value records sorted by name,
 * and the tests compare them with records built by text and number. These records hold raw bytes,
 * so type and size are checked as well as content. Each test gets its own product name from the
 * fixture, whose destructor deletes that key afterwards. The last test runs the stored command
 * line the way the system's list of programs would.
 */
#include "system/uninstall_entry_win.h"

#include "system/uninstall_text.h"
#include "system_support.h"

#include <algorithm>
#include <vector>

using namespace systemtest;

namespace {

const std::wstring uninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Two values are equal only if name, type and every data byte match.
struct Value {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
    bool operator==(const Value&) const = default;
};

// Printed by gtest when a comparison fails.
void PrintTo(const Value& value, std::ostream* out)
{
    *out << toNarrow(value.name) << " type " << value.type << " size " << value.data.size();
}

// The bytes include the terminating NUL, as the registry stores REG_SZ: "2.1.0" gives (5 + 1) * 2
// = 12 bytes.
Value text(const wchar_t* name, const std::wstring& data)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(data.c_str());
    return {name, REG_SZ, std::vector<BYTE>(bytes, bytes + (data.size() + 1) * sizeof(wchar_t))};
}

// The four bytes of the DWORD in memory order.
Value number(const wchar_t* name, DWORD data)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(&data);
    return {name, REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof(data))};
}

// Every value of the key, by name. (The order of writing cannot be seen:
// Wine's registry lists values in an order of its own.)
std::vector<Value> readValues(const std::wstring& product)
{
    RegistryKey key;
    // A missing key gives an empty list, so the size checks fail rather than the test crashing.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (uninstallKey + product).c_str(), 0, KEY_READ, key.receive()) !=
        ERROR_SUCCESS) {
        return {};
    }
    std::vector<Value> values;
    // Enumeration ends at the first index whose call fails, normally when no values are left. The
    // call overwrites nameLength and size, so they are reset on each pass.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        BYTE data[4096];
        DWORD size = sizeof(data);
        DWORD type = 0;
        if (RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        // After a successful call, nameLength counts characters without the NUL.
        values.push_back({std::wstring(name, nameLength), type, std::vector<BYTE>(data, data + size)});
    }
    // Sorting by name makes the comparison independent of the enumeration order.
    std::sort(values.begin(), values.end(), [](const Value& a, const Value& b) { return a.name < b.name; });
    return values;
}

// Expected lists are sorted the same way, so EXPECT_EQ can compare them with readValues element by
// element.
std::vector<Value> sortedByName(std::vector<Value> values)
{
    std::sort(values.begin(), values.end(), [](const Value& a, const Value& b) { return a.name < b.name; });
    return values;
}

Value valueNamed(const std::vector<Value>& values, const wchar_t* name)
{
    for (const Value& value : values) {
        if (value.name == name) return value;
    }
    // An absent value comes back as REG_NONE with no data, so comparing it with an expected value
    // fails and names the missing value.
    return Value{name, REG_NONE, {}};
}

bool keyExists(const std::wstring& path)
{
    RegistryKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.receive()) == ERROR_SUCCESS;
}

// The text of a REG_SZ value, without its terminating NUL.
std::wstring textOf(const Value& value)
{
    // The byte count is halved, so an odd final byte is dropped. Trailing NULs are then stripped.
    std::wstring text(reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

// Starts a command line as the system's list of programs does: no program
// name of its own, so the system finds the program in the line itself.
DWORD runCommandLine(std::wstring commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // The command line is taken by value because CreateProcessW may write into its buffer. With no
    // program name, the system splits the line itself to find the program.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &started)) {
        // Setting the top bit keeps a start failure apart from ordinary exit codes:
        // ERROR_FILE_NOT_FOUND (2) becomes 0x80000002, never 0.
        return GetLastError() | 0x80000000u;
    }
    // Wrapping both handles closes them whichever way the function returns.
    const KernelHandle process(started.hProcess);
    const KernelHandle thread(started.hThread);
    return waitForExitCode(process.get(), 30000);
}

std::wstring localDate()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t digits[16];
    // Eight zero-padded digits, year then month then day. With the NUL this is nine wide
    // characters, the 18 bytes checked in the first test.
    swprintf(digits, 16, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return digits;
}

// A product of the test's own, whose key is deleted when the test ends.
class UninstallEntry : public testing::Test {
protected:
    // The process id keeps runs in parallel processes apart. The accented and CJK characters check
    // that the name goes through as wide text.
    UninstallEntry()
        : product_(L"Setup Uninstall Test " + std::to_wstring(GetCurrentProcessId()) + L" V\u00e9xo \u65e5\u672c")
    {
    }
    // Deleting the whole tree also removes subkeys that tests add under the entry.
    ~UninstallEntry() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, (uninstallKey + product_).c_str()); }

    std::wstring product_;
};

}  // namespace

TEST_F(UninstallEntry, WritesEveryValueWithItsTypeAndSize)
{
    const std::wstring uninstaller = L"C:\\Program Files\\V\u00e9xo\\unins000.exe";
    const std::wstring before = localDate();
    ASSERT_TRUE(writeUninstallEntry(product_, uninstaller, L"Vexo Ltd", L"2.1.0", L"https://vexo.example/",
                                    L"C:\\Program Files\\V\u00e9xo\\v\u00e9xo.exe"));
    const std::wstring after = localDate();

    const std::vector<Value> values = readValues(product_);
    // The nine values are six texts, InstallDate, NoRepair and NoModify.
    ASSERT_EQ(values.size(), 9u);
    // The date is today's, taken on either side of the call (midnight).
    const Value date = valueNamed(values, L"InstallDate");
    // The date is read on both sides of the call, so a run that crosses midnight still matches one
    // of them.
    EXPECT_TRUE(date == text(L"InstallDate", before) || date == text(L"InstallDate", after));
    EXPECT_EQ(date.data.size(), 18u);

    EXPECT_EQ(values, sortedByName({
                          text(L"DisplayName", product_),
                          text(L"UninstallString", uninstaller),
                          text(L"DisplayIcon", L"C:\\Program Files\\V\u00e9xo\\v\u00e9xo.exe"),
                          text(L"Publisher", L"Vexo Ltd"),
                          text(L"DisplayVersion", L"2.1.0"),
                          text(L"URLInfoAbout", L"https://vexo.example/"),
                          date,
                          number(L"NoRepair", 1),
                          number(L"NoModify", 1),
                      }));
}

TEST_F(UninstallEntry, EmptyOptionalTextsAreLeftOut)
{
    // Empty publisher, version, URL and icon are left out. DisplayName, InstallDate, the two flags
    // and UninstallString are still written, even with an empty uninstaller.
    ASSERT_TRUE(writeUninstallEntry(product_, L"", L"", L"", L"", L""));
    const std::vector<Value> values = readValues(product_);
    std::vector<std::wstring> names;
    for (const Value& value : values) names.push_back(value.name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"DisplayName", L"InstallDate", L"NoModify", L"NoRepair",
                                                 L"UninstallString"}));
    EXPECT_EQ(valueNamed(values, L"UninstallString"), text(L"UninstallString", L""));
}

TEST_F(UninstallEntry, AdditionsAreWrittenWhenGiven)
{
    UninstallEntryAdditions additions;
    additions.quietUninstallString = L"\"C:\\Program Files\\Vexo\\unins000.exe\" /VERYSILENT";
    additions.installLocation = L"C:\\Program Files\\Vexo\\";
    additions.estimatedSizeKiB = 123456;
    ASSERT_TRUE(writeUninstallEntry(product_, L"C:\\Program Files\\Vexo\\unins000.exe", L"", L"1.0", L"", L"",
                                    additions));
    const std::vector<Value> values = readValues(product_);
    // Publisher, URL and icon are empty, so the base entry has six values (DisplayName,
    // UninstallString, DisplayVersion, InstallDate, NoRepair, NoModify). The three additions make
    // nine.
    ASSERT_EQ(values.size(), 9u);
    EXPECT_EQ(valueNamed(values, L"EstimatedSize"), number(L"EstimatedSize", 123456));
    EXPECT_EQ(valueNamed(values, L"InstallLocation"), text(L"InstallLocation", L"C:\\Program Files\\Vexo\\"));
    EXPECT_EQ(valueNamed(values, L"QuietUninstallString"),
              text(L"QuietUninstallString", L"\"C:\\Program Files\\Vexo\\unins000.exe\" /VERYSILENT"));
}

TEST_F(UninstallEntry, ExistingEntryIsOverwrittenAndKeepsOtherValues)
{
    const std::wstring path = uninstallKey + product_;
    const std::wstring oldName = L"Old Name";
    const std::wstring oldPublisher = L"Old Publisher";
    const DWORD custom = 5;
    // These values are written before the call. Empty texts are left out, so Publisher is expected
    // to keep its old value, while DisplayName is replaced.
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"DisplayName", REG_SZ, oldName.c_str(),
                    static_cast<DWORD>((oldName.size() + 1) * sizeof(wchar_t)));
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"Publisher", REG_SZ, oldPublisher.c_str(),
                    static_cast<DWORD>((oldPublisher.size() + 1) * sizeof(wchar_t)));
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"Custom", REG_DWORD, &custom, sizeof(custom));

    ASSERT_TRUE(writeUninstallEntry(product_, L"C:\\x\\unins000.exe", L"", L"2.0", L"", L""));
    const std::vector<Value> values = readValues(product_);
    const auto find = [&](const wchar_t* name) { return valueNamed(values, name); };
    EXPECT_EQ(find(L"DisplayName"), text(L"DisplayName", product_));
    EXPECT_EQ(find(L"Publisher"), text(L"Publisher", oldPublisher));
    EXPECT_EQ(find(L"Custom"), number(L"Custom", custom));
    EXPECT_EQ(find(L"DisplayVersion"), text(L"DisplayVersion", L"2.0"));
}

TEST_F(UninstallEntry, RemovalDeletesTheWholeTree)
{
    ASSERT_TRUE(writeUninstallEntry(product_, L"C:\\x\\unins000.exe", L"", L"", L"", L""));
    const DWORD one = 1;
    // RegSetKeyValueW creates the missing Details and Deeper subkeys, giving the entry a nested
    // tree to remove.
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, (uninstallKey + product_ + L"\\Details\\Deeper").c_str(), L"Flag",
                              REG_DWORD, &one, sizeof(one)),
              ERROR_SUCCESS);
    removeUninstallEntry(product_);
    EXPECT_FALSE(keyExists(uninstallKey + product_));
    // Only the product's key goes; the Uninstall key that held it remains.
    EXPECT_TRUE(keyExists(uninstallKey));
}

TEST_F(UninstallEntry, ProductNameThatIsNoSubKeyChangesNothing)
{
    // The test's product stands in for every other program's entry.
    ASSERT_TRUE(writeUninstallEntry(product_, L"C:\\x\\unins000.exe", L"", L"", L"", L""));
    // None of these names is a single ordinary subkey under Uninstall. Writing must fail, and
    // removal must leave the test's own entry in place.
    for (const wchar_t* name : {L"", L".", L"..", L"\\"}) {
        SCOPED_TRACE(toNarrow(name));
        EXPECT_FALSE(writeUninstallEntry(name, L"C:\\x\\unins000.exe", L"", L"", L"", L""));
        removeUninstallEntry(name);
        EXPECT_TRUE(keyExists(uninstallKey + product_));
    }
    RegistryKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, uninstallKey.c_str(), 0, KEY_READ, key.receive()), ERROR_SUCCESS);
    // No DisplayName on the Uninstall key itself shows that no write with these names landed
    // there.
    EXPECT_NE(RegQueryValueExW(key.get(), L"DisplayName", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
}

// Unquoted, a path with spaces is read word by word, "C:\Program" first: a
// Program.exe put there would run instead of the uninstaller. The helper
// notes its command line in <its path>.ran.
TEST_F(UninstallEntry, UninstallStringRunsTheUninstallerAndNotAProgramAtTheFirstSpace)
{
    const ScratchDir scratch;
    const fs::path planted = copyHelper(scratch / L"Program.exe");
    // Both copies lie under the scratch folder, so the command line has a space between
    // Program.exe's folder path and "Files".
    const fs::path uninstaller = copyHelper(scratch / L"Program Files" / L"V\u00e9xo" / L"unins000.exe");
    ASSERT_TRUE(writeUninstallEntry(product_, uninstallString(uninstaller.wstring()), L"", L"", L"", L""));

    const std::wstring readBack = textOf(valueNamed(readValues(product_), L"UninstallString"));
    // uninstallString is expected to wrap the path in quotes and add nothing else.
    EXPECT_EQ(readBack, L"\"" + uninstaller.wstring() + L"\"");
    EXPECT_EQ(runCommandLine(readBack), 0u);
    EXPECT_TRUE(pathExists(uninstaller.wstring() + L".ran"));
    // No Program.ran file shows the system did not cut the line at the first space.
    EXPECT_FALSE(pathExists(planted.wstring() + L".ran"));
}
