/*
 * Sets up a real workbench for transfer tests, with the reader played by a window of the test.
 * Ports parses the loopback servers' ports file once and caches it. TrustTestAuthority adds the
 * servers' test authority to the local machine's ROOT store or removes it. ReaderWindow is a
 * message-only window whose object pointer sits in GWLP_USERDATA, so Proc can record the form's
 * commands and replies. TransferTest::SetUp points TMP and TEMP into the fixture's own folder,
 * wires a recording UI and the reader window into the form, and loads a generated working PDF.
 * main runs either one of those two authority commands or the tests.
 */
#include "transfer_fixture.h"

#include <wincrypt.h>

#include <cstdio>
#include <sstream>

namespace seal::test {
namespace fs = std::filesystem;

// The static's lambda runs only on the first call, and every later call returns the same object.
// Lines without '=' are skipped, unknown keys are ignored, and a key that never appears leaves its
// port at 0. For example "https=8443" sets p.https to 8443, while a non-numeric value makes
// std::stoi throw.
const LoopbackPorts& Ports() {
  static const LoopbackPorts ports = [] {
    LoopbackPorts p;
    std::istringstream lines(ReadFile(ServerFolder("ports")));
    for (std::string line; std::getline(lines, line);) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::stoi(line.substr(eq + 1));
      if (key == "http") p.http = value;
      if (key == "https") p.https = value;
      if (key == "untrusted") p.untrusted = value;
      if (key == "closed") p.closed = value;
    }
    return p;
  }();
  return ports;
}

std::string ServerFolder(const std::string& name) {
  return std::string(SEAL_TRANSFER_SERVER_DIR) + "/" + name;
}

