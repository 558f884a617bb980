// Document transfers on a real workbench: URLs over the loopback servers, uploads, zip, Base64,
// copies and the image-only PDF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/packet_codec.h"
#include "engine/pdf_file.h"
#include "imaging/bitmap.h"
#include "platform/file.h"
#include "transfer_fixture.h"
#include "workbench/configuration.h"
#include "workbench/http_client.h"
#include "workbench/zip_transfer.h"

namespace seal::test {
namespace {

namespace fs = std::filesystem;
using workbench::msInformation;

std::string Url(const char* scheme, int port, const std::string& path) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
}

// Converted with win::Ansi, so it compares byte for byte with the text that RecordingUi recorded.
std::string OpenFailed() {
  return win::Ansi(L"\r\n暂时无法从指定的网址打开 PDF 文件，请稍候再试或与管理员联系！");
}
std::string UploadFailed() {
  return win::Ansi(L"\r\n暂时无法通过指定的网址将文档保存到后台服务，请稍候再试或与管理员联系！");
}

constexpr WPARAM kOpenFile = 32793;

// ---- opening from a URL

struct OpenCase {
  const char* name;
  const char* scheme;  // as the caller writes it
  // This field alone chooses the port, so a scheme written in capitals still reaches the HTTPS
  // server.
  bool https;          // which server
  bool zip;
  const char* path;
  const char* expected;  // file in the server's www folder the document must equal
};

class OpenFromUrl : public TransferTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFromUrl, SavesTheDocumentInThePageFolderAndHandsItToTheReader) {
  const OpenCase& c = GetParam();
  form->ZipTransfer = c.zip;
  const int port = c.https ? Ports().https : Ports().http;
  ASSERT_EQ(form->OpenFromUrl(Url(c.scheme, port, c.path)), 0);
  EXPECT_TRUE(ui->messages.empty());
  ASSERT_EQ(reader.commands.size(), 1u);
  EXPECT_EQ(reader.commands[0], std::make_pair(kOpenFile, LPARAM(1)));
  // Prefix check: the saved document must lie inside the page folder.
  EXPECT_EQ(form->TempVariable.substr(0, form->PagePath.size()), form->PagePath);
  // ".vqt.pdf" is eight characters, so this compares the whole suffix.
  EXPECT_EQ(form->TempVariable.substr(form->TempVariable.size() - 8), ".vqt.pdf");
  EXPECT_EQ(ReadFile(form->TempVariable), ReadFile(ServerFolder(std::string("www/") + c.expected)));
  // Only the document stays; the archive went, and nothing of the archive's names came out.
  EXPECT_EQ(PageFolderFiles().size(), 1u);
  EXPECT_TRUE(StrayTempFiles().empty());
  // Checks that nothing was written two levels above the page folder under that name.
  EXPECT_FALSE(fs::exists(fs::path(form->PagePath).parent_path().parent_path() / "escape.pdf"));
}

