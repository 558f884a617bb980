// Document transfers of the command channel: copies, the image-only PDF, URLs, Base64 text.
#include <optional>

#include "engine/image_pdf.h"
#include "engine/packet_codec.h"
#include "imaging/bitmap.h"
#include "platform/file.h"
#include "workbench/frm_pdf.h"
#include "workbench/http_client.h"
#include "workbench/zip_transfer.h"

namespace seal::workbench {
namespace {

constexpr int kHostOpenFile = 32793;
constexpr int kHostRenderPages = 32861;

std::string OpenFromUrlFailedText() {
  return win::Ansi(L"\r\n暂时无法从指定的网址打开 PDF 文件，请稍候再试或与管理员联系！");
}
std::string UploadFailedText() {
  return win::Ansi(L"\r\n暂时无法通过指定的网址将文档保存到后台服务，请稍候再试或与管理员联系！");
}
std::string OpenFromTextFailedText() {
  return win::Ansi(L"由于未知的原因，暂时无法打开 PDF 文件。请稍候再试！");
}

void EnsureFolder(const std::string& path) {
  if (!CreateDirectoryW(win::Wide(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    win::ThrowLastError("CreateDirectory");
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win::Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A temporary file of the page folder, removed when the operation ends unless it is kept.
class TTempFile {
 public:
  explicit TTempFile(std::string path) : m_path(std::move(path)) {}
  ~TTempFile() {
    if (!m_kept) DeleteFileW(win::Wide(m_path).c_str());
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  const std::string& Path() const { return m_path; }
  const std::string& Keep() {
    m_kept = true;
    return m_path;
  }

 private:
  std::string m_path;
  bool m_kept = false;
};

TTransferLimits LimitsOf(const TWorkbenchConfig& config) {
  return {config.MaxTransferBytes(), config.MinimumTlsVersion()};
}

// The file as the packet codec writes it, appended to out block by block: the only copy of
// the document's text is the one being built.
void AppendBase64OfFile(const std::string& path, std::string& out) {
  constexpr size_t kBlock = 3 * 256 * 1024;  // whole packets, so the blocks' texts join
  const platform::File file = platform::File::Open(path, platform::OpenMode::ReadOnly);
  const uint64_t size = uint64_t(file.Size());
  const uint64_t chars = (size + 2) / 3 * 4;
  out.reserve(out.size() + size_t(chars + chars / 76 * 2) + 16);
  std::string block(kBlock, '\0');
  size_t column = 0;
  for (int64_t offset = 0;;) {
    const size_t got = file.ReadAt(offset, block.data(), kBlock);
    if (got == 0) break;
    engine::EncodeStreamPiece(std::string_view(block.data(), got), out, column);
    offset += int64_t(got);
    // A short read is the end of the file; one more would break the packets.
    if (got < kBlock) break;
  }
}

void WriteNewFile(const std::string& path, const std::string& bytes) {
  platform::File file = platform::File::Open(path, platform::OpenMode::CreateDenyWrite);
  file.WriteAt(0, bytes.data(), bytes.size());
  file.Close();
}

}  // namespace

int TfrmPDF::CopyDocument(const std::string& target) {
  return CopyFileW(win::Wide(CacheFile).c_str(), win::Wide(target).c_str(), FALSE) ? 0 : 1;
}

int TfrmPDF::BuildImagePdf(const std::string& target) {
  try {
    SendHostCommand(kHostRenderPages);
    EnsureFolder(PagePath);
    // Built beside the pages and moved into place only when complete: a failure leaves no
    // partial file at the target and whatever was there before untouched.
    TTempFile pdf(TempFileName("pdf"));
    {
      engine::TImagePdfWriter writer(pdf.Path());
      for (int32_t n = 1; n <= PageCount; ++n) {
        const imaging::Bitmap page = imaging::ReadBmp(platform::ReadWholeFile(GetPageFileName(n)));
        // White stays white, every other colour turns black.
        writer.AddPage(page.Width(), page.Height(), imaging::WhiteMask(page));
      }
      writer.Finish();
    }
    if (!MoveFileExW(win::Wide(pdf.Path()).c_str(), win::Wide(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
      return 1;
    pdf.Keep();
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}

int TfrmPDF::OpenFromUrl(const std::string& url) {
  try {
    const TTransferLimits limits = LimitsOf(Config);
    EnsureFolder(PagePath);
    TTempFile pdf(TempFileName("pdf"));
    if (IsHttpsUrl(url)) {
      if (ZipTransfer) {
        // The archive's own names never reach the disk: its entry goes into our file.
        TTempFile archive(TempFileName("zip"));
        if (HttpsGetToFile(url, archive.Path(), limits) == 0) return 1;
        ExtractZipEntry(archive.Path(), ZipEntryName, pdf.Path(), limits.MaxBodyBytes);
      } else if (HttpsGetToFile(url, pdf.Path(), limits) == 0) {
        return 1;
      }
    } else if (!DownloadUrlToFile(url, pdf.Path(), limits.MaxBodyBytes)) {
      return 1;
    }
    TempVariable = pdf.Keep();
    SendHostCommand(kHostOpenFile);
    return 0;
  } catch (const std::exception&) {
    Ui().ShowMessage(OpenFromUrlFailedText(), msInformation);
    return 1;
  }
}

int TfrmPDF::UploadDocument(const std::string& url) {
  try {
    const TTransferLimits limits = LimitsOf(Config);
    EnsureFolder(PagePath);
    TTempFile copy(TempFileName("pdf"));
    if (!CopyFileW(win::Wide(CacheFile).c_str(), win::Wide(copy.Path()).c_str(), FALSE))
      win::ThrowLastError("CopyFile");
    std::optional<TTempFile> archive;
    if (ZipTransfer) {
      archive.emplace(TempFileName("zip"));
      WriteSingleEntryZip(archive->Path(), copy.Path(), ZipEntryName);
    }
    const std::string& body = archive ? archive->Path() : copy.Path();
    if (IsHttpsUrl(url)) return HttpsPostFile(url, body, limits).empty() ? 1 : 0;
    // Only a 2xx answer means the server took the document.
    const int status = HttpPostFile(url, body, limits);
    if (status < 200 || status > 299) throw TransferError("HTTP status " + std::to_string(status));
    return 0;
  } catch (const std::exception&) {
    Ui().ShowMessage(UploadFailedText(), msInformation);
    return 1;
  }
}

int TfrmPDF::ReplyDocumentAsBase64() {
  if (!IsFile(CacheFile)) {
    SendReply(2, "FALSE");
    return 0;
  }
  // The reply of SendReply built around the text in place; Base64 needs no XML escapes.
  std::string reply = "<r id=\"2\"><m>";
  AppendBase64OfFile(CacheFile, reply);
  reply += "</m></r>";
  SendReplyXml(reply);
  return 0;
}

void TfrmPDF::OpenFromBase64(const std::string& text) {
  try {
    const std::string bytes = engine::DecodeText(text);
    // Text without a single whole packet holds no document for the reader to open.
    if (bytes.empty()) throw TransferError("No document in the text");
    EnsureFolder(PagePath);
    TTempFile pdf(TempFileName("pdf"));
    WriteNewFile(pdf.Path(), bytes);
    TempVariable = pdf.Keep();
    SendHostCommand(kHostOpenFile);
  } catch (const std::exception&) {
    Ui().ShowMessage(OpenFromTextFailedText(), msInformation);
  }
}

}  // namespace seal::workbench
