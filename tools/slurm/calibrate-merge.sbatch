#!/usr/bin/env bash
# The merge of the parts that calibrate-array.sbatch wrote into OUTDIR: the whole calibration's
# JSON document OUTDIR/merged.json and its tables OUTDIR/tables.txt (calibrate merge).
#
#   sbatch --dependency=afterok:ARRAYJOB --kill-on-invalid-dep=yes calibrate-merge.sbatch OUTDIR N
#SBATCH --job-name=calibrate-merge
#SBATCH --output=calibrate-merge-%j.log
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: sbatch --dependency=afterok:ARRAYJOB calibrate-merge.sbatch OUTDIR N" >&2; exit 2; }
outdir="$1"
n="$2"
program="${CALIBRATE:-calibrate}"
parts=()
for k in $(seq 1 "$n"); do parts+=("$outdir/part-$k.json"); done
"$program" merge --json "$outdir/merged.json" "${parts[@]}" >"$outdir/tables.txt"
