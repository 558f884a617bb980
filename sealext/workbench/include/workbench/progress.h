#pragma once
// The progress runner: the wait window's label and bar (the window itself is never displayed)
// and the hand-over to the workbench's operation dispatcher, on the caller's thread.
#include <functional>
#include <string>

namespace seal::workbench {

// Operation numbers the runner hands to the dispatcher.
enum TOperation {
  opPendingFinish = 1,  // the pending interactive operation's finish
  opNothing = 2,
  opCommandFinish = 3,  // the finish of an operation a command message started
};

class TProgressRunner {
 public:
  using TDispatcher = std::function<void(int operation)>;

  void SetDispatcher(TDispatcher dispatcher) { m_dispatcher = std::move(dispatcher); }
  // Sets the label and the bar to 0, then runs the operation at once.
  void Start(const std::string& text, int operation) {
    m_label = text;
    m_position = 0;
    if (m_dispatcher) m_dispatcher(operation);
  }
  const std::string& Label() const { return m_label; }
  int Position() const { return m_position; }
  void SetPosition(int position) { m_position = position; }

 private:
  TDispatcher m_dispatcher;
  std::string m_label;
  int m_position = 0;
};

}  // namespace seal::workbench
