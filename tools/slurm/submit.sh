#!/usr/bin/env bash
# submit.sh: a job array of N parts and the merge that runs once they have all succeeded, for one
# brantolex script or for a calibration; prints the two job ids ("array ID", "merge ID").
#
#   submit.sh [-n N] [-o OUTDIR] [--sbatch 'OPTIONS'] SCRIPT
#   submit.sh --calibrate [-n N] [-o OUTDIR] [--sbatch 'OPTIONS'] -- [calibrate options]
#
#   -n N        parts (default 4)
#   -o OUTDIR   where the parts, their logs and the merge go (default: SCRIPT less its extension
#               with .parts, or calibration.parts)
#   --sbatch 'OPTIONS'  further sbatch options for both jobs (partition, account, time, ...)
#
# BRANTOLEX and CALIBRATE name the programs the jobs run (default: on the PATH); the jobs inherit
# the environment.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
n=4
outdir=""
calibrate=0
sbatchopts=()
while [ $# -gt 0 ]; do
  case "$1" in
  -n) n="$2"; shift 2 ;;
  -o) outdir="$2"; shift 2 ;;
  --calibrate) calibrate=1; shift ;;
  --sbatch) read -r -a more <<<"$2"; sbatchopts+=("${more[@]}"); shift 2 ;;
  --) shift; break ;;
  -*) echo "submit.sh: unknown option $1" >&2; exit 2 ;;
  *) break ;;
  esac
done
case "$n" in '' | *[!0-9]* | 0) echo "submit.sh: -n takes a whole number of parts, at least 1" >&2; exit 2 ;; esac

if [ $calibrate -eq 0 ]; then
  [ $# -eq 1 ] || { echo "usage: submit.sh [-n N] [-o OUTDIR] [--sbatch 'OPTIONS'] SCRIPT" >&2; exit 2; }
  [ -f "$1" ] || { echo "submit.sh: no script $1" >&2; exit 2; }
  script="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
  outdir="${outdir:-${1%.*}.parts}"
fi
outdir="${outdir:-calibration.parts}"
mkdir -p "$outdir"
outdir="$(cd "$outdir" && pwd)"

if [ $calibrate -eq 1 ]; then
  array=("$here/calibrate-array.sbatch" "$outdir" "$@")
  merge=("$here/calibrate-merge.sbatch" "$outdir" "$n")
else
  array=("$here/bootstrap-array.sbatch" "$script" "$outdir")
  merge=("$here/merge.sbatch" "$outdir" "$n")
fi

first="$(sbatch --parsable "${sbatchopts[@]}" --array="1-$n" --output="$outdir/part-%a.log" "${array[@]}")"
first="${first%%;*}"
second="$(sbatch --parsable "${sbatchopts[@]}" --dependency="afterok:$first" --kill-on-invalid-dep=yes \
  --output="$outdir/merge.log" "${merge[@]}")"
second="${second%%;*}"
echo "array $first"
echo "merge $second"
