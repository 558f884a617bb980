# Sourced by the scripts that judge, on the Linux side, what a Windows program wrote under Wine.
#   require_tools TOOL...   exit 77 (skipped) when one of them is missing
#   work                    a temporary folder, removed when the script ends
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || {
      echo "no $tool"
      exit 77
    }
  done
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
