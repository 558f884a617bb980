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
# expect_valid_signatures PDF COUNT: qpdf accepts PDF, and pdfsig finds COUNT signatures, all valid
expect_valid_signatures() {
  local report signatures valid
  qpdf --check "$1" >/dev/null
  report=$(pdfsig "$1" 2>&1 || true)
  signatures=$(grep -c '^Signature #' <<<"$report" || true)
  valid=$(grep -c 'Signature Validation: Signature is Valid' <<<"$report" || true)
  echo "$(basename "$1"): $signatures signatures, $valid valid"
  if [ "$signatures" != "$2" ] || [ "$valid" != "$2" ]; then
    echo "$report" >&2
    echo "$(basename "$1"): expected $2 valid signatures" >&2
    exit 1
  fi
}
# expect_qr_text PDF PAGES TEXT: zbarimg reads exactly TEXT on each of the first PAGES pages
expect_qr_text() {
  local name page image got
  name=$(basename "$1" .pdf)
  pdftoppm -r 300 -gray -png "$1" "$work/$name-page"
  for ((page = 1; page <= $2; ++page)); do
    image=$(ls "$work/$name-page"-*"$page".png | head -n1)
    got=$(zbarimg --quiet --raw "$image" 2>/dev/null || true)
    if [ "$got" != "$3" ]; then
      echo "$name.pdf page $page: read \"$got\", expected \"$3\"" >&2
      exit 1
    fi
  done
  echo "$name.pdf: \"$3\" read on all $2 pages"
}
