# Sourced: the things kept in /var/cache/quolmar-afk from run to run (the bare base, the
# bare root's set-up, the emulated machine's image, the Wine 10 root, the Wine prefix),
# each in a folder NAME-KEY, KEY a hash of what goes into it (comments aside), complete
# once it holds manifest.txt. Needs root-mounts.sh and work-folder.sh.
#
#   kept_prefix           where a kept image or root holds its Wine prefix
#   kept_key              prints the key of what comes on stdin
#   kept_code FUNCTION... prints, for a key, FUNCTION and every function it calls, and
#                         those call, as bash prints them (no comments): each function of
#                         the FUNCTIONs' own files and of the libraries that make what is
#                         kept (kept_libraries), so that no maker lists what it calls
#   kept_file FILE...     prints, for a key, FILE's lines but its comment and blank ones
#   kept_make NAME KEY MAKER
#                         sets kept to the folder NAME-KEY, and returns 0 once that is
#                         complete, found so or made; 1 when it cannot be, said on
#                         stderr. It looks under NAME's maker lock: one maker of NAME at
#                         a time, another waits (kept_wait, 40 min) and then finds it
#                         made. To make it, it removes the folders of other keys and what
#                         ended makers left, but none that a run still uses, and runs
#                         MAKER FOLDER, FOLDER being kept's making name (work_tmp), made
#                         empty for MAKER to fill; then writes FOLDER/manifest.txt, which
#                         makes it complete (the key, when and in how long it was made,
#                         and the lines MAKER added to kept_notes), and renames FOLDER
#                         into place. What MAKER starts inherits the lock (descriptor 6),
#                         so that no other maker starts while any of it lives; a process
#                         meant to outlive MAKER (a Wine server) must not (6>&-).
#                         Call it plainly, never under if, || or &&: bash runs MAKER with
#                         errexit off there. A failing MAKER then ends the caller's
#                         script (its own exit, or errexit's), whose EXIT trap calls
#                         kept_unmade; where errexit is off, kept_make removes FOLDER and
#                         returns 1 itself
#   kept_unmade           for an EXIT trap: removes what kept_make was making, if anything
#   kept_use FOLDER       holds FOLDER in use for as long as this shell and what it
#                         started live (a shared lock on FOLDER.use, descriptor 7), so
#                         that no maker removes it meanwhile; fails when it has gone
kept_cache=/var/cache/quolmar-afk
# shellcheck disable=SC2034 # the makers' and runners' own (make-image.sh, leg-runner.sh)
kept_prefix=/var/lib/quolmar-afk/wineprefix
kept_making=''
kept_notes=()
# A maker waits this long for another's lock (seconds); the harness's tests wait less.
kept_wait=2400

kept_key() { sha256sum | cut -c1-16; }

# The libraries whose functions go into what is kept. The others (process.sh, kept.sh,
# work-folder.sh, root-mounts.sh) only run a maker and keep what it made: a change there
# changes no kept thing, and remaking them all for it would cost the next run an hour.
kept_libraries=(root-install.sh)

