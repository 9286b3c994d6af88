// Adds a test CA (a PEM file) to this user's Root certificate store, as an administrator adds
// a company's CA: the update test's HTTPS server is then trusted by WinHTTP through the store,
// the way the release build trusts the real server. With --remove first, takes it out again.
// Only the Wine prefix of the tests is changed.
//
//   kalvo-test-trust-ca.exe [--remove] CA.pem
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  const bool remove = argc == 3 && std::wstring(argv[1]) == L"--remove";
  if (argc != 2 && !remove) return 2;
  std::ifstream in(argv[argc - 1], std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (pem.empty() || !CryptStringToBinaryA(pem.data(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER,
                                           nullptr, &size, nullptr, nullptr))
    return 3;
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.data(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                       nullptr, nullptr);
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!store) return 4;
  PCCERT_CONTEXT cert = nullptr;
  BOOL done = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                               CERT_STORE_ADD_REPLACE_EXISTING, &cert);
  if (done && remove)
    done = CertDeleteCertificateFromStore(cert);  // frees the context
  else if (cert)
    CertFreeCertificateContext(cert);
  CertCloseStore(store, 0);
  return done ? 0 : 5;
}
