#!/usr/bin/env bash
# Builds what the benchmarks need, runs them all and prints a summary table. Figures only: nothing
# here passes or fails on a number. Everything started here is ended here (the GUI benchmarks run
# on a private Xvfb that ends with them).
# Usage: bench/run.sh [--quick] [--no-soak]
#   --quick: 20 s CPU interval, 3 start-ups, 10-page sequence, no soak.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
quick=0 soak=1
for a in "$@"; do
  case $a in
    --quick) quick=1 soak=0 ;;
    --no-soak) soak=0 ;;
    *) echo "usage: $0 [--quick] [--no-soak]" >&2; exit 2 ;;
  esac
done

cmake -S . -B build >/dev/null
cmake --build build -j2 --target quendrix quendrix-exchange quendrix_bench_settings quendrix_bench_latency \
  $(grep -q quendrix_bench_core build/bench/Makefile 2>/dev/null && echo quendrix_bench_core) >/dev/null

out=$(mktemp)
svc_dir=$(mktemp -d)
svc_pid=""
cleanup() {
  [ -n "$svc_pid" ] && kill "$svc_pid" 2>/dev/null && wait "$svc_pid" 2>/dev/null
  rm -rf "$svc_dir" "$out"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

echo "== machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.1f GB", $2/1048576}' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%Y-%m-%dT%H:%MZ)"

echo "== core function throughput"
if [ -x build/bench/quendrix_bench_core ]; then
  build/bench/quendrix_bench_core --benchmark_min_time=0.5 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true 2>/dev/null | tee "$svc_dir/core.txt"
  awk '/_median/ {printf "core_%s\t%s\tns CPU\n", $1, $4}' "$svc_dir/core.txt" | sed 's/_median//' >>"$out"
else
  echo "(not built: libbenchmark-dev missing)"
fi

echo "== exchange latency"
build/quendrix-exchange --port 0 --db "$svc_dir/db" --log "$svc_dir/log" --port-file "$svc_dir/port" \
  >/dev/null 2>&1 &
svc_pid=$!
for _ in $(seq 100); do [ -s "$svc_dir/port" ] && break; sleep 0.1; done
lat=()
for _ in 1 2 3; do
  text=$(build/bench/quendrix_bench_latency "127.0.0.1:$(cat "$svc_dir/port")" 1000)
  echo "$text"
  lat+=("$(grep '^RESULT' <<<"$text")")
done
kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true; svc_pid=""
printf '%s\n' "${lat[@]}" | python3 -c '
import statistics, sys
rows = [dict(kv.split("=") for kv in l.split()[1:]) for l in sys.stdin if l.strip()]
for k, unit in (("latency_client_ms", "ms median of 3 runs"), ("latency_curl_ms", "ms median of 3 runs"), ("latency_ratio", "client/plain")):
    print(f"{k}\t{statistics.median(float(r[k]) for r in rows):.3f}\t{unit}")' >>"$out"

echo "== client beside MiniBrowser (private display)"
args=(memory cpu advert startup sequence)
extra=()
[ "$quick" = 1 ] && extra+=(--cpu-seconds 20 --startup-runs 3 --sequence 10)
[ "$soak" = 1 ] && args+=(soak)
tests/gui/xvfb.sh --tray python3 bench/bench.py "${args[@]}" "${extra[@]}" --out "$out"

echo
echo "== summary"
column -t -s $'\t' "$out"
