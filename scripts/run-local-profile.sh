#!/usr/bin/env bash
# The local profile of scripts/run.sh (which installs the Debian packages first):
# builds the gated page and the application for it, starts the identity
# emulator and the account service on 127.0.0.1, waits until both answer, runs
# the application and stops both when it ends. The emulator sends no e-mail:
# each verification or password-reset link is printed here as it appears.
# The emulator's accounts are kept between runs in the application's data folder
# (sign-ins are not: the emulator refuses the tokens it issued before it restarted).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

profile_value() { sed -n "s/^VITE_$1=//p" web/.env.localprofile; }
project=$(profile_value IDENTITY_PROJECT_ID)
identity_origin=$(profile_value IDENTITY_EMULATOR)
account_origin=$(profile_value BACKEND_HOST)
page_origin=tabrelle://localhost
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
accounts_dir=$data_home/com.tabrelle.desktop/local-profile/identity-emulator
firebase=web/test-tools/node_modules/firebase-tools/lib/bin/firebase.js
mkdir -p build/local
log_dir=$root/build/local/logs
mkdir -p "$log_dir"

# True when a package folder was installed after its lock file last changed.
installed() { [[ $1/node_modules/.package-lock.json -nt $1/package-lock.json ]]; }

# The emulator's package folder is large: install it while the rest builds.
tools_pid=
if [[ ! -f $firebase ]] || ! installed web/test-tools; then
  echo "run: installing the identity emulator (web/test-tools, once; log in $log_dir/test-tools.log)"
  (cd web/test-tools && npm ci --no-audit --no-fund >"$log_dir/test-tools.log" 2>&1) &
  tools_pid=$!
fi

installed web || (cd web && npm ci --no-audit --no-fund)
# The page is built again only when one of its inputs changed since the last build.
page_inputs=(web/src web/public web/index.html web/.env web/.env.localprofile web/package-lock.json
  web/vite.config.ts web/tsconfig.json)
if [[ ! -f web/dist-local/index.html ]] ||
  [[ -n $(find "${page_inputs[@]}" -newer web/dist-local/index.html -print -quit) ]]; then
  (cd web && npx tsc -b && npx vite build --mode localprofile --outDir dist-local --logLevel warn)
fi
cmake --preset local
cmake --build --preset local --target tabrelle tabrelle-local-account

if [[ -n $tools_pid ]] && ! wait "$tools_pid"; then
  echo "run: installing web/test-tools failed; see $log_dir/test-tools.log" >&2
  exit 1
fi

port_of() { echo "${1##*:}"; }
answers() { [[ $(curl -s -o /dev/null -m 2 -w '%{http_code}' "$1" || true) != 000 ]]; }
app=build/local/src/desktop/tabrelle
# A second start while the application runs: its own second start brings the
# running window forward (the services of the first run are still up).
lock_file=$data_home/Tabrelle/app.lock
running_pid=$(cat "$lock_file" 2>/dev/null || true)
if [[ $running_pid =~ ^[0-9]+$ ]] && kill -0 "$running_pid" 2>/dev/null &&
  [[ $(readlink "/proc/$running_pid/exe" 2>/dev/null) == "$root/$app" ]]; then
  echo "run: Tabrelle is already running (PID $running_pid); showing its window"
  exec "$app" "$@"
fi
for origin in "$identity_origin" "$account_origin"; do
  if answers "$origin/"; then
    cat >&2 <<TEXT
run: something already listens on $origin, which the local profile needs.
run: Tabrelle is not running from this checkout; another scripts/run.sh (from another
run: checkout) or its identity emulator may still be running. 'ss -ltnp' names the process
run: that holds port $(port_of "$origin"); stop it and start again.
TEXT
    exit 1
  fi
done

