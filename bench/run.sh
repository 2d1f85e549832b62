#!/usr/bin/env bash
# The whole-run benchmark: vorlist beside its I/O floor (bench/io_floor.cpp: vorlist's reads,
# writes and replacement with nothing formatted), cat -n, expand, expand | cat -n, pr -n -t and
# cat on three generated corpora of each size (200 KiB, 2 MiB, 20 MiB and 200 MiB), as median
# wall times and ratios, over an existing listing (the usual case when a build runs again) and
# with none; peak resident memory for sources of 1 MiB, 200 MiB and 2 GiB; user-space
# instructions per input byte under callgrind; and small sources of 2 KB and 20 KB beside the
# floor, which for them is the calls that no listing can do without.
#
#   bash bench/run.sh            # everything (about 5 GB of scratch space)
#   BENCH_SIZES="2M 20M" BENCH_RUNS=5 BENCH_BIG=0 bash bench/run.sh   # a quicker look
#
# BENCH_DIR names the scratch folder (default: $TMPDIR or /tmp, then vorlist-bench). Nothing is
# downloaded; the corpora are made from a fixed seed. BENCH_CASES chooses the cases timed
# ("existing none", the default, or one of them). BENCH_SIZES gives the corpora's sizes, in MiB,
# or in KiB with a K after the number.
#
# BENCH_OTHERS="LABEL=PATH ..." times other builds of vorlist in the same rounds, such as one of
# an older commit, each with its own ratios to the floor and to cat -n:
#   BENCH_OTHERS="before=/tmp/old/vorlist" bash bench/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
work=${BENCH_DIR:-${TMPDIR:-/tmp}/vorlist-bench}
read -r -a sizes <<<"${BENCH_SIZES:-200K 2M 20M 200M}"
runs=${BENCH_RUNS:-10}
big=${BENCH_BIG:-1}
read -r -a cases <<<"${BENCH_CASES:-existing none}"
mkdir -p "$work"

echo "building (Release) in $work/build"
cmake -S "$top" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DVORLIST_TESTS=OFF \
      -DVORLIST_BENCH=ON >/dev/null
cmake --build "$work/build" -j --target vorlist io_floor >/dev/null
vorlist=$work/build/vorlist
floor=$work/build/bench/io_floor
c++ -O2 -o "$work/make_corpus" "$here/make_corpus.cpp"

# corpus KIND SIZE NAME: made once, kept for later runs; SIZE in MiB, or KiB with a K.
corpus() {
  if [ ! -f "$work/$3" ] || [ "$(cat "$work/$3.made" 2>/dev/null)" != "$1 $2" ]; then
    echo "making $3 ($1, $2)"
    "$work/make_corpus" "$1" "$2" "$work/$3"
    echo "$1 $2" >"$work/$3.made"
  fi
}
# kib SIZE: the size in KiB.
kib() {
  case $1 in
    *K) echo "${1%K}" ;;
    *M) echo $(( ${1%M} * 1024 )) ;;
    *) echo $(( $1 * 1024 )) ;;
  esac
}
# The corpora a, b and c of each size: a200K.src, b200K.src, ...
for size in "${sizes[@]}"; do
  corpus source "$size" "a$size.src"
  corpus dos-source "$size" "b$size.src"
  corpus wide "$size" "c$size.src"
done
largest=0
for size in "${sizes[@]}"; do
  if [ "$(kib "$size")" -gt "$largest" ]; then largest=$(kib "$size"); fi
done

cd "$work"
# The floor writes as many bytes as vorlist's listing of the corpus holds.
declare -A listing_bytes
for size in "${sizes[@]}"; do
  for src in "a$size.src" "b$size.src" "c$size.src"; do
    "$vorlist" "$src" >/dev/null 2>&1
    listing_bytes[$src]=$(stat -c %s "${src%.src}.lst")
    rm -f "${src%.src}.lst"
  done
done

