// Verification, removal and the seal list of the working file, through the engine. Each
// operation opens the file for itself and lets go of it before it shows any window: a command
// message arriving through a dialog's message loop must find the file free.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "engine/document.h"
#include "platform/file.h"
#include "platform/temp.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"
#include "workbench/outside_dlls.h"

namespace seal::workbench {
namespace {

constexpr char kPkcs7Detached[] = "adbe.pkcs7.detached";
constexpr char kRsaSha1[] = "adbe.x509.rsa_sha1";
constexpr int kStraddleSeal = 3;

std::string NoSealsText() { return win::Ansi(L"当前文档中不存在电子签章。"); }
std::string UnavailableText() { return win::Ansi(L"不可用"); }
std::string OrUnavailable(const std::string& text) {
  return text.empty() ? UnavailableText() : text;
}

// The working file held by one operation: shared reading for the queries, writers denied for
// a removal. Closed without saving unless the removal saves.
struct TWorkingFile {
  TWorkingFile(const std::string& path, bool forRemoval)
      : File(platform::File::Open(path, forRemoval ? platform::OpenMode::ReadWriteDenyWrite
                                                   : platform::OpenMode::ReadOnly)) {
    Document.Open(File, forRemoval ? engine::OpenMode::Full : engine::OpenMode::Quick);
  }
  ~TWorkingFile() {
    try {
      if (Document.IsOpen()) Document.Close(false);
    } catch (...) {
    }
  }
  TWorkingFile(const TWorkingFile&) = delete;
  TWorkingFile& operator=(const TWorkingFile&) = delete;

  bool HasNoSeals() const { return !Document.IsEncrypted() && !Document.IsSigned(); }

