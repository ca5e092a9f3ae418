#!/usr/bin/env bash
# samereports.sh OLD NEW [SCRIPT...]: runs two builds of the program on every script of examples/,
# fuzz/seeds, fuzz/regressions and fuzz/scripts (or on the scripts given) and lists the scripts whose
# report, standard output, error stream or exit status differ, dates and processor times aside.
# Each script runs in a scratch copy of its folder, so data files it names are found and nothing in
# the tree is written. Exit status 0 when every script gives the same results.
set -uo pipefail
old=$(realpath "$1") new=$(realpath "$2")
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  set -- "$root"/examples/*.inp "$root"/fuzz/seeds/* "$root"/fuzz/regressions/* "$root"/fuzz/scripts/*.inp
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Dates, the version's build date and processor times vary from run to run.
normal() {
  sed -E -e 's/[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}/DATE/g' \
         -e 's/\([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\)/(BUILD)/g' \
         -e 's/(CPU time in [a-z]+ [a-z ]+was) +[0-9.]+/\1 T/' \
         -e 's/(processor|CPU)[^0-9]*[0-9]+\.[0-9]+ ?s/\1 T/g' \
         -e "s#$scratch/[ab]#DIR#g" "$1"
}

runone() {  # binary, script, folder
  local dir=$3
  rm -rf "$dir"; mkdir -p "$dir"
  cp -r "$(dirname "$2")"/. "$dir"/ 2>/dev/null
  (cd "$dir" && timeout 300 "$1" "$(basename "$2")" report.out >stdout.txt 2>stderr.txt; echo $? >status.txt)
}

differ=0 count=0
for script in "$@"; do
  [ -f "$script" ] || continue
  count=$((count + 1))
  runone "$old" "$script" "$scratch/a"
  runone "$new" "$script" "$scratch/b"
  for f in report.out stdout.txt stderr.txt status.txt; do
    if ! cmp -s <(normal "$scratch/a/$f" 2>/dev/null) <(normal "$scratch/b/$f" 2>/dev/null); then
      echo "DIFFERS: ${script#$root/} ($f)"
      differ=$((differ + 1))
      break
    fi
  done
done
echo "$count scripts, $differ differ"
[ "$differ" -eq 0 ]
