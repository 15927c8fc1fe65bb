// Puts a certificate authority into the machine's root store, or takes it out
// again, for the HTTPS tests: as on a real Windows, only a server certificate
// that chains up to a CA in that store is trusted.
//   trust_root add CA.pem      the CA is in the store afterwards (exit 0)
//   trust_root remove CA.pem   it is not in the store afterwards (exit 0)
// Exit 1 with a line on stderr when the file or the store cannot be used.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct CertStoreTraits {
    using Handle = HCERTSTORE;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr; }
    static void close(Handle h) { CertCloseStore(h, 0); }
};

struct CertContextTraits {
    using Handle = PCCERT_CONTEXT;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr; }
    static void close(Handle h) { CertFreeCertificateContext(h); }
};

}  // namespace

#include "command_line.h"
#include "common/handles_win.h"

namespace {

using CertStore = UniqueHandle<CertStoreTraits>;
using CertContext = UniqueHandle<CertContextTraits>;

int failWith(const char* what)
{
    std::fprintf(stderr, "trust_root: %s (error %lu)\n", what, GetLastError());
    return 1;
}

// The DER bytes of the first certificate of a PEM file.
std::vector<BYTE> certificateBytes(const wchar_t* pemFile)
{
    std::ifstream in(pemFile, std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                             nullptr, &size, nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

}  // namespace

int main()
{
    const std::vector<std::wstring> args = wideArguments();
    if (args.size() != 2 || (args[0] != L"add" && args[0] != L"remove")) {
        std::fprintf(stderr, "usage: trust_root add|remove CA.pem\n");
        return 2;
    }
    const std::vector<BYTE> der = certificateBytes(args[1].c_str());
    if (der.empty()) return failWith("no PEM certificate in the file");
    const CertStore root(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT"));
    if (!root) return failWith("cannot open the machine's root store");

    if (args[0] == L"add") {
        if (!CertAddEncodedCertificateToStore(root.get(), X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                              CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            return failWith("cannot add the certificate");
        return 0;
    }
    const CertContext wanted(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
    if (!wanted) return failWith("not a certificate");
    PCCERT_CONTEXT found =
        CertFindCertificateInStore(root.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted.get(), nullptr);
    // Deleting frees the context it is given, found or not.
    if (found && !CertDeleteCertificateFromStore(found)) return failWith("cannot remove the certificate");
    return 0;
}
