# What the bench scripts share. A script sets `scriptname` and sources this file after its
# header comment, which ends at its "set -euo pipefail" line.

# The script's header comment, as its help text.
usage() { sed -n '2,/^set -euo/{/^#/{s/^# \{0,1\}//;p}}' "$0"; }
die() { echo "$scriptname: $*" >&2; exit 1; }
# Shows the logs that exist, then stops with the message.
failwith() {  # message log...
  local msg=$1 log
  shift
  for log in "$@"; do
    [ -s "$log" ] && cat "$log" >&2
  done
  die "$msg"
}
