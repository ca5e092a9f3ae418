#!/usr/bin/env bash
# One part of a brantolex run as a task of a Slurm job array: task K of N runs part K of every
# STARTS= and BOOTSTRAP= of the script (brantolex --shard K/N) and writes its JSON document
# OUTDIR/part-K.json (its report OUTDIR/part-K.out). merge.sbatch joins the parts afterwards.
#
#   sbatch --array=1-N [options] bootstrap-array.sbatch SCRIPT OUTDIR
#
# The array must run from 1 to N (the task ids are the part numbers). BRANTOLEX names the program
# (default: brantolex on the PATH); each task uses the processors Slurm gave it (--cpus-per-task).
#SBATCH --job-name=brantolex-part
#SBATCH --output=brantolex-part-%A_%a.log
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: sbatch --array=1-N bootstrap-array.sbatch SCRIPT OUTDIR" >&2; exit 2; }
script="$1"
outdir="$2"
program="${BRANTOLEX:-brantolex}"
: "${SLURM_ARRAY_TASK_ID:?run it as a job array: sbatch --array=1-N}"
: "${SLURM_ARRAY_TASK_COUNT:?run it as a job array: sbatch --array=1-N}"
if [ "${SLURM_ARRAY_TASK_MIN:-1}" != 1 ] || [ "${SLURM_ARRAY_TASK_MAX:-$SLURM_ARRAY_TASK_COUNT}" != "$SLURM_ARRAY_TASK_COUNT" ]; then
  echo "the array must be 1-N, one task for each part (sbatch --array=1-$SLURM_ARRAY_TASK_COUNT)" >&2
  exit 2
fi
k="$SLURM_ARRAY_TASK_ID"
n="$SLURM_ARRAY_TASK_COUNT"
mkdir -p "$outdir"
exec "$program" --quiet --threads "${SLURM_CPUS_PER_TASK:-1}" --shard "$k/$n" \
  --json "$outdir/part-$k.json" "$script" "$outdir/part-$k.out"
