# shellcheck shell=bash disable=SC2034,SC2154  # variables set for, or by, the sourcing script
# bench/lib.sh: what the bench scripts share, sourced by each of them after `set -euo pipefail`
# and after setting `bench` (their name in messages). Defines `here` (this folder), `root` (the
# checkout), `tools` (ours, rclone, aws) and the functions below; the script then calls, in order:
#
#   parse_options "$@"             --storage radosgw|s3rver (default radosgw), --runs N (>= 3), -h
#   need_tools TOOL...             each must be on the PATH (scripts/setup installs them)
#   start_work                     a temporary folder `work`, removed with the devstack at exit
#   build_drivers TARGET...        our drivers, Release, in build-bench/; `build` is that folder
#   start_storage                  the devstack's storage server: `endpoint`, the keys and the
#                                  peers' settings in the environment, `rc`, `aws_big`, ...
#   start_nginx ROOT / stop_nginx  nginx serving ROOT's files on loopback: `nginx_endpoint`
#   make_buckets                   one bucket per tool: bench-ours, bench-rclone, bench-aws
#   run_scenarios                  every scenario × run × tool, timed, into `results`
#   print_table LABEL [--rss-max]  the table of medians and ratios, LABEL on its last line
#
# and defines before run_scenarios: `scenarios` ("name=title" in table order), `command_for TOOL
# SCENARIO` (sets `cmd`), `check TOOL SCENARIO RUN` (fails the run on a wrong result; the client's
# output is in $work/out.log) and optionally `before_run TOOL SCENARIO`.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
tools=(ours rclone aws)
# Limits: no single transfer may take longer than this, nor the devstack longer to start.
step_limit=600

log() { printf '%s\n' "$*" >&2; }
fail() {
  echo "$bench: $*" >&2
  exit 1
}
usage_error() {
  echo "$bench: $*" >&2
  exit 2
}
# The script's header comment without its "# ": its usage.
usage() { awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"; }

parse_options() {
  storage=radosgw
  runs=3
  while (($#)); do
    case "$1" in
      --storage) storage=${2:?--storage wants radosgw or s3rver}; shift 2 ;;
      --storage=*) storage=${1#*=}; shift ;;
      --runs) runs=${2:?--runs wants a number}; shift 2 ;;
      --runs=*) runs=${1#*=}; shift ;;
      -h | --help) usage; exit 0 ;;
      *) usage_error "unknown argument $1" ;;
    esac
  done
  case "$storage" in radosgw | s3rver) ;; *) usage_error "--storage radosgw|s3rver" ;; esac
  if ! [[ "$runs" =~ ^[0-9]+$ ]] || ((runs < 3)); then usage_error "--runs wants 3 or more"; fi
}

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs it)"
  done
}

start_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bench.XXXXXX")
  env_file="$work/env"
  trap cleanup EXIT
  trap 'exit 130' INT TERM
}

# Stops the devstack and nginx this script started (only those) and removes their data and the
# script's folders, however it ends.
cleanup() {
  local status=$?
  stop_nginx
  if [ -f "$env_file" ]; then
    timeout 120 "$root/devstack/down" --env-file "$env_file" >/dev/null 2>&1 ||
      echo "$bench: devstack/down failed; see $work/up.log" >&2
  fi
  rm -rf "$work" ${memory_work:+"$memory_work"}
  exit "$status"
}

# A temporary folder in memory (tmpfs), removed at exit: `memory_work`, else the work folder when
# the machine has no /dev/shm. Where a file system's own cost would hide the client's.
memory_folder() {
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    memory_work=$(mktemp -d /dev/shm/tarnwick-bench.XXXXXX)
  else
    memory_work="$work/memory"
    mkdir -p "$memory_work"
  fi
}

# Our drivers, built in Release in their own build directory.
build_drivers() {
  build="$root/build-bench"
  # The program packs the page, so the build wants it built first (a fresh clone has none yet).
  if [ ! -f "$root/frontend/dist/index.html" ]; then
    log "building the page (make frontend)"
    make -C "$root" frontend >"$work/frontend.log" 2>&1 || { cat "$work/frontend.log" >&2; exit 1; }
  fi
  if [ ! -f "$build/CMakeCache.txt" ]; then
    # -O2: GCC 12's -O3 raises false -Wmaybe-uninitialized / -Wrestrict warnings, errors under -Werror.
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" >"$work/cmake.log" 2>&1 ||
      { cat "$work/cmake.log" >&2; exit 1; }
  fi
  log "building $* ($build)"
  cmake --build "$build" -j2 --target "$@" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
}

