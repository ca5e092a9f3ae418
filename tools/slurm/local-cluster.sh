#!/usr/bin/env bash
# local-cluster.sh start|stop|status: a real single-node Slurm on this computer, for the tests of
# the job-array scripts. start installs Debian's slurm-wlm and munge when they are missing (as
# root), makes a munge key and runs munged, writes a slurm.conf for the host name (one node with
# the computer's processors and memory, one default partition, process tracking through /proc, no
# cgroups, no accounting database) and runs slurmctld and slurmd, then waits until sinfo shows the
# node idle. Everything lives in one scratch folder; stop ends the daemons it started (by their
# process ids) and removes it. Works without systemd (in containers); every wait has a time limit,
# and a failure prints what went wrong and the daemons' last log lines.
#
#   BRANTOLEX_SLURM_DIR    the scratch folder (default: brantolex-slurm-UID in the temporary folder)
#   BRANTOLEX_SLURM_PORT   slurmctld's port; slurmd takes the next one (default 6817)
#
# After start, point the Slurm commands at the cluster with
#   export SLURM_CONF="$("$0" conf)"
set -euo pipefail

dir="${BRANTOLEX_SLURM_DIR:-$(dirname "$(mktemp -u)")/brantolex-slurm-$(id -u)}"
port="${BRANTOLEX_SLURM_PORT:-6817}"
conf="$dir/slurm.conf"
timeout_s=60

say() { echo "local-cluster: $*" >&2; }
die() {
  say "$*"
  for log in "$dir/munged.log" "$dir/slurmctld.log" "$dir/slurmd.log"; do
    [ -s "$log" ] && { echo "--- last lines of $log" >&2; tail -n 15 "$log" >&2; }
  done
  exit 1
}

# The process id in a pid file when that process is alive.
alive() { local pid; pid="$(cat "$1" 2>/dev/null || true)"; [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"; }

install_missing() {
  local need=()
  command -v slurmctld >/dev/null || need+=(slurm-wlm)
  command -v munged >/dev/null || need+=(munge)
  [ ${#need[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || die "Slurm is not installed and this is not root: apt-get install ${need[*]}"
  say "installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Debian's packages would start their services; in a container without an init nothing may: a
  # policy that forbids it, for the time of the install, unless the system has one.
  local policy=/usr/sbin/policy-rc.d made=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && made=1
  fi
  local ok=0
  if timeout 600 apt-get install -y -q --no-install-recommends "${need[@]}" >"$dir/apt.log" 2>&1; then
    ok=1
  elif timeout 300 apt-get update -q >>"$dir/apt.log" 2>&1 &&
    timeout 600 apt-get install -y -q --no-install-recommends "${need[@]}" >>"$dir/apt.log" 2>&1; then
    ok=1
  fi
  [ $made -eq 1 ] && rm -f "$policy"
  [ $ok -eq 1 ] || die "apt-get install ${need[*]} failed (see $dir/apt.log)"
}

write_conf() {
  local host cpus memory
  host="$(hostname -s)"
  # The node as slurmd sees it: processors, sockets, cores and memory.
  local node
  node="$(timeout 30 slurmd -C 2>/dev/null | head -n 1)" || die "slurmd -C failed"
  cpus="$(sed -n 's/.* CPUs=\([0-9]*\).*/\1/p' <<<"$node")"
  memory="$(sed -n 's/.* RealMemory=\([0-9]*\).*/\1/p' <<<"$node")"
  [ -n "$cpus" ] && [ -n "$memory" ] || die "cannot read the node's processors and memory from: $node"
  cat >"$conf" <<CONF
# A single-node cluster for tests, written by local-cluster.sh.
ClusterName=brantolex
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmdTimeout=60
InactiveLimit=0
KillWait=5
MaxArraySize=10001
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
}

start() {
  if [ -n "$(alive "$dir/slurmctld.pid")" ]; then
    say "already running (SLURM_CONF=$conf)"
    return 0
  fi
  [ "$(id -u)" -eq 0 ] || die "start needs root (the daemons run as root here)"
  rm -rf "$dir"
  mkdir -p "$dir/state" "$dir/spool"
  chmod 700 "$dir"
  install_missing

  # munge: a key of our own, the daemon on a socket in the scratch folder.
  dd if=/dev/urandom of="$dir/munge.key" bs=1024 count=1 status=none
  chmod 400 "$dir/munge.key"
  timeout 30 munged --force --key-file="$dir/munge.key" --socket="$dir/munge.socket" \
    --pid-file="$dir/munged.pid" --log-file="$dir/munged.log" --seed-file="$dir/munged.seed" ||
    die "munged did not start"
  local waited=0
  until [ -S "$dir/munge.socket" ]; do
    [ $waited -ge $timeout_s ] && die "munged made no socket within ${timeout_s} s"
    sleep 1
    waited=$((waited + 1))
  done
  echo test | timeout 10 munge --socket="$dir/munge.socket" | timeout 10 unmunge --socket="$dir/munge.socket" \
    >/dev/null || die "munge cannot encode and decode a credential"

  write_conf
  export SLURM_CONF="$conf"
  timeout 30 slurmctld -f "$conf" -i || die "slurmctld did not start"
  timeout 30 slurmd -f "$conf" || die "slurmd did not start"

  waited=0
  local state=""
  while :; do
    state="$(timeout 10 sinfo -h -N -o '%T' 2>/dev/null | head -n 1 || true)"
    [ "$state" = "idle" ] && break
    [ $waited -ge $timeout_s ] && die "the node is not idle after ${timeout_s} s (sinfo says: ${state:-nothing})"
    sleep 1
    waited=$((waited + 1))
  done
  say "running: node $(hostname -s) idle; SLURM_CONF=$conf"
}

stop() {
  local pid name
  for name in slurmd slurmctld munged; do
    pid="$(alive "$dir/$name.pid" || true)"
    [ -z "$pid" ] && continue
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$dir"
  say "stopped"
}

status() {
  if [ -n "$(alive "$dir/slurmctld.pid")" ]; then
    SLURM_CONF="$conf" timeout 10 sinfo || true
  else
    say "not running"
    return 1
  fi
}

case "${1:-}" in
start) start ;;
stop) stop ;;
status) status ;;
conf) echo "$conf" ;;
*) echo "usage: $0 start|stop|status|conf" >&2; exit 2 ;;
esac
