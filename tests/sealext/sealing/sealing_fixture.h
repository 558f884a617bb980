#pragma once
// A seal key as the workbench meets it: the middleware stand-in registered, a key folder with a
// unit seal (U001) and a personal signature (P001), and their private key in the "My" store under
// a provider of its own, which ZEPReadCspName names. A 10-page working file and a workbench
// that records what it shows.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "my_store_key.h"
#include "test_util.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"

namespace seal::test {

// The provider of the test key: one no other suite's key uses, so the store holds one match.
constexpr char kTestProvider[] = "Microsoft Strong Cryptographic Provider";
constexpr int kPages = 10;

std::string FullPath(const std::string& path);
std::string OutsideBin();

// Pages of 595 x 842 points without content: white when rendered.
std::string TenPageDocument();

// Points the middleware stand-in at a key folder and names the key's provider (empty: none).
void UseSoftKey(const std::string& folder, const std::string& provider);
// One seal in a key folder: picture bytes, certificate DER.
void AddSoftSeal(const std::string& folder, int n, const std::string& code, int type,
                 const std::string& picture, const std::string& certificate);

class SealingUi : public workbench::TWorkbenchUi {
 public:
  int ShowMessage(const std::string& text, int) override {
    messages.push_back(text);
    return workbench::kResultYes;
  }
  void ShowError(const std::string& failure) override { errors.push_back(failure); }
  void ShowBox(const std::string& title, const std::string& text) override {
    boxes.push_back(title + "|" + text);
  }
  bool ChooseStraddle(int, workbench::TStraddleChoice& choice) override {
    if (!straddle) return false;
    choice = *straddle;
    return true;
  }
  bool ChooseMultiPage(int, workbench::TMultiPageChoice& choice) override {
    if (!multiPage) return false;
    choice = *multiPage;
    return true;
  }
  bool Silent() const { return messages.empty() && errors.empty() && boxes.empty(); }

  std::vector<std::string> messages, errors, boxes;
  std::optional<workbench::TStraddleChoice> straddle;
  std::optional<workbench::TMultiPageChoice> multiPage;
};

// Answers the middleware's seal chooser on the thread that shows it: "确定" takes the first
// seal, cancel closes it. Join after the call that shows it.
std::thread AnswerSealChooser(DWORD thread, bool choose);

class SealingTest : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // The signatures of the working file as the engine reads and validates them.
  struct Seal {
    int operationKind = 0;
    bool valid = false;
    std::string signer;
  };
  std::vector<Seal> Seals() const;
  // The Rect arrays the appended update holds, in file order, as "x1 y1 x2 y2".
  std::vector<std::string> Rects() const;
  bool Unchanged() const { return ReadFile(document) == before; }
  // Keeps the working file for the judge on the Linux side when SEAL_SEALING_OUT names a folder.
  void KeepFor(const std::string& name) const;
  std::string SignerName() const;

  win::ComApartment apartment;  // the middleware is an apartment-threaded COM server
  TempDir dir;
  std::string document, keyFolder, unitPicture, personalPicture;
  std::string before;
  std::unique_ptr<MyStoreKey> key;
  std::unique_ptr<workbench::TfrmPDF> form;  // one workbench per process, made for each test
  SealingUi* ui = nullptr;
};

}  // namespace seal::test
