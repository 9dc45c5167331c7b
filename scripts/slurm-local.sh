#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for tests and trials of
# deploy/slurm/ (docs/scale.md): as root, without systemd.
#
#   bash scripts/slurm-local.sh start   # installs slurm-wlm and munge if missing, starts munged, slurmctld, slurmd
#   bash scripts/slurm-local.sh stop    # stops the three by the process ids start recorded
#   bash scripts/slurm-local.sh env     # prints the line that points Slurm's commands at it
#
# Everything lives in $FIELDPOT_SLURM_DIR (default /tmp/fieldpot-slurm): the
# configuration, munge's key and socket, state, logs and the process ids.
# Slurm's commands find the cluster through SLURM_CONF=$FIELDPOT_SLURM_DIR/slurm.conf.
# The cluster listens on ports $FIELDPOT_SLURM_PORT (default 6917) and the
# next, away from a real Slurm's 6817 and 6818. start exits 3, with the reason on stderr, when the cluster cannot
# start here (not root, packages missing, a daemon that does not come up);
# it stops whatever it started then.
set -euo pipefail

dir=${FIELDPOT_SLURM_DIR:-/tmp/fieldpot-slurm}
conf="$dir/slurm.conf"
node=$(hostname -s)
ready_seconds=${FIELDPOT_SLURM_WAIT:-30}
port=${FIELDPOT_SLURM_PORT:-6917}

say() { echo "slurm-local: $*" >&2; }
cannot() { say "cannot start: $*"; exit 3; }

# The process of a pid file, when it still runs the program named there
# (a recorded id may have been reused by another program since).
running_pid() {
  local file="$dir/$1.pid" pid
  [ -s "$file" ] || return 1
  pid=$(cat "$file")
  [ -r "/proc/$pid/comm" ] && [ "$(cat "/proc/$pid/comm")" = "$1" ] && echo "$pid"
}

stop_one() {
  local name=$1 pid i
  if pid=$(running_pid "$name"); then
    kill "$pid" 2>/dev/null || true
    for i in $(seq 50); do
      [ -d "/proc/$pid" ] || break
      sleep 0.1
    done
    if [ -d "/proc/$pid" ]; then
      say "$name ($pid) did not stop in 5 s; killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$dir/$name.pid"
}

stop() {
  # In the reverse order of start: the node, the controller, then munge.
  stop_one slurmd
  stop_one slurmctld
  stop_one munged
}

# Starts `name` in the foreground of a background job, so that its id is
# the one recorded; its output goes to its log.
launch() {
  local name=$1
  shift
  setsid "$@" >>"$dir/$name.log" 2>&1 </dev/null &
  echo $! >"$dir/$name.pid"
}

write_config() {
  local cpus memory
  cpus=$(nproc)
  memory=$(awk '/MemTotal/ { print int($2 / 1024 * 0.8) }' /proc/meminfo)
  cat >"$conf" <<EOF
# A one-node cluster for tests (scripts/slurm-local.sh).
ClusterName=fieldpot
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.daemon.pid
SlurmdPidFile=$dir/slurmd.daemon.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
# No cgroups and no systemd: processes are tracked through /proc.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
# Finished jobs stay visible to scontrol for a while, so tests can read their state.
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=local Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
}

start() {
  [ "$(id -u)" -eq 0 ] || cannot "must run as root (the daemons run as root here)"
  if ! command -v slurmctld >/dev/null || ! command -v slurmd >/dev/null || ! command -v munged >/dev/null; then
    say "installing slurm-wlm and munge"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends slurm-wlm munge >"$dir.apt.log" 2>&1 ||
      cannot "apt-get install slurm-wlm munge failed (see $dir.apt.log)"
  fi
  if running_pid slurmctld >/dev/null || running_pid slurmd >/dev/null || running_pid munged >/dev/null; then
    say "already running; stopping it first"
    stop
  fi
  rm -rf "$dir"
  mkdir -p "$dir/state" "$dir/spool"
  chmod 700 "$dir"
  trap 'stop; exit 3' ERR

  head -c 1024 /dev/urandom >"$dir/munge.key"
  chmod 400 "$dir/munge.key"
  launch munged munged --foreground --force --socket="$dir/munge.socket" --key-file="$dir/munge.key" \
    --log-file="$dir/munged.log" --pid-file="$dir/munged.daemon.pid" --seed-file="$dir/munged.seed"
  for i in $(seq 50); do
    [ -S "$dir/munge.socket" ] && break
    sleep 0.1
  done
  if [ ! -S "$dir/munge.socket" ]; then
    stop
    cannot "munged did not come up: $(tail -n 1 "$dir/munged.log" 2>/dev/null)"
  fi

  write_config
  export SLURM_CONF="$conf"
  launch slurmctld slurmctld -D -f "$conf"
  launch slurmd slurmd -D -f "$conf" -N "$node"
  local state=""
  for i in $(seq $((ready_seconds * 5))); do
    state=$(sinfo -h -n "$node" -o %t 2>/dev/null || true)
    case "$state" in
      idle*|mix*|alloc*) break ;;
      down*|drain*) scontrol update nodename="$node" state=resume >/dev/null 2>&1 || true ;;
    esac
    for name in munged slurmctld slurmd; do
      if ! running_pid "$name" >/dev/null; then
        stop
        cannot "$name exited: $(tail -n 1 "$dir/$name.log" 2>/dev/null)"
      fi
    done
    sleep 0.2
  done
  case "$state" in
    idle*|mix*|alloc*) ;;
    *)
      stop
      cannot "the node is not ready after $ready_seconds s (state '${state:-unknown}'; see $dir/slurmd.log)"
      ;;
  esac
  trap - ERR
  say "running: munged $(cat "$dir/munged.pid"), slurmctld $(cat "$dir/slurmctld.pid"), slurmd $(cat "$dir/slurmd.pid")"
  echo "export SLURM_CONF=$conf"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  env) echo "export SLURM_CONF=$conf" ;;
  *) echo "usage: bash scripts/slurm-local.sh start|stop|env" >&2; exit 2 ;;
esac
