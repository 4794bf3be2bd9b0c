# Sourced: the processors a run has, and how the emulated machine uses them.
#
#   cpus_allowed      prints the processors this process may run on (its affinity, which
#                     a container's cpuset narrows too), one number each, in order
#   cpus_listed LIST  prints those of LIST, written as the kernel writes it ("0-3,6")
#   kvm_usable        whether the emulated machine gets the kernel's hardware
#                     virtualisation (/dev/kvm opens for reading and writing); where it
#                     does not, it runs under TCG on its own clock, on one processor
#                     (tests/vm/boot.sh)

cpus_allowed() { cpus_listed "$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)"; }

cpus_listed() {
  local range first last cpu
  [[ "$1" =~ ^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$ ]] ||
    { echo "cpus: not a list of processors: '$1'" >&2; return 1; }
  for range in ${1//,/ }; do
    first=${range%-*} last=${range#*-}
    for ((cpu = first; cpu <= last; cpu++)); do printf '%s\n' "$cpu"; done
  done
}

kvm_usable() { [[ -r /dev/kvm && -w /dev/kvm ]]; }
