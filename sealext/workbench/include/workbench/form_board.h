#pragma once
// The text-comment board: a business form's data drawn as black text on a white 800 x 600
// black-and-white bitmap, which the reader shows for the user to place.
#include <string>

#include "workbench/server_link.h"

namespace seal::workbench {

constexpr int kBoardWidth = 800;
constexpr int kBoardHeight = 600;

// The board's text (ANSI), lines ending in CR LF.
std::string FormBoardText(const TFormInformation& info);

// Draws the text word-wrapped into (10, 10)-(800, 600) with "黑体" 22 points bold (the system's
// substitute for a Chinese bold face where it is missing) and writes the bitmap file at path,
// replacing it. Throws win::WinError.
void DrawFormBoard(const TFormInformation& info, const std::string& path);

}  // namespace seal::workbench