# Before each command, twice the source's size of memory is filled and freed again, in a file
# of this run's own in memory (/dev/shm): every command then finds the same, memory freed a
# moment ago, as in a build that lists one file after another. On a virtual machine whose host
# takes back memory that has stood free for a while, a command that needs memory no command
# freed just before it waits on the host for each page it fills: vorlist, which writes its
# listing beside the old one, two commands after pr -n -t (whose old output was freed seconds
# before it ended), wrote several times slower than the floor right after it, whose new file
# took the pages of the listing that vorlist had just replaced. The order of the commands, not
# the commands, made the ratios. The fill takes no more than half of what /dev/shm has free.
warm=":"
warm_mb=$(( 2 * largest / 1024 + 16 ))
shm_free_mb=$(df --output=avail -BM /dev/shm 2>/dev/null | tail -n 1 | tr -dc '0-9' || true)
if [ -n "$shm_free_mb" ] &&
   warm_file=$(mktemp -p /dev/shm vorlist-bench-warm.XXXXXX 2>/dev/null); then
  trap 'rm -f "$warm_file"' EXIT
  trap 'exit 130' INT TERM
  if [ "$warm_mb" -gt $(( shm_free_mb / 2 )) ]; then
    warm_mb=$(( shm_free_mb / 2 ))
    echo "note: /dev/shm has $shm_free_mb MB free; each command starts after $warm_mb MB" \
      "filled and freed"
  fi
  # The prepare step never fails on the fill's account, so that hyperfine goes on.
  warm="dd if=/dev/zero of=$warm_file bs=1M count=$warm_mb status=none 2>/dev/null"
  warm+="; : 2>/dev/null >$warm_file; true"
else
  echo "note: no space in /dev/shm: the commands start without memory freed a moment ago"
fi

names=("vorlist" "floor" "cat -n" "expand" "expand | cat -n" "pr -n -t" "cat")
read -r -a others <<<"${BENCH_OTHERS:-}"
for other in "${others[@]}"; do names+=("${other%%=*}"); done
# commands_for SRC CASE: the commands, each writing a file of its own (vorlist's builds and the
# floor the listing), and what runs before each: over an existing listing, the outputs of the
# round before stand, every one of them on the disk already; with none, they go first. A source
# of less than 20 MiB is listed several times a round, so that each command runs for about as
# long as it does on 20 MiB; the memory is then not filled and freed before each run, which
# would take longer than the runs (and such a source needs little of it).
commands_for() {
  local src=$1 base=${1%.src} other size_kib
  size_kib=$(kib "$2")
  reps=$(( 20480 / size_kib ))
  if [ "$reps" -lt 1 ]; then reps=1; fi
  commands=("$vorlist $src >/dev/null 2>&1"
            "$floor $src ${listing_bytes[$src]}"
            "cat -n $src > $base.cat-n.out"
            "expand $src > $base.expand.out"
            "expand $src | cat -n > $base.expand-cat-n.out"
            "pr -n -t $src > $base.pr.out"
            "cat $src > $base.cat.out")
  for other in "${others[@]}"; do commands+=("${other#*=} $src >/dev/null 2>&1"); done
  local remove="rm -f $base.lst $base.lst.*.tmp $base.*.out"
  if [ "$reps" -gt 1 ]; then
    if [ "$3" = existing ]; then prepare=":"; else prepare=$remove; fi
  else
    if [ "$3" = existing ]; then prepare="sync; $warm"; else prepare="$remove; sync; $warm"; fi
  fi
}

