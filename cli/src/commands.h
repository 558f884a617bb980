#pragma once
#include <functional>
#include <optional>
#include <string>

#include "engine/certificate.h"
#include "merge/stamp.h"

namespace seal::cli {

struct Context {
  std::string file, source, argument, name, output, layout;
  int number = 0;
  bool json = false;
  bool details = false;  // verify: every change and each revision's objects
  bool force = false;    // write where a certification forbids it
  merge::StampOptions stamp;
  merge::SignOptions sign;
  engine::TrustAnchors anchors;  // verify: --trust, --trust-dir, --trust-system
  // Reading commands on an encrypted file: its password when given (--password-file,
  // PDFSEAL_PASSWORD), else asked for (on a terminal) when the empty one does not open it.
  std::optional<std::string> documentPassword;
  std::function<std::string()> askPassword;
};

// Runs one command; returns the exit code (0 done or valid, 1 negative answer, 2 error).
int RunCommand(const std::string& command, Context& ctx);

}  // namespace seal::cli