namespace {

// Adapter that lets UniqueHandle close the store with flags 0 when the handle goes out of scope.
void CloseStore(HCERTSTORE store) { CertCloseStore(store, 0); }
using UniqueStore = win::UniqueHandle<win::detail::NullTraits<HCERTSTORE, &CloseStore>>;

// A null handle, meaning the store could not be opened, is left for the caller to check.
UniqueStore OpenMachineRoots() {
  return UniqueStore(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT"));
}

}  // namespace

// Trusting adds the certificate with CERT_STORE_ADD_REPLACE_EXISTING, so adding it again is not an
// error. Distrusting builds a context from the same DER bytes only to use it as the search key for
// CERT_FIND_EXISTING.
void TrustTestAuthority(bool trusted) {
  const std::string der = ReadFile(ServerFolder("ca.der"));
  const auto* bytes = reinterpret_cast<const BYTE*>(der.data());
  UniqueStore store = OpenMachineRoots();
  if (!store) win::ThrowLastError("CertOpenStore");
  if (trusted) {
    win::ThrowIfFalse(
        CertAddEncodedCertificateToStore(store.Get(), X509_ASN_ENCODING, bytes, DWORD(der.size()),
                                         CERT_STORE_ADD_REPLACE_EXISTING, nullptr),
        "CertAddEncodedCertificateToStore");
    return;
  }
  PCCERT_CONTEXT authority =
      CertCreateCertificateContext(X509_ASN_ENCODING, bytes, DWORD(der.size()));
  if (!authority) win::ThrowLastError("CertCreateCertificateContext");
  PCCERT_CONTEXT found = CertFindCertificateInStore(store.Get(), X509_ASN_ENCODING, 0,
                                                    CERT_FIND_EXISTING, authority, nullptr);
  CertFreeCertificateContext(authority);
  // A certificate that is not in the store is silently accepted, and the result of the delete is
  // not checked.
  if (found) CertDeleteCertificateFromStore(found);
}

// The class is registered once per process through the static. The window is message-only
// (HWND_MESSAGE) and zero-sized. The object pointer is stored only after CreateWindowExW returns,
// so messages sent during creation see a null self in Proc and go to DefWindowProcW. Copying is
// deleted, because the window holds this exact address.
ReaderWindow::ReaderWindow() {
  static const ATOM kClass = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &ReaderWindow::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TransferTestReader";
    return RegisterClassW(&wc);
  }();
  m_window.Reset(CreateWindowExW(0, MAKEINTATOM(kClass), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr));
  SetWindowLongPtrW(m_window.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ReaderWindow::~ReaderWindow() = default;

// Every WM_COMMAND is recorded in order before the render hook runs, so tests can check the
// command even when the hook is empty.
LRESULT CALLBACK ReaderWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<ReaderWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && message == WM_COMMAND) {
    self->commands.emplace_back(wParam, lParam);
    if (wParam == 32861 && self->onRenderPages) self->onRenderPages();
    return 0;
  }
  if (self && message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The payload is read as NUL-terminated text, and cbData is not consulted.
    self->replies.emplace_back(static_cast<const char*>(data->lpData));
    return 1;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void TransferTest::SetUp() {
  for (const char* name : {"temp", "windows", "host", "out"})
    fs::create_directory(dir.Path() / name);
  // Whatever the system makes in the temporary folder lands where the test can see it.
  SetEnvironmentVariableW(L"TMP", win::Wide(Folder("temp")).c_str());
  SetEnvironmentVariableW(L"TEMP", win::Wide(Folder("temp")).c_str());
  workbench::TWorkbenchFolders folders;
  // Only the temporary folder is given a trailing backslash.
  folders.TempFolder = Folder("temp") + "\\";
  folders.WindowsFolder = Folder("windows");
  folders.HostFolder = Folder("host");
  form = std::make_unique<workbench::TfrmPDF>(folders);
  auto recording = std::make_unique<RecordingUi>();
  // The raw pointer is taken before ownership moves into the form, and it stays valid as long as
  // form lives.
  ui = recording.get();
  form->SetUi(std::move(recording));
  // Both handles name the reader window, so whatever the form sends lands in reader.commands or
  // reader.replies.
  form->AppHandle = reader.Handle();
  form->ActiveFormHandle = reader.Handle();
  working = Folder("out") + "\\working.pdf";
  std::string bytes = "%PDF-1.4\n";
  // 5000 filler bytes i*7%256 (i=37 gives 3) between header and marker, so the file is
  // 9+5000+7=5016 bytes.
  for (int i = 0; i < 5000; ++i) bytes += char(i * 7 % 256);
  WriteFile(working, bytes + "\n%%EOF\n");
  form->LoadPDF(working);
  // Being an ASSERT inside SetUp, a failed load stops the test before its body runs.
  ASSERT_EQ(form->ErrorStatic, 0);
}

// The form is destroyed first, while TMP and TEMP still point at the fixture folder. Passing
// nullptr removes the variables from the process environment.
void TransferTest::TearDown() {
  form.reset();
  SetEnvironmentVariableW(L"TMP", nullptr);
  SetEnvironmentVariableW(L"TEMP", nullptr);
}

std::vector<std::string> TransferTest::PageFolderFiles() const {
  std::vector<std::string> names;
  // If the page folder was never created, the result is an empty list. Otherwise only direct
  // entries are listed, by file name.
  if (!fs::exists(form->PagePath)) return names;
  for (const auto& entry : fs::directory_iterator(form->PagePath))
    names.push_back(entry.path().filename().string());
  return names;
}

// The walk skips the parent of PagePath together with everything under it, and lists the full path
// of every other entry, directories included.
std::vector<std::string> TransferTest::StrayTempFiles() const {
  std::vector<std::string> names;
  const fs::path page = fs::path(form->PagePath).parent_path();
  for (auto it = fs::recursive_directory_iterator(Folder("temp"));
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == page) {
      it.disable_recursion_pending();
      continue;
    }
    names.push_back(it->path().string());
  }
  return names;
}

}  // namespace seal::test

// The fixture's two extra commands, or the tests.
int main(int argc, char** argv) {
  // Only a single argument that matches one of the two flags takes this path. It exits 0 on
  // success, or 1 with the exception text on stderr. Any other command line goes to Google Test.
  if (argc == 2 && (std::string(argv[1]) == "--trust-test-authority" ||
                    std::string(argv[1]) == "--distrust-test-authority")) {
    try {
      seal::test::TrustTestAuthority(std::string(argv[1]) == "--trust-test-authority");
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
