#!/usr/bin/env bash
# The job arrays on a real Slurm: a single-node cluster started on this computer
# (tools/slurm/local-cluster.sh), three 4-task arrays submitted with their merges (tools/slurm/
# submit.sh): a dipper model's BOOTSTRAP=200 SEED=7, a dipper model's STARTS=16 SEED=7 and 200
# calibration studies. Each merged document must equal the one-process run's in every number
# (samejson; only the members that name the files and the parts differ). The cluster is stopped
# whatever happens. Needs root (the daemons run as root; Slurm and munge are installed when
# missing); skipped otherwise (exit 77).
#
#   slurm_test.sh BRANTOLEX CALIBRATE SAMEJSON SOURCE_DIR
set -euo pipefail

[ $# -eq 4 ] || { echo "usage: slurm_test.sh BRANTOLEX CALIBRATE SAMEJSON SOURCE_DIR" >&2; exit 2; }
brantolex="$1"
calibrate="$2"
samejson="$3"
source="$4"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the local Slurm cluster needs root (its daemons run as root; CI runs this test as root)"
  exit 77
fi

started=$SECONDS
work="$(mktemp -d)"
export BRANTOLEX_SLURM_DIR="$work/slurm"
cluster="$source/tools/slurm/local-cluster.sh"
finish() {
  local status=$?
  "$cluster" stop >/dev/null 2>&1 || true
  rm -rf "$work"
  exit $status
}
trap finish EXIT
trap 'exit 1' INT TERM

"$cluster" start
export SLURM_CONF="$("$cluster" conf)"
export BRANTOLEX="$brantolex" CALIBRATE="$calibrate"
echo "cluster up after $((SECONDS - started)) s"

data="PROC MODEL NYRS=7 DATA=$source/examples/dipper.csv;"
printf '%s\nPROC ESTIMATE NAME=SEX BOOTSTRAP=200 SEED=7;\nMODEL PHI(sex) P(sex) PI(.) DLTA(=1);\nPROC STOP;\n' \
  "$data" >"$work/boot.inp"
printf '%s\nPROC ESTIMATE NAME=SEX STARTS=16 SEED=7;\nMODEL PHI(sex) P(sex) PI(.) DLTA(=1);\nPROC STOP;\n' \
  "$data" >"$work/starts.inp"
calopts=(--studies 200 --seed 7 --releases 100 --occasions 5 --bootstrap 20 --starts 3)

declare -A merge
for name in boot starts; do
  ids="$("$source/tools/slurm/submit.sh" -n 4 -o "$work/$name.parts" "$work/$name.inp")"
  echo "$name: $ids" | tr '\n' ' '; echo
  merge[$name]="$(sed -n 's/^merge //p' <<<"$ids")"
done
ids="$("$source/tools/slurm/submit.sh" --calibrate -n 4 -o "$work/calibrate.parts" -- "${calopts[@]}")"
echo "calibrate: $ids" | tr '\n' ' '; echo
merge[calibrate]="$(sed -n 's/^merge //p' <<<"$ids")"

# The one-process runs, while the cluster works.
"$brantolex" --quiet --json "$work/boot.json" "$work/boot.inp" "$work/boot.out"
"$brantolex" --quiet --json "$work/starts.json" "$work/starts.inp" "$work/starts.out"
"$calibrate" -q "${calopts[@]}" --json "$work/calibrate.json" >"$work/calibrate.txt"
echo "one-process runs done after $((SECONDS - started)) s"

# The state of a job; "" once Slurm has forgotten it.
state() { scontrol show job "$1" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -n 1; }
deadline=$((SECONDS + 600))
for name in boot starts calibrate; do
  while :; do
    s="$(state "${merge[$name]}")"
    case "$s" in
    COMPLETED | "") break ;;
    FAILED | CANCELLED | TIMEOUT | NODE_FAIL | OUT_OF_MEMORY | BOOT_FAIL | DEADLINE)
      echo "the merge of $name ended $s" >&2
      cat "$work/$name.parts/"*.log >&2 || true
      exit 1 ;;
    esac
    if [ $SECONDS -ge $deadline ]; then
      echo "the merge of $name did not finish within 600 s (state $s)" >&2
      squeue >&2 || true
      exit 1
    fi
    sleep 2
  done
done
echo "merges done after $((SECONDS - started)) s"

failed=0
check() {
  if "$samejson" "$@"; then echo "equal: $1 $2"; else failed=1; fi
}
check "$work/boot.json" "$work/boot.parts/merged.json" --ignore report --ignore merged
check "$work/starts.json" "$work/starts.parts/merged.json" --ignore report --ignore merged
check "$work/calibrate.json" "$work/calibrate.parts/merged.json" --ignore merged
cmp "$work/calibrate.txt" "$work/calibrate.parts/tables.txt" || { echo "the calibration tables differ" >&2; failed=1; }
for f in "$work/boot.parts/merged.json" "$work/starts.parts/merged.json" "$work/calibrate.parts/merged.json"; do
  grep -Eq '"parts": ?4[,}]' "$f" || { echo "$f is not a merge of 4 parts" >&2; failed=1; }
done
echo "done after $((SECONDS - started)) s"
exit $failed
