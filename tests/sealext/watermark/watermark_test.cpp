// Watermarks and barcodes written by the workbench: one stamp per page, last page first, in one
// save that stores the picture once; refusals and bad input leave the working file as it was.
// With SEAL_WATERMARK_OUT set, the written documents are left there for the Linux side to judge.
#include "workbench/watermark.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "bmp_fixture.h"
#include "imaging/bitmap.h"
#include "pdf_fixture.h"
#include "signing_fixture.h"
#include "test_util.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"

namespace seal::workbench {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// Stands in for the workbench's dialogs. Every message is recorded and answered kResultYes, errors
// and boxes are recorded, the watermark dialog returns answerWatermark only if accept agrees to
// its type, and the barcode dialog always accepts a custom text.
class RecordingUi : public TWorkbenchUi {
 public:
  int ShowMessage(const std::string& text, int) override {
    messages.push_back(text);
    return kResultYes;
  }
  void ShowError(const std::string& failure) override { errors.push_back(failure); }
  void ShowBox(const std::string& title, const std::string& text) override {
    boxes.push_back(title + "|" + text);
  }
  bool ChooseWatermark(TWatermarkChoice& choice, const std::function<bool(int)>& accept) override {
    // A refused type leaves choice untouched and reports that nothing was chosen.
    if (!accept(answerWatermark.Type)) return false;
    choice = answerWatermark;
    return true;
  }
  bool ChooseBarcode(TBarcodeChoice& choice,
                     const std::function<std::string(const TBarcodeChoice&)>& text) override {
    // Keeps what the workbench offered before it is overwritten, so a test can inspect the
    // generated document number.
    offeredBarcode = choice;
    choice.Custom = true;
    choice.CustomText = barcodeText;
    choice.Qr = barcodeQr;
    // The preview is built from the final choice; with Custom set it comes out as barcodeText
    // alone, as the BarcodeText cases show.
    preview = text(choice);
    return true;
  }
  std::vector<std::string> messages, errors, boxes;
  TWatermarkChoice answerWatermark;
  TBarcodeChoice offeredBarcode;
  std::string barcodeText, preview;
  bool barcodeQr = true;
};

// Pages of 595 x 842 points.
std::string Document(int pages) {
  // Object 1 is the catalog and object 2 the page tree, so pages are objects 3 to pages + 2.
  // Document(3) gives kids "3 0 R 4 0 R 5 0 R", which is why its last page is 5 0 R.
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(i + 3) + " 0 R ";
  std::vector<std::string> objects = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>"};
  for (int i = 0; i < pages; ++i)
    objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>");
  return test::PdfFromObjects(objects);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one byte past each match start, so overlapping occurrences are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Rect arrays in file order, blanks normalised.
std::vector<std::string> Rects(const std::string& pdf) {
  std::vector<std::string> rects;
  // The lazy capture leaves the blanks around the numbers outside the group, and runs of
  // whitespace are then collapsed. For example, "/Rect [ 10  732 160 832 ]" becomes "10 732 160
  // 832".
  const std::regex rect(R"(/Rect\s*\[\s*([^\]]*?)\s*\])");
  for (std::sregex_iterator it(pdf.begin(), pdf.end(), rect), end; it != end; ++it)
    rects.push_back(std::regex_replace(std::string((*it)[1]), std::regex(R"(\s+)"), " "));
  return rects;
}

// An archive of the given entries, stored in order.
void WriteArchive(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // These ASSERTs only return from this helper; the calling test carries on.
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, bytes] : entries) {
    // With freep 0, libzip reads the caller's bytes when zip_close runs, which happens while
    // entries is still alive.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, 0), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// A folder of the build, as Wine shows it.
std::string BuildFolder(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  // rfind with position 0 tests for a leading backslash. For example, "/build/x" becomes
  // "\build\x" and then "Z:\build\x".
  return path.rfind('\\', 0) == 0 ? "Z:" + path : path;
}

// A picture 100 points high at 72 dpi: 150 x 100 pixels.
std::string Picture150x100() {
  return test::MakeBmp24(150, 100, 72, [](int x, int y) {
    // x stays below 150 and y * 2 below 200, so neither value wraps in uint8_t.
    return test::Color{uint8_t(x), uint8_t(y * 2), 200};
  });
}

class Watermarks : public ::testing::Test {
 public:
  void SetUp() override {
    // Only the temp folder is given a trailing backslash.
    for (const char* name : {"temp", "windows", "host"}) fs::create_directory(dir.Path() / name);
    folders.TempFolder = Folder("temp") + "\\";
    folders.WindowsFolder = Folder("windows");
    folders.HostFolder = Folder("host");
    // The form owns the recording UI; ui stays a plain pointer into it, usable until TearDown
    // resets the form.
    form = std::make_unique<TfrmPDF>(folders);
    auto recording = std::make_unique<RecordingUi>();
    ui = recording.get();
    form->SetUi(std::move(recording));
  }
  // Destroys the form, and the UI it owns, while the temporary folder still exists.
  void TearDown() override { form.reset(); }
  std::string Folder(const std::string& name) const {
    return fs::path(dir.File(name)).make_preferred().string();
  }
  void Load(const std::string& pdf) {
    path = Folder("doc.pdf");
    WriteFile(path, pdf);
    form->LoadPDF(path);
    ASSERT_EQ(form->ErrorStatic, 0);
  }
  // Both archives in the host folder, each holding the picture split over two entries.
  void Archives(const std::string& picture = Picture150x100()) {
    // Each archive splits the picture into two entries, so a stamp only comes out right if the
    // entries are joined in order.
    const size_t half = picture.size() / 2;
    for (const int type : {wtDigital, wtOptical})
      WriteArchive(form->WatermarkArchive(type),
                   {{"a", picture.substr(0, half)}, {"b", picture.substr(half)}});
  }
  void Keep(const std::string& name) {
    // Written only when the variable is set; an earlier copy under the same name is overwritten.
    if (const char* out = std::getenv("SEAL_WATERMARK_OUT"))
      fs::copy_file(path, fs::path(out) / name, fs::copy_options::overwrite_existing);
  }
  // What the last save appended.
  std::string Update(const std::string& before) { return ReadFile(path).substr(before.size()); }

  test::TempDir dir;
  TWorkbenchFolders folders;
  std::unique_ptr<TfrmPDF> form;
  RecordingUi* ui = nullptr;
  std::string path;
};

// The number alone ends in ";", owner adds "User;", date without time leaves a trailing space,
// nothing ticked gives "", and Custom overrides every other part.
TEST(BarcodeText, JoinsTheTickedPartsOrTakesTheCustomTextAlone) {
  struct Case {
    bool number, owner, date, time, custom;
    const char* expected;
  } cases[] = {
      {true, false, false, false, false, "K3x9QpZ0aB;"},
      {true, true, false, false, false, "K3x9QpZ0aB;User;"},
      {false, true, true, true, false, "User;2026-12-15 21:30:05"},
      {false, false, true, false, false, "2026-12-15 "},
      {false, false, false, false, false, ""},
      {true, true, true, true, true, "own text"},
  };
  for (const Case& c : cases) {
    TBarcodeChoice choice;
    choice.DocumentNumber = c.number;
    choice.DocumentNumberText = "K3x9QpZ0aB";
    choice.Owner = c.owner;
    choice.Date = c.date;
    choice.Time = c.time;
    choice.Custom = c.custom;
    choice.CustomText = "own text";
    EXPECT_EQ(BarcodeText(choice, "2026-12-15", "21:30:05"), c.expected);
  }
}

TEST_F(Watermarks, ArchiveEntriesAreJoinedAndBadArchivesGiveNothing) {
  const std::string archive = Folder("host") + "\\w.zip";
  WriteArchive(archive, {{"one", "BM12"}, {"two", "345"}});
  EXPECT_EQ(ExtractWatermarkArchive(archive), "BM12345");
  // The bound of 6 is below the 7 joined bytes, so nothing is returned.
  EXPECT_EQ(ExtractWatermarkArchive(archive, 6), "");  // more than the bound
  EXPECT_EQ(ExtractWatermarkArchive(Folder("host") + "\\missing.zip"), "");
  const std::string good = ReadFile(archive);
  WriteFile(archive, good.substr(0, good.size() / 2));  // truncated
  EXPECT_EQ(ExtractWatermarkArchive(archive), "");
  WriteFile(archive, "not an archive at all");
  EXPECT_EQ(ExtractWatermarkArchive(archive), "");
}

TEST_F(Watermarks, AutomaticWatermarkOnEveryPageStoresThePictureOnce) {
  Load(Document(3));
  Archives();
  // Automatic placement measures from the page's top-left: top = 842 - 10 = 832, bottom = 832 -
  // 100 = 732, right = 10 + 150 = 160.
  form->Config.AutoWaterX = 10;
  form->Config.AutoWaterY = 10;
  form->WatermarkChoice = {1, wtDigital};
  const std::string before = ReadFile(path);
  ASSERT_TRUE(form->SignWatermark());
  EXPECT_TRUE(ui->messages.empty() && ui->errors.empty());
  const std::string update = Update(before);
  // A single %%EOF in the appended part means all three stamps went into one save.
  EXPECT_EQ(Count(update, "%%EOF"), 1);
  EXPECT_EQ(Count(update, "/VQTType 40"), 3);
  EXPECT_EQ(Count(update, "/Subtype /Stamp"), 3);
  EXPECT_EQ(Count(update, "/Subtype /Image"), 2);  // the picture and its mask, once
  EXPECT_EQ(Count(update, "/Subtype /Form"), 4);   // and one appearance for every page
  // 842 - 10 - 100 = 732, on every page; 150 pixels at 72 dpi are 150 points.
  EXPECT_EQ(Rects(update), std::vector<std::string>(3, "10 732 160 832"));
  EXPECT_EQ(form->SealX, 10);
  EXPECT_EQ(form->SealY, 10);
  // The last page's stamp comes first.
  EXPECT_LT(update.find("/P 5 0 R"), update.find("/P 3 0 R"));
  Keep("watermark-automatic.pdf");
}

TEST_F(Watermarks, ManualWatermarkGoesBelowTheTopLeftCornerTheUserChose) {
  Load(Document(2));
  Archives();
  form->WatermarkChoice = {0, wtDigital};
  form->SealX = 200;
  form->SealY = 500;
  const std::string before = ReadFile(path);
  ASSERT_TRUE(form->SignWatermark());
  // SealX and SealY give the top-left corner in PDF points: bottom = 500 - 100 = 400, right = 200
  // + 150 = 350.
  EXPECT_EQ(Rects(Update(before)), std::vector<std::string>(2, "200 400 350 500"));
  EXPECT_EQ(form->SealWidth, 150);
  EXPECT_EQ(form->SealHeight, 100);
}

TEST_F(Watermarks, OpticalWatermarkOnlyOnceDigitalAsOftenAsAsked) {
  Load(Document(2));
  Archives();
  form->WatermarkChoice = {1, wtOptical};
  ASSERT_TRUE(form->SignWatermark());
  Keep("watermark-optical.pdf");
  const std::string once = ReadFile(path);
  EXPECT_EQ(Count(once, "/VQTType 41"), 2);
  // A second optical watermark is refused with a message and leaves the file untouched.
  EXPECT_FALSE(form->SignWatermark());
  EXPECT_EQ(ui->messages, std::vector<std::string>{win::Ansi(L"当前文档已经存在水印。")});
  EXPECT_EQ(ReadFile(path), once);  // byte for byte

  form->WatermarkChoice = {1, wtDigital};
  // Digital watermarks may repeat: 2 pages times 2 saves gives 4 stamps.
  ASSERT_TRUE(form->SignWatermark());
  ASSERT_TRUE(form->SignWatermark());
  EXPECT_EQ(Count(ReadFile(path), "/VQTType 40"), 4);
}

TEST_F(Watermarks, BadArchivesAreRefusedAndTheFileStaysAsItWas) {
  Load(Document(1));
  const std::string before = ReadFile(path);
  form->WatermarkChoice = {0, wtDigital};
  // The four refused attempts below produce three messages and one error between them, and the
  // file stays byte for byte as it was.
  EXPECT_FALSE(form->SignWatermark());  // no archive at all
  WriteArchive(form->WatermarkArchive(wtDigital), {{"readme.txt", "no picture in here"}});
  EXPECT_FALSE(form->SignWatermark());
  WriteFile(form->WatermarkArchive(wtDigital), "PK\x03\x04 damaged");
  EXPECT_FALSE(form->SignWatermark());
  form->WatermarkChoice = {1, wtDigital};
  WriteArchive(form->WatermarkArchive(wtDigital), {{"empty", ""}});
  EXPECT_FALSE(form->WriteWatermark(true));

  const std::string lost = win::Ansi(L"由于无法正确获取水印文件，水印添加失败。");
  EXPECT_EQ(ui->messages, (std::vector<std::string>{
                              lost, lost, win::Ansi(L"由于无法正确获取水印文件，水印添加失败！")}));
  EXPECT_EQ(ui->errors, std::vector<std::string>{"Unsupported image type"});
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(Watermarks, SampleArchivesGiveOneStampPerPageOfEitherType) {
  Load(Document(2));
  // The sample folder comes from the build and is turned into the path Wine shows.
  const std::string samples = BuildFolder(SEAL_SAMPLE_WATERMARKS);
  for (const int type : {wtDigital, wtOptical})
    ASSERT_TRUE(CopyFileW(win::Wide(samples + "\\" + WatermarkArchiveName(type)).c_str(),
                          win::Wide(form->WatermarkArchive(type)).c_str(), FALSE));
  form->WatermarkChoice = {1, wtDigital};
  ASSERT_TRUE(form->SignWatermark());
  form->WatermarkChoice = {1, wtOptical};
  ASSERT_TRUE(form->SignWatermark());
  EXPECT_TRUE(ui->messages.empty() && ui->errors.empty());
  const std::string pdf = ReadFile(path);
  EXPECT_EQ(Count(pdf, "/VQTType 40"), 2);
  EXPECT_EQ(Count(pdf, "/VQTType 41"), 2);
}

TEST_F(Watermarks, LoadingWithAutoAddWaterStampsTheDocument) {
  path = Folder("doc.pdf");
  WriteFile(path, Document(2));
  Archives();
  // No offsets are set here, yet the rects match the automatic 10, 10 placement used earlier.
  form->Config.AutoAddWater = true;
  form->LoadPDF(path);
  EXPECT_EQ(form->ErrorStatic, 0);
  EXPECT_EQ(Rects(ReadFile(path)), std::vector<std::string>(2, "10 732 160 832"));
}

TEST_F(Watermarks, PreparationChecksTheArchiveAndPlacesByHandOrAtOnce) {
  Load(Document(1));
  ui->answerWatermark = {0, wtOptical};
  // An optical choice with no optical archive returns -1 and explains why.
  EXPECT_EQ(form->PrepareWatermark(), -1);
  EXPECT_EQ(ui->messages, std::vector<std::string>{win::Ansi(
                              L"\r\n由于系统缺少光学水印文件，所以暂时无法添加光学水印！")});

  Archives();
  // With the archives present, a manual choice returns 0 and leaves a preview picture in
  // SealImage, recorded as 96 dpi.
  ASSERT_EQ(form->PrepareWatermark(), 0);
  EXPECT_EQ(form->WatermarkChoice.Type, wtOptical);
  const imaging::Bitmap preview = imaging::ReadBmp(ReadFile(form->SealImage));
  EXPECT_GT(preview.Width(), 0);
  EXPECT_EQ(form->SealImageDpiX, 96);

  ui->answerWatermark = {1, wtDigital};
  int started = 0;
  // An automatic choice returns -1 but hands opPendingFinish to the dispatcher under a progress
  // label.
  form->Progress.SetDispatcher([&](int operation) { started = operation; });
  EXPECT_EQ(form->PrepareWatermark(), -1);
  EXPECT_EQ(started, opPendingFinish);
  EXPECT_EQ(form->Progress.Label(), win::Ansi(L"正在加盖防伪水印，请稍等..."));
}

TEST_F(Watermarks, AddWatermarkUsesThePreparedPictureAndPlace) {
  Load(Document(2));
  WriteFile(form->SealImage, Picture150x100());
  form->SealX = 50;
  form->SealY = 300;
  form->SealWidth = 75;
  form->SealHeight = 50;
  form->WatermarkChoice = {0, wtOptical};
  form->AddWatermark();
  // Taken straight from the prepared values: bottom = 300 - 50 = 250, right = 50 + 75 = 125.
  EXPECT_EQ(Rects(ReadFile(path)), std::vector<std::string>(2, "50 250 125 300"));
  EXPECT_EQ(Count(ReadFile(path), "/VQTType 41"), 2);
}

// Same fixture as Watermarks, grouped under its own name.
class Barcodes : public Watermarks {};

TEST_F(Barcodes, QrCodeIsStampedAtAQuarterOfItsPictureOnEveryPage) {
  Load(Document(3));
  ui->barcodeText = "Doc-7;Owner;2026-12-15";
  EXPECT_EQ(form->PrepareBarcode(), 0);
  EXPECT_EQ(ui->preview, "Doc-7;Owner;2026-12-15");
  EXPECT_EQ(ui->offeredBarcode.DocumentNumberText.size(), 10u);  // a new random number
  EXPECT_TRUE(form->QrChosen);
  EXPECT_EQ(form->SealPageNo, 0);
  EXPECT_EQ(form->SealImageDpiX, 384);
  EXPECT_EQ(form->SealImageDpiY, 385);
  const imaging::Bitmap picture = imaging::ReadBmp(ReadFile(form->SealImage));
  EXPECT_EQ(picture.BitsPerPixel(), 1);
  EXPECT_EQ(picture.DpiX(), 96);

  form->SealX = 400;
  form->SealY = 800;
  const std::string before = ReadFile(path);
  ASSERT_TRUE(form->SignBarcode());
  const std::string update = Update(before);
  // The picture's pixels are taken at 96 dpi and converted to points, then a quarter is used. For
  // example, 400 pixels gives 300 points and a side of 75.
  const int side = int(std::lround(picture.Width() * 72.0 / 96 / 4));
  const std::string rect =
      "400 " + std::to_string(800 - side) + " " + std::to_string(400 + side) + " 800";
  EXPECT_EQ(Rects(update), std::vector<std::string>(3, rect));
  EXPECT_EQ(Count(update, "/VQTType 8"), 3);
  // The 1-bit picture is opaque, so no mask image is written.
  EXPECT_EQ(Count(update, "/Subtype /Image"), 1);  // opaque: no mask
  EXPECT_EQ(Count(update, "/BitsPerComponent 1"), 1);
  Keep("qr.pdf");
}

TEST_F(Barcodes, Command34StampsAPdf417AtFullSize) {
  Load(Document(2));
  LRESULT result = -5;
  // The parameter reads text;x;y;page; page 1 stamps at once. Full size means 72/96 = 0.75 points
  // per pixel.
  form->BarcodeCommand(34, "PDF417 text;100;700;1", result);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(form->QrChosen);
  const imaging::Bitmap picture = imaging::ReadBmp(ReadFile(form->SealImage));
  const int w = int(std::lround(picture.Width() * 0.75)),
            h = int(std::lround(picture.Height() * 0.75));
  EXPECT_EQ(Rects(ReadFile(path)),
            std::vector<std::string>(
                2, "100 " + std::to_string(700 - h) + " " + std::to_string(100 + w) + " 700"));
  Keep("pdf417.pdf");
}

TEST_F(Barcodes, Command57WithAPageStampsAtOnceElseAsksTheReaderToPlace) {
  Load(Document(2));
  LRESULT result = -5;
  form->BarcodeCommand(57, "Command fifty-seven;300;600;2", result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Count(ReadFile(path), "/VQTType 8"), 2);
  Keep("qr-command.pdf");

  const std::string before = ReadFile(path);
  // A page of 0 or less defers placement to a command timer tagged 57 instead of stamping. Busy is
  // cleared before each round so its new value can be checked.
  for (const char* parameter : {"placed later;300;600;0", ";300;600;-2"}) {
    form->Busy = false;
    result = -5;
    form->BarcodeCommand(57, parameter, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(form->CommandTimerTag, 57);
    // Busy is expected to be set only when the text is not empty.
    EXPECT_EQ(form->Busy, std::string(parameter)[0] != ';') << parameter;
    form->CommandTimerTag = 0;
  }
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(Barcodes, RefusalsAndFailuresLeaveTheFileAsItWas) {
  Load(Document(1));
  const std::string before = ReadFile(path);
  LRESULT result = 0;
  // Once a seal has been added, both barcode commands are refused with result 1.
  form->SealsAdded = 1;
  form->BarcodeCommand(34, "text;1;2;1", result);
  EXPECT_EQ(result, 1);
  form->BarcodeCommand(57, "text;1;2;1", result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ui->messages,
            std::vector<std::string>(2, win::Ansi(L"本文档存在电子印章\r无法继续添加二维条码。")));
  form->SealsAdded = 0;

  // Too long for five columns of PDF417, and for any QR code.
  result = 0;
  form->BarcodeCommand(34, std::string(2000, 'x') + ";1;2;1", result);
  EXPECT_EQ(result, 1);
  result = 0;
  form->BarcodeCommand(57, std::string(8000, '7') + ";1;2;1", result);
  EXPECT_EQ(result, 1);
  result = 0;
  form->BarcodeCommand(57, std::string(8000, '7') + ";1;2;0", result);
  // Text too long for any code, with page 0, still gives 0 but leaves no timer.
  EXPECT_EQ(result, 0);  // nothing to place: no timer either
  EXPECT_EQ(form->CommandTimerTag, 0);

  // After Close, commands fail with 1, and the file still matches its bytes from before.
  form->Close();
  result = 0;
  form->BarcodeCommand(57, "text;1;2;1", result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(Barcodes, MissingDllIsReportedAndNothingIsWritten) {
  Load(Document(1));
  const std::string before = ReadFile(path);
  // Only the system folder is searched while the commands run; the build's folder, which holds
  // the barcode DLLs, comes back afterwards for the tests that follow.
  ASSERT_TRUE(SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32));
  LRESULT result = 0;
  form->BarcodeCommand(34, "text;1;2;1", result);
  EXPECT_EQ(result, 1);
  form->BarcodeCommand(57, "text;1;2;1", result);
  EXPECT_EQ(result, 1);
  // Restores the default search and the barcode DLL folder for later tests.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  AddDllDirectory(win::Wide(BuildFolder(SEAL_BARCODE_DLL_DIR)).c_str());
  EXPECT_EQ(ui->messages,
            (std::vector<std::string>{win::Ansi(L"找不到动态链接库文件: MakePDF417.dll"),
                                      win::Ansi(L"找不到动态链接库文件: QREncode.dll")}));
  EXPECT_EQ(ReadFile(path), before);
}

}  // namespace
}  // namespace seal::workbench
