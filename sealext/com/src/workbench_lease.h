#pragma once
// The one workbench of the process, shared by every CoPDF alive in it. The reader makes one
// CoPDF per process; a second one at the same time (another host in the process, a test) gets
// the same workbench instead of replacing it under the first, on the workbench's own thread (a
// CoPDF on another thread is refused: nothing guards the workbench's state). The workbench is
// created with the first CoPDF and destroyed with the last, so its page folder lives as long as
// anyone uses it.
namespace seal::workbench {
class TfrmPDF;
}

namespace seal::com {

// Creates the workbench when no CoPDF holds it yet; throws what its creation throws, or when
// the workbench belongs to another thread.
workbench::TfrmPDF& AcquireWorkbench();
// Destroys it when the last holder lets go.
void ReleaseWorkbench();

}  // namespace seal::com