# extdebug makes declare -F name the file a function was read from; set in this subshell
# alone, where it changes nothing else. Every function's file, and the words of each,
# are read at once: a fork for each function would cost each key a fifth of a second.
kept_code() (
  shopt -s extdebug
  local -A file_of=() words_of=() seen=() files=()
  local todo=("$@") names=() name file fn word
  mapfile -t names < <(compgen -A function)
  # "NAME LINE FILE" a line.
  while read -r name _ file; do file_of[$name]=$file; done < <(declare -F "${names[@]}")
  # "FUNCTION NAME..." a line: the functions whose names its text holds, each once. bash
  # prints a function from its header line "NAME () " on, a function defined inside it
  # indented.
  while read -r fn word; do words_of[$fn]=$word; done < <(declare -f | awk -v names="${names[*]}" '
    BEGIN { n = split(names, list, " "); for (i = 1; i <= n; i++) known[list[i]] }
    /^[^ \t]+ \(\) *$/ { fn = $1; next }
    { line = $0
      while (match(line, /[A-Za-z_][A-Za-z0-9_]*/)) {
        word = substr(line, RSTART, RLENGTH); line = substr(line, RSTART + RLENGTH)
        if ((word in known) && !((fn, word) in said)) { said[fn, word]; calls[fn] = calls[fn] " " word } } }
    END { for (fn in calls) print fn calls[fn] }')
  for fn in "$@"; do
    [[ -n "${file_of[$fn]:-}" ]] || { echo "kept: no function $fn to key on" >&2; exit 1; }
    files[${file_of[$fn]}]=1
  done
  while ((${#todo[@]})); do
    fn=${todo[-1]}
    unset 'todo[-1]'
    [[ -z "${seen[$fn]:-}" ]] || continue
    seen[$fn]=1
    for word in ${words_of[$fn]:-}; do
      file=${file_of[$word]:-}
      [[ -n "$file" && -z "${seen[$word]:-}" ]] || continue
      [[ -n "${files[$file]:-}" || " ${kept_libraries[*]} " == *" ${file##*/} "* ]] && todo+=("$word")
    done
  done
  mapfile -t names < <(printf '%s\n' "${!seen[@]}" | sort)
  declare -f "${names[@]}"
)

kept_file() { sed -E '/^[[:space:]]*#/d; /^[[:space:]]*$/d' "$@"; }

kept_make() {
  local name=$1 key=$2 maker=$3 old t0 status
  kept=$kept_cache/$name-$key
  mkdir -p "$kept_cache" || return 1
  exec 6>"$kept_cache/$name.lock" || return 1
  if ! flock -n 6; then
    echo "kept: another maker holds $kept_cache/$name.lock; waiting (up to $((kept_wait / 60)) min)" >&2
    flock -w "$kept_wait" 6 || { echo "kept: FAILED: $kept_cache/$name.lock is still held" >&2; exec 6>&-; return 1; }
  fi
  if [[ -f "$kept/manifest.txt" ]]; then
    exec 6>&-
    return 0
  fi
  # Under the lock no maker is at work: every other folder of NAME's is an old key's or
  # what an ended maker left, and so is an incomplete NAME-KEY.
  for old in "$kept_cache/$name"-*; do
    [[ -e "$old" && "$old" != *.use ]] || continue
    kept_remove "$old" || echo "kept: $old is in use; kept until a later run" >&2
  done
  kept_making=$(work_tmp "$kept")
  if [[ -e "$kept" || -e "$kept_making" ]] || ! mkdir "$kept_making"; then
    echo "kept: FAILED: $kept or $kept_making is in use, and no new one can be made there" >&2
    kept_making=''
    exec 6>&-
    return 1
  fi
  kept_notes=()
  t0=$SECONDS
  # Plainly, so that errexit holds inside MAKER: its status is read only where it is off.
  "$maker" "$kept_making"
  status=$?
  if ((status == 0)); then
    {
      echo "key: $key"
      echo "made: $(date -u +%FT%TZ) in $((SECONDS - t0)) s"
      ((${#kept_notes[@]} == 0)) || printf '%s\n' "${kept_notes[@]}"
    } >"$kept_making/manifest.txt" && mv -T "$kept_making" "$kept" || status=$?
  fi
  if ((status != 0)); then
    echo "kept: FAILED: making $kept (exit $status)" >&2
    kept_unmade
    exec 6>&-
    return 1
  fi
  kept_making=''
  echo "kept: $kept made in $((SECONDS - t0)) s" >&2
  exec 6>&-
}

kept_unmade() {
  [[ -n "$kept_making" ]] || return 0
  rm -rf --one-file-system "$kept_making"
  kept_making=''
}

# kept_remove FOLDER: removes FOLDER unless a run holds it (kept_use) or a process or
# mount uses it. Under the maker lock, a *.tmp folder (work_tmp) is an ended maker's.
kept_remove() {
  local folder=$1
  (
    exec 5>"$folder.use"
    flock -n -x 5 || exit 1
    ! root_in_use "$folder" || exit 1
    echo "kept: removing $folder" >&2
    rm -rf --one-file-system "$folder" || exit 1
    rm -f "$folder.use"
  )
}

kept_use() {
  # A folder gone already gets no FOLDER.use: nothing would remove that file.
  [[ -f "$1/manifest.txt" ]] || return 1
  exec 7>"$1.use"
  flock -s -w 1800 7 || { echo "kept: $1 stays locked for removal" >&2; return 1; }
  [[ -f "$1/manifest.txt" ]]
}