start_storage() {
  log "starting the devstack ($storage) in $work"
  timeout "$step_limit" "$root/devstack/up" --detach --storage "$storage" --data "$work/devstack" \
    --env-file "$env_file" --api-port 0 --idp-port 0 --storage-port 0 --release-port 0 \
    >"$work/up.log" 2>&1 || { cat "$work/up.log" >&2; exit 1; }
  local line re
  line=$(grep -m1 -E '^# storage \([a-z0-9]+\): ' "$work/devstack/devstack.log" || true)
  re='^# storage \(([a-z0-9]+)\): ([^ ]+) region ([^,]+), keys ([^/ ]+)/([^ ]+)$'
  [[ "$line" =~ $re ]] || fail "no storage line in the devstack log"
  endpoint=${BASH_REMATCH[2]}
  export AWS_REGION=${BASH_REMATCH[3]}
  export AWS_ACCESS_KEY_ID=${BASH_REMATCH[4]}
  export AWS_SECRET_ACCESS_KEY=${BASH_REMATCH[5]}
  unset AWS_SESSION_TOKEN AWS_PROFILE AWS_DEFAULT_PROFILE
  # rclone 1.60 fails when AWS_CA_BUNDLE is set, and nothing here is https.
  unset AWS_CA_BUNDLE
  export AWS_SHARED_CREDENTIALS_FILE=/dev/null
  export AWS_EC2_METADATA_DISABLED=true AWS_PAGER=""
  export RCLONE_CONFIG_BENCH_ENDPOINT="$endpoint"
  # rclone may write its config back; it gets a copy.
  cp "$here/rclone.conf" "$work/rclone.conf"
  # s3rver gives a multipart object the MD5 of its bytes as ETag, not S3's "<MD5 of the parts'
  # MD5s>-<parts>", which rclone takes for a corrupted upload; there it skips that comparison.
  if [ "$storage" = s3rver ]; then export RCLONE_S3_USE_MULTIPART_ETAG=false; fi
  log "storage at $endpoint"

  # The peers as every scenario runs them. The big file goes up in 16 MiB parts, 8 at once, and a
  # folder's files 32 at once, in rclone as in the AWS CLI's settings files.
  rc=(rclone --config "$work/rclone.conf" -q --no-check-dest)
  # The big file comes down in 8 ranged streams, from 16 MiB up.
  rc_big_up=("${rc[@]}" --s3-chunk-size 16M --s3-upload-concurrency 8)
  rc_big_down=("${rc[@]}" --multi-thread-streams 8 --multi-thread-cutoff 16M)
  rc_folder=("${rc[@]}" --transfers 32 --checkers 32)
  aws_cli aws_big big "$endpoint"
  aws_cli aws_folder folder "$endpoint"
}

# The AWS CLI with the settings of bench/aws_<settings>.config against `endpoint`, into the array
# named `into`.
aws_cli() { # into settings endpoint
  local -n into=$1
  into=(env "AWS_CONFIG_FILE=$here/aws_$2.config" /usr/bin/aws --endpoint-url "$3" --only-show-errors --no-progress)
}

# nginx (Debian's nginx-light) serving the files under ROOT as they are, ranges included, on
# 127.0.0.1 at a free port, with bench/nginx.conf and everything it writes in the work folder:
# `nginx_endpoint`. It runs in the foreground of a background job whose ID is kept, and stops at
# stop_nginx or at exit.
start_nginx() { # root
  local dir="$work/nginx" port
  mkdir -p "$dir/tmp"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  sed -e "s|@DIR@|$dir|g" -e "s|@ROOT@|$1|g" -e "s|@PORT@|$port|g" \
    -e "s|@USER@|$(id -un) $(id -gn)|g" "$here/nginx.conf" >"$dir/nginx.conf"
  /usr/sbin/nginx -c "$dir/nginx.conf" -p "$dir" -e "$dir/error.log" >"$dir/out.log" 2>&1 &
  nginx_pid=$!
  nginx_endpoint="http://127.0.0.1:$port"
  for _ in $(seq 50); do
    # Any answer will do: the root itself is not served.
    if curl -s -o /dev/null "$nginx_endpoint/"; then
      log "nginx at $nginx_endpoint"
      return
    fi
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.2
  done
  cat "$dir/out.log" "$dir/error.log" >&2 2>/dev/null || true
  fail "nginx did not start"
}