// The name field becomes the case's suffix. Five redirections succeed here, while six fail in
// OpenFromUrlFails.
INSTANTIATE_TEST_SUITE_P(
    Transfer, OpenFromUrl,
    ::testing::Values(
        OpenCase{"Https", "https", true, false, "/files/serve.pdf", "serve.pdf"},
        OpenCase{"HttpsInCapitals", "HTTPS", true, false, "/files/serve.pdf", "serve.pdf"},
        OpenCase{"HttpsZip", "https", true, true, "/files/archive.zip", "serve.pdf"},
        OpenCase{"HttpsRedirected", "https", true, false, "/redirect/5/other.pdf", "other.pdf"},
        // No zip handling over plain HTTP: the bytes arrive as they were sent.
        OpenCase{"HttpZipFlagKeepsBytes", "http", false, true, "/files/archive.zip", "archive.zip"},
        OpenCase{"Http", "http", false, false, "/files/other.pdf", "other.pdf"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same archive yields serve.pdf's bytes under the default entry name (HttpsZip) and
// other.pdf's bytes under this setting.
TEST_F(TransferTest, OpensTheZipEntryNamedByTheSetting) {
  form->ZipTransfer = true;
  form->ZipEntryName = "other.pdf";
  ASSERT_EQ(form->OpenFromUrl(Url("https", Ports().https, "/files/archive.zip")), 0);
  EXPECT_EQ(ReadFile(form->TempVariable), ReadFile(ServerFolder("www/other.pdf")));
}

struct FailCase {
  const char* name;
  const char* scheme;
  // A member pointer, so the case table can name a server before Ports() has read the ports file
  // at run time.
  int LoopbackPorts::*port;
  const char* path;
  bool zip;
  bool message;  // HTTPS failures are shown; a failed plain download only gives 1
};

class OpenFromUrlFails : public TransferTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(OpenFromUrlFails, GivesOneAndLeavesNothingBehind) {
  const FailCase& c = GetParam();
  form->ZipTransfer = c.zip;
  // The bound becomes 1 MiB, or 1048576 bytes, so the 1048577-byte cases are exactly one byte over
  // it, whether or not a size was announced.
  form->Config.MaxTransferMB = 1;
  // A sentinel value that shows a failed open leaves TempVariable untouched.
  form->TempVariable = "before";
  const std::string url = Url(c.scheme, Ports().*c.port, c.path);
  EXPECT_EQ(form->OpenFromUrl(url), 1) << url;
  if (c.message) {
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0], std::make_pair(OpenFailed(), int(msInformation)));
  } else {
    EXPECT_TRUE(ui->messages.empty());
  }
  EXPECT_TRUE(reader.commands.empty());
  EXPECT_EQ(form->TempVariable, "before");
  EXPECT_TRUE(PageFolderFiles().empty());
  EXPECT_TRUE(StrayTempFiles().empty());
  // The document loaded in SetUp stays open, and it stays the cache file.
  EXPECT_TRUE(form->DocumentOpen);
  EXPECT_EQ(form->CacheFile, working);
}

// HttpsEmptyBody is the one HTTPS failure that shows no message.
INSTANTIATE_TEST_SUITE_P(
    Transfer, OpenFromUrlFails,
    ::testing::Values(
        FailCase{"UntrustedCertificate", "https", &LoopbackPorts::untrusted, "/files/serve.pdf",
                 false, true},
        FailCase{"HttpsNoAnswer", "https", &LoopbackPorts::closed, "/files/serve.pdf", false, true},
        FailCase{"HttpsTruncated", "https", &LoopbackPorts::https, "/truncated", false, true},
        FailCase{"HttpsOverBound", "https", &LoopbackPorts::https, "/sized/1048577", false, true},
        FailCase{"HttpsOverBoundUnannounced", "https", &LoopbackPorts::https, "/unsized/1048577",
                 false, true},
        FailCase{"HttpsNotFound", "https", &LoopbackPorts::https, "/files/missing.pdf", false,
                 true},
        FailCase{"HttpsTooManyRedirections", "https", &LoopbackPorts::https,
                 "/redirect/6/serve.pdf", false, true},
        FailCase{"HttpsNotAZip", "https", &LoopbackPorts::https, "/files/serve.pdf", true, true},
        FailCase{"HttpsZipWithoutTheEntry", "https", &LoopbackPorts::https, "/files/noentry.zip",
                 true, true},
        FailCase{"HttpsEmptyBody", "https", &LoopbackPorts::https, "/sized/0", false, false},
        FailCase{"HttpNoAnswer", "http", &LoopbackPorts::closed, "/files/serve.pdf", false, false},
        FailCase{"HttpTruncated", "http", &LoopbackPorts::http, "/truncated", false, false},
        FailCase{"HttpNotFound", "http", &LoopbackPorts::http, "/files/missing.pdf", false, false},
        FailCase{"HttpOverBound", "http", &LoopbackPorts::http, "/sized/1048577", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The bound applies to the inflated size, not only the downloaded size. 1 MiB+1 bytes of 'x'
// compress to under 64 KiB, which the ASSERT confirms. The archive is then served as
// /files/bomb.zip, with its entry under the default name serve.pdf.
TEST_F(TransferTest, ZipEntryOverTheBoundIsRefused) {
  form->ZipTransfer = true;
  form->Config.MaxTransferMB = 1;
  // A small archive that inflates past the bound.
  const std::string big = Folder("out") + "\\big.pdf";
  WriteFile(big, std::string((1 << 20) + 1, 'x'));
  const std::string archive = Folder("out") + "\\big.zip";
  workbench::WriteSingleEntryZip(archive, big, "serve.pdf");
  ASSERT_LT(fs::file_size(archive), 64u * 1024);
  WriteFile(ServerFolder("www/bomb.zip"), ReadFile(archive));
  EXPECT_EQ(form->OpenFromUrl(Url("https", Ports().https, "/files/bomb.zip")), 1);
  EXPECT_EQ(ui->messages.size(), 1u);
  EXPECT_TRUE(PageFolderFiles().empty());
}

// A file URL, a bare local path and FTP each return 1 without any message, reader command or page
// file.
TEST_F(TransferTest, OnlyPlainHttpReachesTheDownloadService) {
  const std::string local = "file:///" + working;
  for (const std::string& url : {local, working, std::string("ftp://127.0.0.1/x.pdf")}) {
    EXPECT_EQ(form->OpenFromUrl(url), 1) << url;
  }
  EXPECT_TRUE(ui->messages.empty());
  EXPECT_TRUE(reader.commands.empty());
  EXPECT_TRUE(PageFolderFiles().empty());
}

// ---- upload

struct UploadCase {
  const char* name;
  const char* scheme;
  int LoopbackPorts::*port;
  const char* path;  // ends with the name the server stores the body under
  bool zip;
  // 0 means success and 1 means failure.
  int result;
};

class Upload : public TransferTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(Upload, SendsTheWorkingFile) {
  const UploadCase& c = GetParam();
  form->ZipTransfer = c.zip;
  form->ZipEntryName = "sent.pdf";
  // The process id keeps names of separate runs apart, for example "/upload/http" becomes
  // "/upload/http-4242", stored as uploads/http-4242. Removing the stored file first keeps a stale
  // body from passing.
  const std::string path = std::string(c.path) + "-" + std::to_string(GetCurrentProcessId());
  const std::string stored = ServerFolder("uploads/" + fs::path(path).filename().string());
  std::remove(stored.c_str());
  EXPECT_EQ(form->UploadDocument(Url(c.scheme, Ports().*c.port, path)), c.result);
  // For /status/ paths the server stores the body even when it answers with a failure, so the
  // bytes sent are checked there too.
  if (c.result == 0 || std::string(c.path).find("/status/") == 0) {
    const std::string body = ReadFile(stored);
    if (c.zip) {
      // One deflated entry under the configured name.
      ASSERT_EQ(body.substr(0, 4), std::string("PK\x03\x04", 4));
      EXPECT_EQ(body[8], 8) << "compression method";
      const std::string archive = Folder("out") + "\\sent.zip";
      WriteFile(archive, body);
      const std::string entry = Folder("out") + "\\entry.pdf";
      // The extraction bound is 1 MiB, far above the 5016-byte working file.
      workbench::ExtractZipEntry(archive, "sent.pdf", entry, 1 << 20);
      EXPECT_EQ(ReadFile(entry), ReadFile(working));
    } else {
      EXPECT_EQ(body, ReadFile(working));
    }
  }
  if (c.result == 0) {
    EXPECT_TRUE(ui->messages.empty());
  }
  EXPECT_TRUE(PageFolderFiles().empty());
  EXPECT_TRUE(StrayTempFiles().empty());
}

// HttpsZip writes its scheme in capitals. Redirect counts of 5 and 6 mark the limit, as they do
// for opening.
INSTANTIATE_TEST_SUITE_P(
    Transfer, Upload,
    ::testing::Values(
        UploadCase{"Http", "http", &LoopbackPorts::http, "/upload/http", false, 0},
        UploadCase{"HttpZip", "http", &LoopbackPorts::http, "/upload/httpzip", true, 0},
        UploadCase{"HttpCreated", "http", &LoopbackPorts::http, "/status/201/created", false, 0},
        UploadCase{"HttpRedirected", "http", &LoopbackPorts::http, "/redirect/5/moved", false, 0},
        UploadCase{"Https", "https", &LoopbackPorts::https, "/upload/https", false, 0},
        UploadCase{"HttpsZip", "HTTPS", &LoopbackPorts::https, "/upload/httpszip", true, 0},
        // The server said no: not a success whatever the transport did.
        UploadCase{"HttpServerError", "http", &LoopbackPorts::http, "/status/500/refused", false,
                   1},
        UploadCase{"HttpTooManyRedirections", "http", &LoopbackPorts::http, "/redirect/6/lost",
                   false, 1},
        UploadCase{"HttpsServerError", "https", &LoopbackPorts::https, "/status/500/refused", false,
                   1},
        UploadCase{"HttpsEmptyAnswer", "https", &LoopbackPorts::https, "/empty/quiet", false, 1},
        UploadCase{"HttpsUntrusted", "https", &LoopbackPorts::untrusted, "/upload/never", false, 1},
        UploadCase{"NoAnswer", "http", &LoopbackPorts::closed, "/upload/nobody", false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The server saves the request head in a .head file. Each header is looked for as a whole line
// between two '\n' characters, and the request line must say HTTP/1.0.
TEST_F(TransferTest, PlainUploadSendsTheHeadersOfTheReader) {
  const std::string name = "headers-" + std::to_string(GetCurrentProcessId());
  ASSERT_EQ(form->UploadDocument(Url("http", Ports().http, "/upload/" + name)), 0);
  const std::string head = ReadFile(ServerFolder("uploads/" + name + ".head"));
  EXPECT_EQ(head.substr(0, head.find('\n')), "POST /upload/" + name + " HTTP/1.0");
  for (const char* header :
       {"Content-Type: application/octet-stream", "Accept-Language: en, zh, cn",
        "User-Agent: Mozilla/4.0 (compatible; ICS)",
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"})
    EXPECT_NE(head.find(std::string("\n") + header + "\n"), std::string::npos) << header;
  EXPECT_EQ(head.find("\nConnection:"), std::string::npos) << head;
}

// A server error shows the upload message once. A missing working file then adds a second message
// and also returns 1.
TEST_F(TransferTest, FailedUploadsShowTheirMessage) {
  EXPECT_EQ(form->UploadDocument(Url("http", Ports().http, "/status/500/shown")), 1);
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0], std::make_pair(UploadFailed(), int(msInformation)));
  // A working file that went missing is a failure of the same kind.
  fs::remove(working);
  EXPECT_EQ(form->UploadDocument(Url("http", Ports().http, "/upload/gone")), 1);
  EXPECT_EQ(ui->messages.size(), 2u);
}

// ---- Base64

TEST_F(TransferTest, Base64RoundTripGivesTheWorkingFileBack) {
  // Two full lines and a short one, and every byte value.
  std::string bytes;
  // 2300 bytes: 40 groups of 57 bytes, each encoding to one 76-character line, plus 20 bytes left
  // over. Because 31 is odd, i*31%256 covers every byte value.
  for (int i = 0; i < 57 * 40 + 20; ++i) bytes += char(i * 31 % 256);
  WriteFile(working, bytes);
  ASSERT_EQ(form->ReplyDocumentAsBase64(), 0);
  ASSERT_EQ(reader.replies.size(), 1u);
  const std::string& reply = reader.replies[0];
  const std::string head = "<r id=\"2\"><m>", tail = "</m></r>";
  ASSERT_EQ(reply.substr(0, head.size()), head);
  ASSERT_EQ(reply.substr(reply.size() - tail.size()), tail);
  const std::string text = reply.substr(head.size(), reply.size() - head.size() - tail.size());
  EXPECT_EQ(text, engine::EncodeStream(bytes));
  // The first line break comes after 76 characters and is CRLF.
  EXPECT_EQ(text.substr(76, 2), "\r\n");

  // The decoded text is opened again as a page-folder document and handed to the reader with
  // kOpenFile.
  form->OpenFromBase64(text);
  EXPECT_TRUE(ui->messages.empty());
  ASSERT_EQ(reader.commands.size(), 1u);
  EXPECT_EQ(reader.commands[0].first, kOpenFile);
  EXPECT_EQ(form->TempVariable.substr(0, form->PagePath.size()), form->PagePath);
  EXPECT_EQ(ReadFile(form->TempVariable), bytes);
}

TEST_F(TransferTest, Base64OfAMissingWorkingFileIsFalse) {
  fs::remove(working);
  // The reply still returns 0; the failure shows only in the reply text.
  EXPECT_EQ(form->ReplyDocumentAsBase64(), 0);
  EXPECT_EQ(reader.replies, std::vector<std::string>{"<r id=\"2\"><m>FALSE</m></r>"});
}

TEST_F(TransferTest, TextWithoutADocumentIsNotOpened) {
  // Text that decodes to no document gives one message and leaves no command or page file.
  form->OpenFromBase64("!!! *** ???\r\n");
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].first,
            win::Ansi(L"由于未知的原因，暂时无法打开 PDF 文件。请稍候再试！"));
  EXPECT_TRUE(reader.commands.empty());
  EXPECT_TRUE(PageFolderFiles().empty());
}

// ---- copy

TEST_F(TransferTest, CopyReplacesTheTarget) {
  const std::string target = Folder("out") + "\\copy.pdf";
  WriteFile(target, "older");
  EXPECT_EQ(form->CopyDocument(target), 0);
  EXPECT_EQ(ReadFile(target), ReadFile(working));
  EXPECT_EQ(form->CopyDocument(Folder("out") + "\\missing\\copy.pdf"), 1);
  fs::remove(working);
  EXPECT_EQ(form->CopyDocument(target), 1);
}

// ---- image-only PDF

// Page 1: 24 bits, white with a black block and a near-white block (which turns black too).
// Page 2: 8 bits with a palette, an odd width, its left half red.
bool WhiteOnPage(int page, int x, int y) {
  if (page == 1)
    return !(x >= 5 && x < 15 && y >= 3 && y < 9) && !(x >= 20 && x < 25 && y >= 10 && y < 15);
  return x >= 8;
}
// Width and height in pixels of pages 1 and 2.
constexpr int kSizes[2][2] = {{40, 30}, {17, 9}};

// Writes the BMPs under the file names the form itself reports for each page. Page 2 uses palette
// index 0 for white and index 1 for red.
void WritePages(const workbench::TfrmPDF& form, int count) {
  for (int page = 1; page <= count; ++page) {
    const int w = kSizes[page - 1][0], h = kSizes[page - 1][1];
    imaging::Bitmap bitmap(w, h, page == 1 ? 24 : 8);
    if (page == 2) bitmap.Palette() = {{255, 255, 255}, {200, 0, 0}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool white = WhiteOnPage(page, x, y);
        uint8_t* row = bitmap.Row(y);
        if (page == 2) {
          row[x] = white ? 0 : 1;
        } else {
          // Only the second block reaches x>=20, so its pixels get 254, which must still come out
          // black.
          const bool nearWhite = !white && x >= 20;
          const uint8_t v = white ? 255 : nearWhite ? 254 : 0;
          row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
      }
    WriteFile(form.GetPageFileName(page), imaging::WriteBmp(bitmap));
  }
}

// One bit per pixel, MSB first, each row padded to whole bytes, with a set bit meaning white. For
// page 2, width 17 gives a stride of 3, and each row is 0x00, 0xFF, 0x80.
std::string ExpectedRows(int page) {
  const int w = kSizes[page - 1][0], h = kSizes[page - 1][1];
  const int stride = (w + 7) / 8;
  std::string rows(size_t(stride) * h, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (WhiteOnPage(page, x, y)) rows[size_t(y) * stride + x / 8] |= char(0x80 >> (x % 8));
  return rows;
}

TEST_F(TransferTest, ImagePdfHasOneBlackAndWhitePagePerRenderedPage) {
  form->PageCount = 2;
  // The hook writes the page bitmaps when the form sends command 32861, so BuildImagePdf finds
  // them on disk.
  reader.onRenderPages = [&] { WritePages(*form, 2); };
  const std::string target = Folder("out") + "\\image.pdf";
  ASSERT_EQ(form->BuildImagePdf(target), 0);
  ASSERT_EQ(reader.commands.size(), 1u);
  EXPECT_EQ(reader.commands[0], std::make_pair(WPARAM(32861), LPARAM(1)));

  platform::File file = platform::File::Open(target, platform::OpenMode::ReadOnly);
  engine::TPDFFile pdf;
  pdf.Open(file);
  EXPECT_EQ(pdf.ReadBytes(0, 8), "%PDF-1.3");
  auto* kids =
      pdf.Root()->LookupAs<engine::TPDFDictionary>("Pages")->LookupAs<engine::TPDFArray>("Kids");
  ASSERT_EQ(kids->Count(), 2u);
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    auto* dict = engine::DerefDict(kids->At(size_t(page - 1)));
    auto* box = dict->LookupAs<engine::TPDFArray>("MediaBox");
    // Indices 2 and 3 of MediaBox are the upper-right x and y, which must match the pixel size.
    EXPECT_EQ(box->At(2)->ToString(), std::to_string(kSizes[page - 1][0]));
    EXPECT_EQ(box->At(3)->ToString(), std::to_string(kSizes[page - 1][1]));
    auto* image = dict->LookupAs<engine::TPDFDictionary>("Resources")
                      ->LookupAs<engine::TPDFDictionary>("XObject")
                      ->LookupAs<engine::TPDFStream>("Im1");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->DecodedData(), ExpectedRows(page));
  }
  // The pages stay for the reader; the PDF was moved out of the page folder.
  for (const std::string& name : PageFolderFiles()) EXPECT_NE(name.substr(name.size() - 4), ".pdf");

  // For the Linux side's judges.
  if (const char* out = std::getenv("SEAL_IMAGE_PDF_OUT")) WriteFile(out, ReadFile(target));
}

// Three pages are expected but only two are rendered, so the build fails. No target is created,
// and an existing target keeps its bytes.
TEST_F(TransferTest, ImagePdfWithAMissingPageLeavesTheTargetAlone) {
  form->PageCount = 3;
  reader.onRenderPages = [&] { WritePages(*form, 2); };
  const std::string target = Folder("out") + "\\image.pdf";
  EXPECT_EQ(form->BuildImagePdf(target), 1);
  EXPECT_FALSE(fs::exists(target));
  WriteFile(target, "older");
  EXPECT_EQ(form->BuildImagePdf(target), 1);
  EXPECT_EQ(ReadFile(target), "older");
  for (const std::string& name : PageFolderFiles()) EXPECT_NE(name.substr(name.size() - 4), ".pdf");
}

// ---- the bound's setting

TEST(TransferSetting, MaxTransferMBIsReadAndSane) {
  // Bytes are MB<<20, for example 5 gives 5242880. A missing key, 0 or a negative value all give
  // the 1024 MiB default, while 8192 is kept.
  TempDir dir;
  const std::string ini = dir.File("c.ini");
  struct {
    const char* line;
    uint64_t bytes;
  } cases[] = {{"", 1024ull << 20},
               {"MaxTransferMB=5\r\n", 5ull << 20},
               {"MaxTransferMB=0\r\n", 1024ull << 20},
               {"MaxTransferMB=-3\r\n", 1024ull << 20},
               {"MaxTransferMB=8192\r\n", 8192ull << 20}};
  for (const auto& c : cases) {
    WriteFile(ini, std::string("[common]\r\n") + c.line);
    EXPECT_EQ(workbench::ReadConfigurationIni(ini).MaxTransferBytes(), c.bytes) << c.line;
  }
}

}  // namespace
}  // namespace seal::test
