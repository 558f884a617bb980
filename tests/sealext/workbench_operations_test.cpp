// The workbench operations behind CoPDF that the interface cannot show: which buttons make the
// sealing toolbar, and FinishSign handing the pending operation to the progress runner.
#include <gtest/gtest.h>

#include "workbench/frm_pdf.h"

namespace seal::test {
namespace {

using Config = workbench::TWorkbenchConfig;

// Pairs a button name with a pointer to its bool visibility flag in the config, and whether it
// counts as a sealing button.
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
  // .* sets the flag through the member pointer; all hidden must give false.
  for (const TButton& button : kButtons) workbench.Config.*button.flag = false;
  EXPECT_FALSE(workbench.SignToobar());
  for (const TButton& only : kButtons) {
    // Exactly one button is visible in each round, and the toolbar must be reported only for the
    // sealing ones.
    for (const TButton& button : kButtons) workbench.Config.*button.flag = &button == &only;
    EXPECT_EQ(workbench.SignToobar(), only.sealing) << only.name;
  }
  // Every other button visible, all seven sealing ones hidden.
  for (const TButton& button : kButtons) workbench.Config.*button.flag = !button.sealing;
  EXPECT_FALSE(workbench.SignToobar());
}

TEST(FinishSign, RunsThePendingOperationWithThePositionSet) {
  workbench::TfrmPDF workbench;
  int runs = 0;
  // Checks that SealX and SealHeight are already set by the time the pending operation runs.
  workbench.OnPendingFinish = [&] {
    ++runs;
    EXPECT_EQ(workbench.SealX, 11);
    EXPECT_EQ(workbench.SealHeight, 44);
  };
  workbench.SealPageNo = -2;
  workbench.FinishSign(11, 22, 33, 44, 5);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(workbench.Progress.Label(), win::Ansi(L"正在加盖电子印章，请稍等..."));
  // The fifth argument, 5, does not replace a SealPageNo of -2; the width 33 is stored.
  EXPECT_EQ(workbench.SealPageNo, -2);
  EXPECT_EQ(workbench.SealWidth, 33);
}

}  // namespace
}  // namespace seal::test
