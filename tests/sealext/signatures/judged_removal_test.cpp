// Writes a file for the Linux-side judges (signatures-judged.sh): three PDF signatures, the
// middle one removed through the workbench. Skipped unless SEAL_JUDGED_OUTPUT names the output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "outside_setup.h"
#include "sign_as.h"
#include "test_util.h"
#include "workbench/frm_pdf.h"

namespace seal::test {
namespace {

namespace fs = std::filesystem;

TEST(JudgedRemoval, RemovesTheMiddleOfThreeSignatures) {
  const char* output = std::getenv("SEAL_JUDGED_OUTPUT");
  if (!output || !*output) GTEST_SKIP() << "run by signatures-judged.sh";
  Key();
  TempDir dir;
  for (const char* name : {"temp", "windows", "host"}) fs::create_directory(dir.Path() / name);
  workbench::TfrmPDF form(
      {WinPath(dir.File("temp")) + "\\", WinPath(dir.File("windows")), WinPath(dir.File("host"))});
  auto owned = std::make_unique<RecordingUi>();
  RecordingUi& ui = *owned;
  form.SetUi(std::move(owned));

  const std::string document = WinPath(dir.File("document.pdf"));
  CopySample(document);
  SignPdf(document, SignAs(1, "Zhang San"));
  SignPdf(document, SignAs(1, "Li Si", 1));
  SignPdf(document, SignAs(1, "Wang Wu"));
  form.LoadPDF(document);
  form.DeleteSign("Signature2");
  EXPECT_TRUE(ui.errors.empty() && ui.messages.empty() && ui.boxes.empty());
  EXPECT_EQ(form.SealsAdded, -1);
  fs::copy_file(document, output, fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace seal::test