stop_nginx() {
  [ -n "${nginx_pid:-}" ] || return 0
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
}

make_buckets() {
  local tool
  for tool in "${tools[@]}"; do
    "$build/bench/tarnwick_storage_driver" --endpoint "$endpoint" make-bucket "s3://bench-$tool"
  done
}

# --- data -----------------------------------------------------------------------------------------
make_random_file() { # path MiB
  head -c $(($2 * 1024 * 1024)) /dev/urandom >"$1"
}

# COUNT files of 64 KiB of random bytes, spread evenly over 20 folders d00 … d19 of DIR.
make_small_files() { # dir count
  local dir=$1 count=$2 each=$(($2 / 20)) n made
  for n in $(seq -w 0 19); do
    mkdir -p "$dir/d$n"
    head -c $((each * 65536)) /dev/urandom | (cd "$dir/d$n" && split -b 65536 -a 4 -d - f)
  done
  made=$(find "$dir" -type f | wc -l)
  [ "$made" -eq "$count" ] || fail "made $made files in $dir, not $count"
}

# A folder's fingerprint: the SHA-256 of every file's path and SHA-256, in path order.
fingerprint() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1); }

# --- checks ---------------------------------------------------------------------------------------
# Object count and bytes under s3://bucket/prefix, from a listing by the AWS CLI (not timed).
stored() { # bucket prefix -> "<objects> <bytes>"
  AWS_CONFIG_FILE="$here/aws_folder.config" /usr/bin/aws --endpoint-url "$endpoint" s3api list-objects-v2 --bucket "$1" \
    --prefix "$2" --query '[length(Contents), sum(Contents[].Size)]' --output text |
    awk '{ n += $1; bytes += $2 } END { printf "%d\t%d\n", n, bytes }' # one line per page
}

expect_same() { # tool scenario got want
  [ "$3" = "$4" ] || fail "$1 $2 gave a wrong result: $3, not $4"
}

# What tool stored under s3://bench-<tool>/<prefix> must be `objects` objects of `bytes` in all.
expect_stored() { # tool scenario prefix objects bytes
  expect_same "$1" "$2" "$(stored "bench-$1" "$3")" "$4	$5"
}

# --- the runs -------------------------------------------------------------------------------------
# Each scenario `runs` times, the tools interleaved within each run, every run checked. One line
# per run in $results: scenario, tool, run, wall s, CPU s, peak RSS KiB, connections, user s, sys s.
run_scenarios() {
  results="$work/results.tsv"
  : >"$results"
  local scenario run tool wall user sys rss conns
  for scenario in "${scenarios[@]%%=*}"; do
    for run in $(seq 1 "$runs"); do
      for tool in "${tools[@]}"; do
        if declare -F before_run >/dev/null; then before_run "$tool" "$scenario"; fi
        command_for "$tool" "$scenario"
        log "$scenario run $run: $tool"
        # The page cache is warm for every tool alike: the source data was just written or read.
        sync
        if ! timeout "$step_limit" /usr/bin/time -f '%e %U %S %M' -o "$work/time" "${cmd[@]}" \
          >"$work/out.log" 2>&1; then
          echo "$bench: $tool $scenario failed:" >&2
          cat "$work/out.log" >&2
          exit 1
        fi
        check "$tool" "$scenario" "$run"
        read -r wall user sys rss < <(tail -n1 "$work/time")
        conns=$(sed -n 's/^connections opened: //p' "$work/out.log")
        log "  wall $wall s, user $user s, sys $sys s, peak RSS $rss KiB${conns:+, $conns connections}"
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$scenario" "$tool" "$run" "$wall" \
          "$(python3 -c "print(round($user + $sys, 2))")" "$rss" "${conns:--}" "$user" "$sys" >>"$results"
      done
    done
  done
}

# The table goes to standard output; the progress lines went to standard error.
print_table() { # label [--rss-max]
  local scenario args=()
  for scenario in "${scenarios[@]}"; do
    args+=(--scenario "$scenario")
  done
  echo "$bench: $storage at $endpoint, $runs runs each, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  python3 "$here/table.py" "$results" --label "$1" "${args[@]}" "${@:2}"
}