run_dir=$(mktemp -d /tmp/tabrelle-local-XXXXXX)
emulator_pid= service_pid= links_pid=
stop_services() {
  trap - EXIT INT TERM
  [[ -n $links_pid ]] && kill "$links_pid" 2>/dev/null
  if [[ -n $service_pid ]]; then
    kill "$service_pid" 2>/dev/null
    wait "$service_pid" 2>/dev/null || true
  fi
  if [[ -n $emulator_pid ]] && kill -0 "$emulator_pid" 2>/dev/null; then
    # SIGINT lets the emulator write its accounts out before it ends.
    kill -INT -- "-$emulator_pid" 2>/dev/null || true
    for _ in $(seq 1 60); do kill -0 "$emulator_pid" 2>/dev/null || break; sleep 0.25; done
    kill -KILL -- "-$emulator_pid" 2>/dev/null || true
  fi
  rm -rf "$run_dir"
}
trap stop_services EXIT
trap 'exit 130' INT TERM

mkdir -p "$accounts_dir"
cat >"$run_dir/firebase.json" <<JSON
{"emulators": {"auth": {"host": "127.0.0.1", "port": $(port_of "$identity_origin")},
               "ui": {"enabled": false}, "singleProjectMode": true}}
JSON
: >"$log_dir/identity-emulator.log"
# A session of its own, so that stopping it reaches every process it started;
# a private temporary folder, because the emulator keeps a file there per
# project that other emulators of the same project (tests) would share.
HOME=$run_dir XDG_CONFIG_HOME=$run_dir TMPDIR=$run_dir FIREBASE_CLI_DISABLE_UPDATE_CHECK=true CI=true \
  setsid bash -c 'echo $$ >"$0"; exec "$@"' "$run_dir/emulator.pid" \
  node "$firebase" emulators:start --only auth --project "$project" \
  --config "$run_dir/firebase.json" --import "$accounts_dir" --export-on-exit "$accounts_dir" \
  >"$log_dir/identity-emulator.log" 2>&1 </dev/null &
for _ in $(seq 1 200); do [[ -s $run_dir/emulator.pid ]] && break; sleep 0.05; done
emulator_pid=$(cat "$run_dir/emulator.pid" 2>/dev/null || true)
build/local/local/tabrelle-local-account --port "$(port_of "$account_origin")" \
  --project "$project" --origin "$page_origin" >"$log_dir/account-service.log" 2>&1 &
service_pid=$!

# Both services still running; otherwise says which ended, with its log.
services_alive() {
  if [[ -z $emulator_pid ]] || ! kill -0 "$emulator_pid" 2>/dev/null; then
    echo "run: the identity emulator ended; its log:" >&2
    cat "$log_dir/identity-emulator.log" >&2
    return 1
  fi
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "run: the account service ended; its log:" >&2
    cat "$log_dir/account-service.log" >&2
    return 1
  fi
}
services_answer() {
  answers "$identity_origin/emulator/v1/projects/$project/config" && answers "$account_origin/"
}
for _ in $(seq 1 480); do
  services_alive || exit 1
  services_answer && break
  sleep 0.25
done
services_alive || exit 1
if ! services_answer; then
  echo "run: the local services did not answer within 2 minutes; see $log_dir/" >&2
  exit 1
fi

# Every e-mail the emulator would send, as a link on this terminal.
tail -n +1 -F "$log_dir/identity-emulator.log" 2>/dev/null > >(
  sed -un 's/^.*\(To verify the email address\|To reset the password\)/\1/p') &
links_pid=$!

cat <<TEXT
run: local profile. Sign-in runs on this machine ($identity_origin, $account_origin).
run: create an account with any e-mail address and a password of 6 or more characters;
run: its verification link appears below: open it in a browser (or with curl), then
run: click "I've Verified My Email". Accounts are kept in $accounts_dir.
TEXT

status=0
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  xvfb-run -a -s "-screen 0 1600x1200x24" "$app" "$@" || status=$?
else
  "$app" "$@" || status=$?
fi
exit "$status"
