#!/usr/bin/env bash
# One part of a calibration (tools/calibrate) as a task of a Slurm job array: task K of N runs the
# studies k (from 0) with k mod N = K - 1 and writes them to OUTDIR/part-K.json.
# calibrate-merge.sbatch joins the parts afterwards.
#
#   sbatch --array=1-N [options] calibrate-array.sbatch OUTDIR [calibrate options]
#
# The calibrate options (--studies, --seed, --releases, ...) must be the same for every task;
# CALIBRATE names the program (default: calibrate on the PATH).
#SBATCH --job-name=calibrate-part
#SBATCH --output=calibrate-part-%A_%a.log
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: sbatch --array=1-N calibrate-array.sbatch OUTDIR [calibrate options]" >&2; exit 2; }
outdir="$1"
shift
program="${CALIBRATE:-calibrate}"
: "${SLURM_ARRAY_TASK_ID:?run it as a job array: sbatch --array=1-N}"
: "${SLURM_ARRAY_TASK_COUNT:?run it as a job array: sbatch --array=1-N}"
if [ "${SLURM_ARRAY_TASK_MIN:-1}" != 1 ]; then
  echo "the array must be 1-N, one task for each part (sbatch --array=1-$SLURM_ARRAY_TASK_COUNT)" >&2
  exit 2
fi
k="$SLURM_ARRAY_TASK_ID"
n="$SLURM_ARRAY_TASK_COUNT"
mkdir -p "$outdir"
exec "$program" -q --threads "${SLURM_CPUS_PER_TASK:-1}" "$@" --shard "$k/$n" --json "$outdir/part-$k.json"
