# shellcheck shell=bash
# Sourced by the test beds' scripts: the processes a bed started, found through /proc.

# Prints the pid of each running process (zombies do not count: a bed that failed to start stops
# its programs before it can reap them) whose process group ("group") or session ("session") is
# ID; with a third argument "any", only the first one found.
processes_of() {
  local field stat line fields
  case "$1" in group) field=2 ;; session) field=3 ;; *) return 2 ;; esac
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    # The fields after the command's name: state, parent, group, session, ...
    read -r -a fields <<<"${line##*) }"
    if [ "${fields[$field]}" = "$2" ] && [ "${fields[0]}" != Z ]; then
      stat=${stat#/proc/}
      echo "${stat%/stat}"
      if [ "${3:-}" = any ]; then return 0; fi
    fi
  done
}

# Waits until no process of the group or session ID runs, 5 s at most; fails if one still does.
await_end() {
  local deadline=$((SECONDS + 5))
  while [ -n "$(processes_of "$1" "$2" any)" ]; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
