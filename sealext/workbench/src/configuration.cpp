#include "workbench/configuration.h"

namespace seal::workbench {

TWorkbenchConfig ReadConfiguration(const std::string&, const std::string&, const std::string&) {
  return {};
}

}  // namespace seal::workbench
