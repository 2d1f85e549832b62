#!/usr/bin/env bash
# The whole-run benchmark: vorlist beside cat -n, expand, expand | cat -n, pr -n -t and cat on
# three generated corpora, as median wall times and ratios; peak resident memory for sources of
# 1 MB, 200 MB and 2 GB; user-space instructions per input byte under callgrind.
#
#   bash bench/run.sh            # everything (about 5 GB of scratch space)
#   BENCH_MB=50 BENCH_RUNS=5 BENCH_BIG=0 bash bench/run.sh   # a quicker look
#
# BENCH_DIR names the scratch folder (default: $TMPDIR or /tmp, then vorlist-bench). Nothing is
# downloaded; the corpora are made from a fixed seed.
#
# BENCH_OTHERS="LABEL=PATH ..." times other builds of vorlist in the same rounds, such as one of
# an older commit, each with its own ratio to cat -n:
#   BENCH_OTHERS="before=/tmp/old/vorlist" bash bench/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
work=${BENCH_DIR:-${TMPDIR:-/tmp}/vorlist-bench}
size_mb=${BENCH_MB:-200}
runs=${BENCH_RUNS:-10}
big=${BENCH_BIG:-1}
mkdir -p "$work"

echo "building (Release) in $work/build"
cmake -S "$top" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DVORLIST_TESTS=OFF >/dev/null
cmake --build "$work/build" -j >/dev/null
vorlist=$work/build/vorlist
c++ -O2 -o "$work/make_corpus" "$here/make_corpus.cpp"

# corpus KIND MEGABYTES NAME: made once, kept for later runs.
corpus() {
  if [ ! -f "$work/$3" ] || [ "$(cat "$work/$3.made" 2>/dev/null)" != "$1 $2" ]; then
    echo "making $3 ($1, $2 MB)"
    "$work/make_corpus" "$1" "$2" "$work/$3"
    echo "$1 $2" >"$work/$3.made"
  fi
}
corpus source "$size_mb" a.src
corpus dos-source "$size_mb" b.src
corpus wide "$size_mb" c.src

cd "$work"
names=("vorlist" "cat -n" "expand" "expand | cat -n" "pr -n -t" "cat")
read -r -a others <<<"${BENCH_OTHERS:-}"
for other in "${others[@]}"; do names+=("${other%%=*}"); done
commands_for() {
  local src=$1 base=${1%.src} other
  commands=("$vorlist $src >/dev/null 2>&1"
            "cat -n $src > out.txt"
            "expand $src > out.txt"
            "expand $src | cat -n > out.txt"
            "pr -n -t $src > out.txt"
            "cat $src > out.txt")
  for other in "${others[@]}"; do commands+=("${other#*=} $src >/dev/null 2>&1"); done
  prepare="rm -f $base.lst $base.lst.*.tmp out.txt"
}

# round_times: one wall time in seconds per command, in the order of names, each command run
# once, one after the other.
round_times() {
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine --style none --runs 1 --prepare "$prepare" --export-csv round.csv \
      "${commands[@]}" >/dev/null 2>&1
    tail -n +2 round.csv | awk -F, '{print $2}'
  else
    # A timing loop of its own.
    local i start stop
    for i in "${!commands[@]}"; do
      bash -c "$prepare"
      start=$(date +%s%N)
      bash -c "${commands[$i]}"
      stop=$(date +%s%N)
      awk -v t="$(( stop - start ))" 'BEGIN {printf "%.6f\n", t / 1e9}'
    done
  fi
}

median() {
  sort -g | awk '{t[NR]=$1} END {printf "%.6f\n", (NR%2 ? t[(NR+1)/2] : (t[NR/2]+t[NR/2+1])/2)}'
}

