# Sourced: telling a live process from a dead one whose number came back, the one way
# into a run's own namespaces, and running a command so that a signal to this script is
# taken at once.
#
#   process_id PID            prints "PID-START", START being the process's start time
#                             in clock ticks since boot: with it, a reused PID is not
#                             taken for the process that had it
#   process_live ID           whether the process that ID names still runs (a zombie, which
#                             has ended and waits only to be reaped, does not)
#   process_gone ID           the opposite
#   own_ns                    (as root) "${own_ns[@]}" PARENT COMMAND... runs COMMAND in
#                             a PID and mount namespace of its own, with its own /proc,
#                             which ends with COMMAND and dies with PARENT, the process
#                             that starts it: bash's $BASHPID, taken before it forks (and
#                             not where bash runs the command in its own stead, as the
#                             last of a bash -c); below, why
#   own_ns_unshare            the namespaces themselves, for a command whose parent
#                             cannot name itself (CTest, for the schedule's steps):
#                             /usr/bin/setpriv --pdeathsig KILL "${own_ns_unshare[@]}"
#                             COMMAND...
#   own_ns_start COMMAND...   starts "${own_ns[@]}" COMMAND in the background, its parent
#                             this shell; $! names it
#   run_waited COMMAND...     (as root) runs COMMAND (a program, or a function of this
#                             shell) in the background, in namespaces of its own (own_ns),
#                             and waits for it: bash holds a trap until a foreground
#                             command ends, so a signal to this script is taken at once
#   run_waited_end            ends the command run_waited is waiting for, if any, and
#                             everything it started, at once (for an EXIT trap)
#   wait_ended PID            waits for the background command PID until it has ended,
#                             though a trapped signal cut a wait short, and returns its
#                             exit status
#   fixed_layout              the command that a Wine program is started under:
#                             "${fixed_layout[@]}" LOADER PROGRAM... (below, why)

process_id() {
  local stat
  [[ "$1" =~ ^[0-9]+$ ]] || return 1
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  # The start time is field 22; the command name (field 2) is in parentheses and may
  # hold spaces, so the fields are counted after its closing one.
  # shellcheck disable=SC2086
  set -- ${stat##*) }
  printf '%s-%s\n' "${stat%% *}" "${20}"
}

process_live() {
  local id=$1 pid start stat
  pid=${id%%-*} start=${id#*-}
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  # shellcheck disable=SC2086
  set -- ${stat##*) }
  [[ "$1" != Z && "${20}" == "$start" ]]
}

process_gone() { ! process_live "$1"; }

# A signal to COMMAND alone would leave what it started (a pipeline's other commands,
# Wine's services and desktop, which detach themselves into sessions of their own, the
# programs timeout runs in process groups of their own) running on. The namespace's
# first process is COMMAND, and the kernel kills every process of the namespace, those of
# namespaces inside it too, when it dies; unshare's --kill-child kills it when unshare
# dies. unshare, in turn, dies with its parent, however that ends: a SIGKILL to a
# script's own PID reaches neither unshare nor anything below it, and unshare, taken over
# by PID 1, would keep the whole run going with nothing left to end it. setpriv sets the
# parent-death signal in the new process, after the fork: a parent that died before that
# sends none, so sh, started once the signal is set, checks that its parent is still
# PARENT. Its own /proc shows COMMAND its own numbers (a Wine server reads its clients'
# there). The programs are named by their paths, so that no stand-in first on PATH is
# taken for them. root_capable and run_containable try this very line.
own_ns_unshare=(/usr/bin/unshare --mount --propagation private --pid --fork --kill-child --mount-proc)
# shellcheck disable=SC2016 # sh's own expansions
own_ns=(/usr/bin/setpriv --pdeathsig KILL /bin/sh -c '[ "$PPID" = "$1" ] || {
    echo "own_ns: the process that started this ($1) has ended; nothing is run" >&2; exit 1; }
  shift; exec '"${own_ns_unshare[*]}"' "$@"' own_ns)

# bash forks before it expands an asynchronous command's words: PARENT is taken first.
own_ns_start() {
  local parent=$BASHPID
  "${own_ns[@]}" "$parent" "$@" &
}

waited_pid=''
run_waited() {
  local status=0
  if [[ "$(type -t "$1")" == function ]]; then
    # shellcheck disable=SC2016 # the inner shell's own "$@"
    own_ns_start bash -c "$(declare -f "$1")"'; "$@"' run_waited "$@"
  else
    own_ns_start "$@"
  fi
  waited_pid=$!
  wait "$waited_pid" || status=$?
  waited_pid=''
  return "$status"
}

run_waited_end() {
  [[ -n "$waited_pid" ]] || return 0
  kill -KILL "$waited_pid" 2>/dev/null || true
  wait "$waited_pid" 2>/dev/null || true
  waited_pid=''
}

wait_ended() {
  local status
  while :; do
    status=0
    wait "$1" || status=$?
    kill -0 "$1" 2>/dev/null || return "$status"
  done
}

# A Wine program starts with the kernel's address randomisation off, which the programs
# it starts inherit. Debian's Wine 8 has no preloader to reserve, before anything else
# is mapped, the addresses a Windows program expects. The kernel puts a 64-bit program's
# heap at a random page up to 1 GB above its loader, which sits at 0x7d000000, and about
# once in 8,000 starts the heap's first 132 KB cover 0x7ffe0000, where Wine must map the
# shared user data. Wine then ends the new process before any of its code has run
# ("failed to map the shared user data", unseen under WINEDEBUG=-all), and CreateProcess
# fails with ERROR_INTERNAL_ERROR (1359). Without randomisation the heap starts right
# above the loader, 48 MB below that page.
# shellcheck disable=SC2034 # used by the scripts that source this file
fixed_layout=(setarch --addr-no-randomize)
