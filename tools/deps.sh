#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing (as root, or through sudo);
# without either, says exactly what to install and stops. With the argument r, also R and what the
# R package needs to be built, checked and tested (make test, make install).
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -f /usr/include/csv.h ] || need+=(libcsv-dev)
[ -f /usr/include/eigen3/Eigen/Dense ] || need+=(libeigen3-dev)
[ -f /usr/include/cairo/cairo.h ] || need+=(libcairo2-dev)
[ -f /usr/include/nettle/sha2.h ] || need+=(nettle-dev)
command -v pkg-config >/dev/null || need+=(pkg-config)
if [ "${1:-}" = r ]; then
  rpackages=(jsonlite processx testthat roxygen2 knitr rmarkdown ggplot2)
  if command -v Rscript >/dev/null; then
    missing=$(Rscript -e "cat(Filter(function(p) !nzchar(system.file(package = p)), commandArgs(TRUE)))" "${rpackages[@]}")
  else
    need+=(r-base-core)
    missing="${rpackages[*]}"
  fi
  for p in $missing; do need+=("r-cran-$p"); done
  command -v pandoc >/dev/null || need+=(pandoc)
fi
[ ${#need[@]} -eq 0 ] && exit 0

echo "installing the packages the build needs: ${need[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo=(sudo)
else
  echo "please install them first:  sudo apt-get install ${need[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${need[@]}"