# median_times SRC: one median wall time in seconds per command, in the order of names, then
# the medians of the rounds' ratios vorlist / cat -n and vorlist / cat, then each other build's
# to cat -n. The commands take
# turns, round after round, so that a machine that slows down or speeds up while the benchmark
# runs does so for all of them alike, and each round's ratio is of times taken side by side;
# the first round warms up and is not counted.
median_times() {
  commands_for "$1"
  local round i
  for i in "${!commands[@]}"; do : >"times.$i"; done
  for round in $(seq 0 "$runs"); do
    mapfile -t each < <(round_times)
    if [ "$round" -gt 0 ]; then
      for i in "${!commands[@]}"; do echo "${each[$i]}" >>"times.$i"; done
    fi
  done
  for i in "${!commands[@]}"; do median <"times.$i"; done
  paste times.0 times.1 | awk '{print $1 / $2}' | median
  paste times.0 times.5 | awk '{print $1 / $2}' | median
  for i in "${!others[@]}"; do paste "times.$((i + 6))" times.1 | awk '{print $1 / $2}' | median; done
  bash -c "$prepare"
}

declare -A ratio
printf '\n%-16s' "median seconds"
for name in "${names[@]}"; do printf '%17s' "$name"; done
printf '%17s%17s' "vorlist/cat -n" "vorlist/cat"
for other in "${others[@]}"; do printf '%17s' "${other%%=*}/cat -n"; done
printf '\n'
for src in a.src b.src c.src; do
  mapfile -t times < <(median_times "$src")
  printf '%-16s' "$src"
  for t in "${times[@]:0:${#names[@]}}"; do printf '%17.3f' "$t"; done
  ratio[$src]=$(printf '%.2f' "${times[${#names[@]}]}")
  ratio[$src.cat]=$(printf '%.2f' "${times[${#names[@]} + 1]}")
  printf '%17s%17s' "${ratio[$src]}" "${ratio[$src.cat]}"
  for t in "${times[@]:${#names[@]} + 2}"; do printf '%17.2f' "$t"; done
  printf '\n'
done
echo "(the ratios are the medians of each round's ratio)"

# Peak resident memory, in KiB, for three sizes of source.
rss_line="peak RSS (KiB):"
if [ -x /usr/bin/time ]; then
  corpus source 1 small.src
  sizes=(small.src a.src)
  if [ "$big" = 1 ]; then
    corpus source 2048 big.src
    sizes+=(big.src)
  fi
  # The median of 15 runs: one run's peak varies by a sixth whatever the source, with how much
  # of the C library the start of the process maps.
  for src in "${sizes[@]}"; do
    kib=$(for run in $(seq 15); do
            /usr/bin/time -f %M "$vorlist" "$src" 2>&1 >/dev/null | tail -n 1
          done | sort -n | sed -n 8p)
    rss_line+=" $src $kib"
    rm -f "${src%.src}.lst"
  done
else
  rss_line+=" not measured (/usr/bin/time missing: Debian's time package)"
fi
echo
echo "$rss_line"

# Instructions per input byte, counted by callgrind on a 20 MB piece of each corpus.
instr_line="instructions per byte:"
if command -v valgrind >/dev/null 2>&1; then
  for kind in source:a wide:c; do
    corpus "${kind%%:*}" 20 "${kind##*:}20.src"
    src=${kind##*:}20.src
    refs=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$vorlist" "$src" 2>&1 >/dev/null |
           awk '/refs:/ {gsub(",", "", $4); print $4}')
    rm -f "${src%.src}.lst"
    instr_line+=" ${kind##*:} $(awk -v r="$refs" -v s="$(stat -c %s "$src")" 'BEGIN {printf "%.2f", r / s}')"
    if [ "$kind" = source:a ]; then
      refs=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null cat -n "$src" 2>&1 >/dev/null |
             awk '/refs:/ {gsub(",", "", $4); print $4}')
      instr_line+=" (cat -n $(awk -v r="$refs" -v s="$(stat -c %s "$src")" 'BEGIN {printf "%.2f", r / s}'))"
    fi
  done
else
  instr_line+=" not counted (valgrind missing)"
fi
echo "$instr_line"
echo
echo "ratios: vorlist/cat -n a ${ratio[a.src]} b ${ratio[b.src]} c ${ratio[c.src]}; vorlist/cat a ${ratio[a.src.cat]}"
