#pragma once
#include <string>

#include "merge/stamp.h"

namespace seal::cli {

struct Context {
  std::string file, source, argument, name, output, layout;
  int number = 0;
  bool json = false;
  bool force = false;    // write where a certification forbids it
  bool details = false;  // verify: object-level revision detail
  merge::StampOptions stamp;
  merge::SignOptions sign;
};

// Runs one command; returns the exit code (0 done or valid, 1 negative answer, 2 error).
int RunCommand(const std::string& command, Context& ctx);

}  // namespace seal::cli
