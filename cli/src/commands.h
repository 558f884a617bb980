#pragma once
#include <string>

#include "merge/stamp.h"

namespace seal::cli {

struct Context {
  std::string file, source, argument, name, output, layout;
  int number = 0;
  bool json = false;
  merge::StampOptions stamp;
  merge::SignOptions sign;
};

// Runs one command; returns the exit code (0 done or valid, 1 negative answer, 2 error).
int RunCommand(const std::string& command, Context& ctx);

}  // namespace seal::cli