# round_times ROUND: one wall time in seconds per command, in the order of names (the median of
# its reps runs), the commands one after the other, starting with a different one each round:
# what a command leaves behind (its listing's blocks to free, the file cache it filled) then
# falls on every other command alike.
round_times() {
  local count=${#commands[@]} i
  local first=$(( $1 % count ))
  local order=()
  for i in "${!commands[@]}"; do order+=("${commands[$(( (first + i) % count ))]}"); done
  local times=()
  if command -v hyperfine >/dev/null 2>&1; then
    if ! hyperfine --style none --runs "$reps" --prepare "$prepare" --export-csv round.csv \
      "${order[@]}" >/dev/null 2>hyperfine.err; then
      echo "hyperfine failed:" >&2
      cat hyperfine.err >&2
      return 1
    fi
    mapfile -t times < <(tail -n +2 round.csv | awk -F, '{print $4}')
  else
    # A timing loop of its own: the mean of the runs, each with what runs before it.
    local start stop
    for i in "${!order[@]}"; do
      start=$(date +%s%N)
      bash -c "for run in \$(seq $reps); do $prepare; ${order[$i]}; done"
      stop=$(date +%s%N)
      times+=("$(awk -v t="$(( stop - start ))" -v n="$reps" 'BEGIN {printf "%.6f", t / n / 1e9}')")
    done
  fi
  for i in "${!commands[@]}"; do echo "${times[$(( (i - first + count) % count ))]}"; done
}

median() {
  sort -g | awk '{t[NR]=$1} END {printf "%.6f\n", (NR%2 ? t[(NR+1)/2] : (t[NR/2]+t[NR/2+1])/2)}'
}

# Where each column's times are kept: its index in names.
vorlist_at=0 floor_at=1 cat_n_at=2 cat_at=6 first_other=7

# ratio_median A B: the median of the rounds' ratios of command A's time to command B's.
ratio_median() {
  paste "times.$1" "times.$2" | awk '{print $1 / $2}' | median
}

# median_times SRC SIZE CASE: one median wall time in seconds per command, in the order of names;
# then the medians of the rounds' ratios vorlist / floor, vorlist / cat -n and vorlist / cat;
# then each other build's to the floor and to cat -n, and vorlist / that build. The commands take turns, round after
# round, so that a machine that slows down or speeds up while the benchmark runs does so for
# all of them alike, and each round's ratio is of times taken side by side; the first round
# warms up (and, over an existing listing, leaves the outputs that the next rounds replace) and
# is not counted.
median_times() {
  commands_for "$1" "$2" "$3"
  local round i
  for i in "${!commands[@]}"; do : >"times.$i"; done
  for round in $(seq 0 "$runs"); do
    mapfile -t each < <(round_times "$round")
    if [ "${#each[@]}" -ne "${#commands[@]}" ]; then
      echo "round $round did not time every command" >&2
      exit 1
    fi
    if [ "$round" -gt 0 ]; then
      for i in "${!commands[@]}"; do echo "${each[$i]}" >>"times.$i"; done
    fi
  done
  for i in "${!commands[@]}"; do median <"times.$i"; done
  ratio_median "$vorlist_at" "$floor_at"
  ratio_median "$vorlist_at" "$cat_n_at"
  ratio_median "$vorlist_at" "$cat_at"
  for i in "${!others[@]}"; do
    ratio_median "$((first_other + i))" "$floor_at"
    ratio_median "$((first_other + i))" "$cat_n_at"
    ratio_median "$vorlist_at" "$((first_other + i))"
  done
  rm -f "${1%.src}.lst" "${1%.src}".*.out
}

declare -A ratio
for case in "${cases[@]}"; do
  if [ "$case" = existing ]; then
    printf '\nover an existing listing (and existing outputs)\n'
  else
    printf '\nwith no listing (and no outputs)\n'
  fi
  printf '%-16s' "median ms"
  for name in "${names[@]}"; do printf '%17s' "$name"; done
  printf '%17s%17s%17s' "vorlist/floor" "vorlist/cat -n" "vorlist/cat"
  for other in "${others[@]}"; do
    printf '%17s%17s%17s' "${other%%=*}/floor" "${other%%=*}/cat -n" "vorlist/${other%%=*}"
  done
  printf '\n'
  for size in "${sizes[@]}"; do
    for src in "a$size.src" "b$size.src" "c$size.src"; do
      mapfile -t times < <(median_times "$src" "$size" "$case")
      printf '%-16s' "$src"
      for t in "${times[@]:0:${#names[@]}}"; do printf '%17.2f' "$(awk -v t="$t" 'BEGIN {print t * 1000}')"; done
      for t in "${times[@]:${#names[@]}}"; do printf '%17.2f' "$t"; done
      printf '\n'
      ratio[$case.$src.floor]=$(printf '%.2f' "${times[${#names[@]}]}")
      ratio[$case.$src]=$(printf '%.2f' "${times[${#names[@]} + 1]}")
      for i in "${!others[@]}"; do
        ratio[$case.$src.$i]=$(printf '%.2f' "${times[${#names[@]} + 5 + 3 * i]}")
      done
    done
  done
done
echo "(the ratios are the medians of each round's ratio)"

# The source-like corpus of 20 MiB, for the instructions and the small sources.
corpus source 20M a20M.src

# Peak resident memory, in KiB, for sources of 1 KiB, 1 MiB, 200 MiB and 2 GiB.
rss_line="peak RSS (KiB):"
if [ -x /usr/bin/time ]; then
  head -c 1024 a20M.src >s1k.src
  corpus source 1M a1M.src
  corpus source 200M a200M.src
  memory_sources=(s1k.src a1M.src a200M.src)
  if [ "$big" = 1 ]; then
    corpus source 2048M a2048M.src
    memory_sources+=(a2048M.src)
  fi
  # The median of 15 runs: one run's peak varies by a sixth whatever the source, with how much
  # of the C library the start of the process maps.
  for src in "${memory_sources[@]}"; do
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

# Instructions per input byte, counted by callgrind on 20 MiB of (a) and of (c).
instr_line="instructions per byte:"
if command -v valgrind >/dev/null 2>&1; then
  for kind in source:a wide:c; do
    corpus "${kind%%:*}" 20M "${kind##*:}20M.src"
    src=${kind##*:}20M.src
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

# Small sources, where process start-up is most of the run: 200 runs of vorlist (and of each
# other build) against 200 of the floor, in turns, over an existing listing; the median of the
# rounds' ratios.
small_runs=200
loop_ns() {
  local start stop
  start=$(date +%s%N)
  bash -c "for i in \$(seq $small_runs); do $1; done"
  stop=$(date +%s%N)
  echo $(( stop - start ))
}
small_line="small sources, / floor ($small_runs runs a round):"
for src in s2k.src s20k.src; do
  head -c "${src//[^0-9]/}000" a20M.src >"$src"
  "$vorlist" "$src" >/dev/null 2>&1
  bytes=$(stat -c %s "${src%.src}.lst")
  small=("$floor $src $bytes >/dev/null 2>&1" "$vorlist $src >/dev/null 2>&1")
  labels=(vorlist)
  for other in "${others[@]}"; do
    small+=("${other#*=} $src >/dev/null 2>&1")
    labels+=("${other%%=*}")
  done
  for i in "${!small[@]}"; do : >"small.$i"; done
  for round in $(seq 0 "$runs"); do
    each=()
    for i in "${!small[@]}"; do
      at=$(( (round + i) % ${#small[@]} ))
      each[$at]=$(loop_ns "${small[$at]}")
    done
    if [ "$round" -gt 0 ]; then
      for i in "${!small[@]}"; do echo "${each[$i]}" >>"small.$i"; done
    fi
  done
  for i in "${!labels[@]}"; do
    r=$(paste "small.$(( i + 1 ))" small.0 | awk '{print $1 / $2}' | median)
    small_line+=" ${src%.src} ${labels[$i]} $(printf '%.2f' "$r")"
  done
  rm -f "${src%.src}.lst" "$src" small.[0-9]*
done
echo "$small_line"
echo
for case in "${cases[@]}"; do
  for size in "${sizes[@]}"; do
    line="ratios, $case, $size: vorlist/floor"
    for kind in a b c; do line+=" $kind ${ratio[$case.$kind$size.src.floor]}"; done
    line+="; vorlist/cat -n"
    for kind in a b c; do line+=" $kind ${ratio[$case.$kind$size.src]}"; done
    for i in "${!others[@]}"; do
      line+="; vorlist/${others[$i]%%=*}"
      for kind in a b c; do line+=" $kind ${ratio[$case.$kind$size.src.$i]}"; done
    done
    echo "$line"
  done
done
