/*
 * Computes the anonymous machine identifier from the first physical disk's serial number, and the
 * User-Agent from the Windows build, processor architecture and user locale. CryptContextTraits
 * and CryptHashTraits let UniqueHandle release the CryptoAPI provider and hash. The hash is
 * declared after the context, so it is destroyed first. Each step falls back to a fixed value
 * instead of failing: an empty serial, a short text in place of the digest, "10" for the build,
 * "en" for the locale.
 */
#include "telemetry/identity_win.h"

#include "common/handles_win.h"
#include "common/strings_win.h"
#include "telemetry/platform_text.h"

#include <windows.h>
#include <wincrypt.h>
#include <winioctl.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

struct CryptContextTraits {
    using Handle = HCRYPTPROV;
    static Handle invalid() { return 0; }
    static bool isValid(Handle h) { return h != 0; }
    static void close(Handle h) { CryptReleaseContext(h, 0); }
};
using CryptContext = UniqueHandle<CryptContextTraits>;

struct CryptHashTraits {
    using Handle = HCRYPTHASH;
    static Handle invalid() { return 0; }
    static bool isValid(Handle h) { return h != 0; }
    static void close(Handle h) { CryptDestroyHash(h); }
};
using CryptHash = UniqueHandle<CryptHashTraits>;

}  // namespace

std::string readDiskSerial()
{
    // Access 0 opens the drive for queries only, without read or write rights.
    FileHandle drive(CreateFileW(L"\\\\.\\PhysicalDrive0", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    if (!drive) return {};

    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;

    STORAGE_DESCRIPTOR_HEADER header{};
    DWORD returned = 0;
    // The first call fetches only the header, whose Size tells how large the whole descriptor is;
    // the second call reads all of it.
    if (!DeviceIoControl(drive.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &header, sizeof(header),
                         &returned, nullptr)) {
        return {};
    }
    // A descriptor smaller than the fixed structure could not hold SerialNumberOffset inside the
    // buffer.
    if (header.Size < sizeof(STORAGE_DEVICE_DESCRIPTOR)) return {};

    std::vector<char> buffer(header.Size, 0);
    if (!DeviceIoControl(drive.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer.data(),
                         static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
        return {};
    }
    DWORD serialOffset = 0;
    // Copied with memcpy because the char buffer gives no alignment for a
    // STORAGE_DEVICE_DESCRIPTOR.
    std::memcpy(&serialOffset, buffer.data() + offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset),
                sizeof(serialOffset));
    // An offset of 0 means the device reports no serial.
    if (serialOffset == 0 || serialOffset >= buffer.size()) return {};
    // The serial is a zero-terminated text inside the buffer; a driver that
    // forgot the terminator must not make us read past the end.
    const char* start = buffer.data() + serialOffset;
    const size_t room = buffer.size() - serialOffset;
    return std::string(start, strnlen(start, room));
}

std::string md5Hex(const std::string& text)
{
    CryptContext context;
    // Each failing step returns its own fixed text in place of the digest, so an identifier still
    // forms.
    if (!CryptAcquireContextW(context.receive(), nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return "0x00";
    CryptHash hash;
    if (!CryptCreateHash(context.get(), CALG_MD5, 0, 0, hash.receive())) return "0x01";
    if (!CryptHashData(hash.get(), reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()), 0)) {
        return "0x02";
    }
    BYTE digest[16] = {};
    DWORD length = sizeof(digest);
    if (!CryptGetHashParam(hash.get(), HP_HASHVAL, digest, &length, 0)) return "0x03";
    // The 16 digest bytes become 32 upper-case hex digits.
    return upperHex(digest, sizeof(digest));
}

std::string makeMachineId()
{
    // With no serial, the prefix alone is hashed, so all such machines get the same identifier.
    return "anon-" + md5Hex(std::string(machineIdPrefix) + readDiskSerial());
}

std::wstring readWindowsBuild()
{
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ,
                      key.receive()) != ERROR_SUCCESS) {
        return windowsBuildText(std::nullopt);
    }
    wchar_t buffer[32] = {};
    // The size is counted in bytes: 64 for the 32 wide characters.
    DWORD size = sizeof(buffer);
    if (RegQueryValueExW(key.get(), L"CurrentBuild", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS) {
        return windowsBuildText(std::nullopt);
    }
    // A value that fills the buffer has no terminator inside it.
    return windowsBuildText(std::wstring(buffer, wcsnlen(buffer, 32)));
}

std::wstring describePlatform()
{
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
    // A return of 0 means failure, and the description then names "en".
    const std::wstring localeName = GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) == 0 ? L"en" : locale;
    return composePlatformDescription(readWindowsBuild(), architectureName(info.wProcessorArchitecture), localeName);
}

std::string makeUserAgent()
{
    return composeUserAgent(toNarrow(describePlatform()));
}
