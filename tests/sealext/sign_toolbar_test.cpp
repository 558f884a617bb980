// SignToobar: the seven sealing buttons make the toolbar; the other buttons do not.
#include <gtest/gtest.h>

#include "workbench/frm_pdf.h"

namespace seal::test {
namespace {

using Config = workbench::TWorkbenchConfig;

// One table row: the name printed when an expectation fails, a pointer to the config flag that
// shows the button, and whether that flag alone should make SignToobar return true.
struct TButton {
  const char* name;
  bool Config::*flag;
  bool sealing;
};

const TButton kButtons[] = {
    {"UnitSeal", &Config::UnitSealButtonVisible, true},
    {"PrivateSign", &Config::PrivateSignButtonVisible, true},
    {"MultPageSeal", &Config::MultPageSealButtonVisible, true},
    {"Water", &Config::WaterButtonVisible, true},
    {"Postil", &Config::PostilButtonVisible, true},
    {"HandSign", &Config::HandSignButtonVisible, true},
    {"MuchPageSign", &Config::MuchPageSignButtonVisible, true},
    {"Open", &Config::OpenButtonVisible, false},
    {"Print", &Config::PrintButtonVisible, false},
    {"SealList", &Config::SealListButtonVisible, false},
    {"BarCode", &Config::BarCodeBtnButtonVisible, false},
    {"SignSet", &Config::SignSetButtonVisible, false},
};

TEST(SignToobar, OnlyTheSevenSealingButtonsCount) {
  workbench::TfrmPDF workbench;
  for (const TButton& button : kButtons) workbench.Config.*button.flag = false;
  EXPECT_FALSE(workbench.SignToobar());
  for (const TButton& only : kButtons) {
    // Comparing entry addresses turns on exactly the button under test and clears every other
    // flag, including the one left on by the previous pass, so each pass checks one flag on its
    // own.
    for (const TButton& button : kButtons) workbench.Config.*button.flag = &button == &only;
    EXPECT_EQ(workbench.SignToobar(), only.sealing) << only.name;
  }
  // Every other button visible, all seven sealing ones hidden.
  for (const TButton& button : kButtons) workbench.Config.*button.flag = !button.sealing;
  // The five non-sealing flags together still leave the result false.
  EXPECT_FALSE(workbench.SignToobar());
}

}  // namespace
}  // namespace seal::test
