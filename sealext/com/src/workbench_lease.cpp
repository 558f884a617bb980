#include "workbench_lease.h"

#include <memory>

#include "workbench/frm_pdf.h"

namespace seal::com {
namespace {

// Only the thread that made the workbench touches these: it owns the workbench's window, and
// no lock guards the state behind it.
std::unique_ptr<workbench::TfrmPDF> g_workbench;
int g_holders = 0;
DWORD g_owner = 0;

}  // namespace

workbench::TfrmPDF& AcquireWorkbench() {
  if (!g_workbench) {
    g_workbench = std::make_unique<workbench::TfrmPDF>();
    g_owner = GetCurrentThreadId();
  } else if (g_owner != GetCurrentThreadId()) {
    throw win::WinError("The workbench belongs to another thread of this process",
                        RPC_E_WRONG_THREAD);
  }
  ++g_holders;
  return *g_workbench;
}

void ReleaseWorkbench() {
  if (g_holders > 0 && --g_holders == 0) g_workbench.reset();
}

}  // namespace seal::com
