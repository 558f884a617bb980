// VQTSignData.dll: the signer certificate of a PDF signature's PKCS#7 contents, and a dialog
// with the signature's details.
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "outside/openssl_dll.h"
#include "outside/soft_key.h"
#include "resource.h"
#include "winsupport/win.h"

// After the system headers, whose wincrypt.h names clash with these.
#include <openssl/bio.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace {

HMODULE g_module = nullptr;

using Pkcs7 = std::unique_ptr<PKCS7, decltype(&PKCS7_free)>;

// The contents file holds the DER PKCS#7 structure, possibly followed by zero padding.
Pkcs7 ReadPkcs7(const char* path) {
  const std::string bytes = seal::outside::ReadBytes(seal::win::Wide(path));
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  return Pkcs7(d2i_PKCS7(nullptr, &data, static_cast<long>(bytes.size())), &PKCS7_free);
}

// The first signer's certificate (not owned), or the first certificate carried.
X509* SignerCertificate(PKCS7* p7) {
  if (!p7 || !PKCS7_type_is_signed(p7)) return nullptr;
  STACK_OF(X509)* signers = PKCS7_get0_signers(p7, nullptr, 0);
  X509* found = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
  sk_X509_free(signers);
  STACK_OF(X509)* carried = p7->d.sign->cert;
  if (!found && carried && sk_X509_num(carried) > 0) found = sk_X509_value(carried, 0);
  return found;
}

std::string NameText(const X509_NAME* name) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));  // UTF-8
}

std::string TimeText(const ASN1_TIME* time) {
  std::tm tm{};
  if (!ASN1_TIME_to_tm(time, &tm)) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

struct SignInfo {
  std::wstring signer, reason, time, location, validity, subject, issuer, period;
};

INT_PTR CALLBACK InfoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto& info = *reinterpret_cast<const SignInfo*>(lParam);
    SetDlgItemTextW(dialog, IDC_SIGNER, info.signer.c_str());
    SetDlgItemTextW(dialog, IDC_REASON, info.reason.c_str());
    SetDlgItemTextW(dialog, IDC_TIME, info.time.c_str());
    SetDlgItemTextW(dialog, IDC_LOCATION, info.location.c_str());
    SetDlgItemTextW(dialog, IDC_VALIDITY, info.validity.c_str());
    SetDlgItemTextW(dialog, IDC_SUBJECT, info.subject.c_str());
    SetDlgItemTextW(dialog, IDC_ISSUER, info.issuer.c_str());
    SetDlgItemTextW(dialog, IDC_PERIOD, info.period.c_str());
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return FALSE;
}

std::wstring Ansi(const char* text) { return text ? seal::win::Wide(text) : L""; }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  seal::outside::OpenSslDetach(reason, reserved);
  return TRUE;
}

// GetCert(contentsFile, certificateFile): paths in the ANSI code page. Writes the signer
// certificate of the PKCS#7 signature in contentsFile to certificateFile as DER. Result 1 when
// written, 0 otherwise (unreadable file, not a signed PKCS#7, no certificate carried).
extern "C" int __stdcall GetCert(const char* contentsFile, const char* certificateFile) {
  if (!contentsFile || !certificateFile) return 0;
  seal::outside::OpenSslInit();
  try {
    const Pkcs7 p7 = ReadPkcs7(contentsFile);
    X509* certificate = SignerCertificate(p7.get());
    if (!certificate) return 0;
    unsigned char* der = nullptr;
    const int size = i2d_X509(certificate, &der);
    if (size <= 0) return 0;
    const std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(size));
    OPENSSL_free(der);
    seal::outside::WriteBytes(seal::win::Wide(certificateFile), bytes);
    return 1;
  } catch (...) {
    return 0;
  }
}

// ShowSignInfo(contentsFile, signer, reason, time, location, valid): texts in the ANSI code
// page. Shows a modal dialog, titled "签名信息", with signer, reason, time, location, validity
// (valid non-zero: "签名有效", else "签名无效") and, from the signer certificate in
// contentsFile, its subject, issuer and validity period (empty when the file holds none).
// Result 0 when the dialog was shown, 1 otherwise.
extern "C" int __stdcall ShowSignInfo(const char* contentsFile, const char* signer,
                                      const char* reason, const char* time, const char* location,
                                      int valid) {
  seal::outside::OpenSslInit();
  try {
    SignInfo info{
        Ansi(signer), Ansi(reason), Ansi(time), Ansi(location), valid ? L"签名有效" : L"签名无效",
        {},           {},           {}};
    if (contentsFile) {
      try {
        const Pkcs7 p7 = ReadPkcs7(contentsFile);
        if (X509* certificate = SignerCertificate(p7.get())) {
          info.subject = seal::win::WideFromUtf8(NameText(X509_get_subject_name(certificate)));
          info.issuer = seal::win::WideFromUtf8(NameText(X509_get_issuer_name(certificate)));
          info.period = seal::win::WideFromUtf8(TimeText(X509_get0_notBefore(certificate)) + " - " +
                                                TimeText(X509_get0_notAfter(certificate)));
        }
      } catch (const std::exception&) {
      }
    }
    const INT_PTR shown =
        DialogBoxParamW(g_module, MAKEINTRESOURCEW(IDD_SIGN_INFO), GetActiveWindow(), InfoProc,
                        reinterpret_cast<LPARAM>(&info));
    return shown == -1 ? 1 : 0;
  } catch (...) {
    return 1;
  }
}