  platform::File File;  // first: the document reads from it until it is closed
  engine::TElPDFDocument Document;
};

std::string TimeText(const platform::DateTime& t) {
  if (t.IsZero()) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

void WriteNewFile(const std::string& path, const std::string& bytes) {
  platform::File file = platform::File::Open(path, platform::OpenMode::CreateDenyWrite);
  file.WriteAt(0, bytes.data(), bytes.size());
  file.Close();
}

void EnsureFolder(const std::string& path) {
  if (!CreateDirectoryW(win::Wide(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    win::ThrowLastError("CreateDirectory");
}

// What verification keeps of one signature once the file is closed again.
struct TVerified {
  std::string subFilter, contents, signer, reason, time, location;
  bool valid = false;
};

// The first signature named fieldName, by its index in the document's list; -1 when none is.
int FindSignature(const engine::TElPDFDocument& document, const std::string& fieldName) {
  const auto& signatures = document.LoadedSignatures();
  for (size_t i = 0; i < signatures.size(); ++i)
    if (signatures[i]->fieldName == fieldName) return int(i);
  return -1;
}

// The middleware decides from the signer's certificate, which the contents carry, whether the
// key holder may remove the signature. No certificate, no removal.
bool KeyHolderMayRemove(TfrmPDF& form, const std::string& contents) {
  EnsureFolder(form.PagePath);
  const platform::TempFileGuard contentsFile(form.TempFileName("dat"));
  const platform::TempFileGuard certificate(form.TempFileName("cer"));
  WriteNewFile(contentsFile.Path(), contents);
  if (!TOutsideDlls(form.Ui()).GetCert(contentsFile.Path(), certificate.Path()).value) return false;
  form.Middleware.SetProperty("PublicKeyFile", certificate.Path());
  form.Middleware.SetProperty("SealCertID", "vqt");
  form.Middleware.SetProperty("PDFFile", form.SourceFileName);
  form.Middleware.SetProperty("sealname", "vqt");
  form.Middleware.SetSealKind(1);
  return form.Middleware.Authorize();
}

}  // namespace

bool TfrmPDF::VerifySignature(const std::string& fieldName, bool viewCert) {
  try {
    std::vector<TVerified> found;
    {
      TWorkingFile working(CacheFile, false);
      if (working.HasNoSeals()) {
        Ui().ShowMessage(NoSealsText(), msInformation);
        return false;
      }
      for (const engine::TElPDFSignature* signature : working.Document.LoadedSignatures()) {
        if (signature->fieldName != fieldName) continue;
        found.push_back({signature->subFilter, signature->contents, signature->signerName,
                         signature->reason, TimeText(signature->signingTime), signature->location,
                         working.Document.Validate(*signature)});
      }
    }
    bool result = false;
    for (const TVerified& signature : found) {
      if (!viewCert) {
        result = signature.valid;
      } else if (signature.subFilter == kRsaSha1) {
        if (signature.valid)
          Ui().ShowMessage(win::Ansi(L"自应用本签名以来, 文档未被篡改。"), msInformation);
        else
          Ui().ShowMessage(win::Ansi(L"自应用本签名以来, 文档已经被篡改。"), msQuestion);
      } else if (signature.subFilter == kPkcs7Detached) {
        EnsureFolder(PagePath);
        const platform::TempFileGuard contents(TempFileName("dat"));
        WriteNewFile(contents.Path(), signature.contents);
        TOutsideDlls(Ui()).ShowSignInfo(
            contents.Path(), win::Ansi(win::WideFromUtf8(signature.signer)),
            OrUnavailable(signature.reason), OrUnavailable(signature.time),
            OrUnavailable(signature.location), signature.valid);
      }
    }
    return result;
  } catch (const std::exception& e) {
    Ui().ShowError(e.what());
    return false;
  }
}

void TfrmPDF::DeleteSign(const std::string& fieldName) {
  if (!DocumentOpen) return;
  try {
    if (!Middleware.Connect(Ui(), HostFolder)) return;
    // Which signature, read first: the file is not held while the key holder is asked.
    bool noSeals = false, found = false;
    std::string contents;
    int operationKind = 0;
    {
      TWorkingFile working(CacheFile, false);
      noSeals = working.HasNoSeals();
      const int index = FindSignature(working.Document, fieldName);
      if (index >= 0) {
        const engine::TElPDFSignature& signature =
            *working.Document.LoadedSignatures()[size_t(index)];
        found = true;
        contents = signature.contents;
        operationKind = signature.operationKind;
      }
    }
    if (noSeals) {
      Ui().ShowMessage(NoSealsText(), msInformation);
      return;
    }
    if (!found) return;
    if (operationKind == kStraddleSeal) {
      Ui().ShowMessage(win::Ansi(L"\r\n骑缝章暂不支持撤销功能！"), msInformation);
      return;
    }
    if (!KeyHolderMayRemove(*this, contents)) return;

    TWorkingFile working(CacheFile, true);
    // Only the signature the key holder was asked about, should the file have changed since.
    const int index = FindSignature(working.Document, fieldName);
    if (index < 0 || working.Document.LoadedSignatures()[size_t(index)]->contents != contents)
      return;
    // The engine appends the removal as one update and cuts the file back if that fails.
    working.Document.RemoveSignature(index);
    working.Document.Close(true);
    SealsAdded -= 1;
  } catch (const std::exception& e) {
    Ui().ShowError(e.what());
  }
}

void TfrmPDF::ShowSealList(int32_t pageNo) {
  if (ReadOnly || pageNo != -1) return;
  std::vector<TSealListEntry> entries;
  try {
    TWorkingFile working(CacheFile, false);
    if (working.HasNoSeals()) {
      Ui().ShowMessage(NoSealsText(), msInformation);
      return;
    }
    for (const engine::TElPDFSignature* signature : working.Document.LoadedSignatures()) {
      TSealListEntry entry;
      entry.fieldName = signature->fieldName;
      entry.signerName = signature->signerName;
      entry.timeText = TimeText(signature->signingTime);
      try {
        entry.valid = working.Document.Validate(*signature);
      } catch (const std::exception&) {
        entry.valid = false;  // a signature that cannot be checked is listed as not valid
      }
      entry.form = signature->subFilter == kPkcs7Detached ? 1 : 0;
      entry.contents = signature->contents;
      entries.push_back(std::move(entry));
    }
  } catch (const std::exception& e) {
    Ui().ShowError(e.what());
    return;
  }
  if (entries.empty()) return;
  Ui().ShowSealList(entries, [this](const TSealListEntry& entry) {
    try {
      if (entry.form == 1) {
        // In the page folder rather than the process's current folder, which is the reader's.
        EnsureFolder(PagePath);
        const platform::TempFileGuard contents(PagePath + "Signed.dat");
        WriteNewFile(contents.Path(), entry.contents);
        TOutsideDlls(Ui()).ShowSignInfo(contents.Path(), entry.signerName, UnavailableText(),
                                        entry.timeText, UnavailableText(), entry.valid);
      } else if (entry.valid) {
        Ui().ShowMessage(win::Ansi(L"自应用本签名以来, 文档未被篡改。"), msInformation);
      } else {
        Ui().ShowMessage(win::Ansi(L"自应用本签名以来, 文档已经被篡改。"), msQuestion);
      }
    } catch (const std::exception& e) {
      Ui().ShowError(e.what());
    }
  });
}

int TfrmPDF::SignatureCount() const {
  try {
    const TWorkingFile working(CacheFile, false);
    if (working.Document.IsEncrypted()) return 0;
    return int(working.Document.LoadedSignatures().size());
  } catch (...) {
    return 0;
  }
}

}  // namespace seal::workbench
