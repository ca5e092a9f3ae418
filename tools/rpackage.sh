#!/usr/bin/env bash
# rpackage.sh: the R package of r/brantolex, for the tests and make install.
#   rpackage.sh install LIB              install the package from the source into library LIB
#   rpackage.sh test LIB PROGRAM         its testthat tests against PROGRAM, the package taken from LIB
#   rpackage.sh check DIR PROGRAM        man/ and NAMESPACE as roxygen writes them; R CMD build and
#                                        R CMD check --no-manual in DIR: fails on an error or a warning
#   rpackage.sh user PROGRAM             build it (the vignette run with PROGRAM) and install it into
#                                        the site library (root) or the user's library
# R and the packages it needs come from tools/deps.sh r.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
src="$root/r/brantolex"
command -v R >/dev/null || { echo "R is not installed: tools/deps.sh r installs it" >&2; exit 1; }
export _R_CHECK_FORCE_SUGGESTS_=false R_LIBS_USER="${R_LIBS_USER:-}"

case "${1:-}" in
install)
  mkdir -p "$2"
  R CMD INSTALL --no-test-load -l "$2" "$src"
  ;;
test)
  BRANTOLEX="$(realpath "$3")" R_LIBS="$(realpath "$2")" Rscript -e \
    "testthat::test_dir('$src/tests/testthat', package = 'brantolex', load_package = 'installed', stop_on_failure = TRUE)"
  ;;
check)
  dir="$2"
  export BRANTOLEX="$(realpath "$3")"
  rm -rf "$dir" && mkdir -p "$dir/roxygen"
  # man/ and NAMESPACE are generated from the roxygen comments and committed: they must be current.
  cp -r "$src" "$dir/roxygen/"
  (cd "$dir/roxygen" && Rscript -e 'invisible(roxygen2::roxygenise("brantolex"))' >/dev/null)
  if ! diff -r "$src/man" "$dir/roxygen/brantolex/man" || ! diff "$src/NAMESPACE" "$dir/roxygen/brantolex/NAMESPACE"; then
    echo "man/ or NAMESPACE differ from the roxygen comments: run roxygen2::roxygenise() in r/ and commit them" >&2
    exit 1
  fi
  cd "$dir"
  R CMD build "$src"
  R CMD check --no-manual --output="$dir" brantolex_*.tar.gz || true
  log="$dir/brantolex.Rcheck/00check.log"
  [ -f "$log" ] || { echo "R CMD check wrote no log" >&2; exit 1; }
  status=$(grep '^Status:' "$log" || true)
  echo "R CMD check: ${status:-no status}"
  grep -q '^Status: OK' "$log" || grep -Eq '^Status: [0-9]+ NOTEs?$' "$log" || exit 1
  ;;
user)
  export BRANTOLEX="$(realpath "$2")"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  if [ "$(id -u)" -eq 0 ]; then
    lib=$(Rscript -e 'cat(.libPaths()[1])')
  else
    lib=$(Rscript -e 'cat(path.expand(Sys.getenv("R_LIBS_USER")))')
    mkdir -p "$lib"
  fi
  (cd "$scratch" && R CMD build "$src" >/dev/null && R CMD INSTALL -l "$lib" brantolex_*.tar.gz)
  echo "R package brantolex installed into $lib"
  ;;
*)
  sed -n '2,9p' "$0" >&2
  exit 2
  ;;
esac
