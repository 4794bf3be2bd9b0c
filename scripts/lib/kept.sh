# Sourced: the folders kept in /var/cache/quolmar-afk from run to run (the emulated
# machine's image, the Wine 10 root), each named NAME-KEY, KEY a hash of what goes into
# it, and complete once it holds manifest.txt. Needs root-mounts.sh.
#
#   kept_prefix           where a kept image or root holds its Wine prefix
#   kept_key              prints the key of what comes on stdin
#   kept_find NAME KEY    for a maker: takes NAME's maker lock (waiting up to 40 min
#                         for another maker) and sets kept to the folder NAME-KEY; when
#                         that is complete, prints it and exits 0; otherwise removes
#                         the folders of other keys and what interrupted makers left,
#                         but none that a run still uses, and returns: the caller makes
#                         it under another name (work_tmp) and renames that into place
#                         once complete
#   kept_manifest FOLDER LINE...
#                         writes FOLDER/manifest.txt, which makes it complete: the
#                         caller's key, when and in how long since t0 it was made, the
#                         LINEs, the caller's packages and where the Wine prefix is
#                         (kept_manifest_prefix, by default kept_prefix; empty for a
#                         folder that holds none, the bare root's set-up)
#   kept_use FOLDER       holds FOLDER in use for as long as this shell and what it
#                         started live (a shared lock on FOLDER.use, descriptor 7), so
#                         that no maker removes it meanwhile; fails when it has gone
kept_cache=/var/cache/quolmar-afk
kept_prefix=/var/lib/quolmar-afk/wineprefix

kept_key() { sha256sum | cut -c1-16; }

kept_find() {
  local name=$1 key=$2 old
  kept=$kept_cache/$name-$key
  mkdir -p "$kept_cache"
  exec 6>"$kept_cache/$name.lock"
  if ! flock -n 6; then
    echo "kept: another maker holds $kept_cache/$name.lock; waiting (up to 40 min)" >&2
    flock -w 2400 6 || { echo "kept: FAILED: $kept_cache/$name.lock is still held" >&2; exit 1; }
  fi
  if [[ -f "$kept/manifest.txt" ]]; then
    echo "$kept"
    exit 0
  fi
  for old in "$kept_cache/$name"-*; do
    [[ -e "$old" && "$old" != "$kept" && "$old" != *.use ]] || continue
    kept_remove "$old" || echo "kept: $old is in use; kept until a later run" >&2
  done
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

kept_manifest() {
  local folder=$1; shift
  # shellcheck disable=SC2154 # key, t0 and packages are the maker's own (make-image.sh, make-root.sh)
  {
    echo "key: $key"
    echo "made: $(date -u +%FT%TZ) in $((SECONDS - t0)) s"
    printf '%s\n' "$@"
    echo "packages: ${packages[*]}"
    [[ -z "${kept_manifest_prefix-$kept_prefix}" ]] || echo "wine prefix: ${kept_manifest_prefix-$kept_prefix}"
  } >"$folder/manifest.txt"
}

kept_use() {
  exec 7>"$1.use"
  flock -s -w 1800 7 || { echo "kept: $1 stays locked for removal" >&2; return 1; }
  [[ -f "$1/manifest.txt" ]]
}
