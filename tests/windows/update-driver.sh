#!/usr/bin/env bash
# The stand-in browser of the Windows update test, started by velmo-kalvo.exe with --app=URL
# (Wine runs it as the Unix program it is). It asks the host what the page's update flow asks,
# over the same HTTP routes with the page's cookie and Origin, and writes each answer to
# $UPDATE_RECORD:
# - first start: for each description in $UPDATE_CASES (sorted; NN-NAME.json) but the last,
#   served as the endpoint's answer, a check and, when it offers a release, an install; the last
#   is the good release, checked here and then installed through the page itself
#   (stand-in-update.mjs: the notice's button, the progress, the restart);
# - a later start (the updated application, started again by the installer): it records that
#   and leaves at once.
set -u
url=$(printf '%s\n' "$@" | sed -n 's/^--app=//p')
origin=${url%%/\?*}
jar=$(mktemp)
trap 'rm -f "$jar"' EXIT
record() { printf '%s\n' "$*" >>"$UPDATE_RECORD"; }
call() {  # METHOD PATH: the answer's body
  curl -s -b "$jar" -H "Origin: $origin" -H 'Content-Type: application/json' -X "$1" \
    ${3:+--data "$3"} "$origin$2"
}
curl -s -c "$jar" -o /dev/null "$url"
starts=$(grep -c '^start ' "$UPDATE_RECORD" 2>/dev/null)
record "start $((starts + 1))"
record "host $(call GET /api/host)"
if [ "$starts" -gt 0 ]; then
  call POST '/api/heartbeat?gone=1' >/dev/null
  exit 0
fi
check_file=$UPDATE_SERVED/api/kalvo/v1/update/windows/x86_64/2.0.6
mkdir -p "$(dirname "$check_file")"
good=$(ls "$UPDATE_CASES"/*.json | tail -n1)
for description in "$UPDATE_CASES"/*.json; do
  name=$(basename "$description" .json)
  cp "$description" "$check_file"
  answer=$(call POST /api/update-check '{}')
  record "$name check $answer"
  [ "$description" = "$good" ] && break
  case $answer in '{"ok":{'*) record "$name install $(call POST /api/update-install '{}')" ;; esac
  record "$name downloads [$(ls -A "$UPDATE_DOWNLOADS" 2>/dev/null | grep -v '^\.install-lock$' | tr '\n' ' ')]"
done
STAND_IN_RECORD=$UPDATE_RECORD node "$(dirname "$0")/stand-in-update.mjs" "--app=$url"
