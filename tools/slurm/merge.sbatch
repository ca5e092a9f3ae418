#!/usr/bin/env bash
# The merge of the parts that bootstrap-array.sbatch wrote into OUTDIR: the whole run's JSON
# document OUTDIR/merged.json and its tables in OUTDIR/tables (brantolex merge). Submit it to run
# after every task of the array has succeeded:
#
#   sbatch --dependency=afterok:ARRAYJOB --kill-on-invalid-dep=yes merge.sbatch OUTDIR N
#
# N is the number of parts; the merge refuses to run when one is missing or repeated.
#SBATCH --job-name=brantolex-merge
#SBATCH --output=brantolex-merge-%j.log
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: sbatch --dependency=afterok:ARRAYJOB merge.sbatch OUTDIR N" >&2; exit 2; }
outdir="$1"
n="$2"
program="${BRANTOLEX:-brantolex}"
parts=()
for k in $(seq 1 "$n"); do parts+=("$outdir/part-$k.json"); done
exec "$program" merge --json "$outdir/merged.json" --csv "$outdir/tables" "${parts[@]}"
