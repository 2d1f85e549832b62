#!/usr/bin/env bash
# The DOS benchmark: VORLIST.COM beside COPY of the same source-like texts of 1 MB and 10 MB, in
# one boot of each kernel under QEMU, on FreeDOS booted from a FAT16 hard disk and on MS-DOS 4.0
# booted from its floppy with a FAT16 data hard disk. QEMU counts time in instructions
# (-icount shift=4,sleep=off: 16 ns of the guest's clock an instruction, disk waits almost
# none), and TICK.COM reads that clock before and after each command, so the figures count the
# instructions each command took and do not depend on the host. It reports, for each command,
# the time, the instructions per source byte, and VORLIST/COPY for the same source, each
# written where none stood (new) and over the one the run before wrote (existing). The sources
# are bench/make_corpus.cpp's source-like lines, with LF line ends and with CR LF (as DOS's own
# editors write them).
#
#   bash bench/dos_run.sh
#   DOS_BENCH_OTHERS="before=/tmp/old/VORLIST.COM" bash bench/dos_run.sh
#
# It builds VORLIST.COM (the dos preset) in its scratch folder, DOS_BENCH_DIR (default: $TMPDIR
# or /tmp, then vorlist-dos-bench). DOS_BENCH_OTHERS="LABEL=PATH ..." times other builds of
# VORLIST.COM in the same boots, such as one of an older commit. DOS_BENCH_IMAGES names the
# folder of the DOS kernels and tools (default: ../shared/dos beside the project).
# DOS_BENCH_SIZES sets the sources' sizes in MB ("1 10"); DOS_BENCH_ENDS their line ends ("LF
# CRLF"); DOS_BENCH_KERNELS the kernels
# ("freedos msdos4"); DOS_BENCH_FREEDOS_MB and DOS_BENCH_MSDOS_MB the hard disks' sizes (1024
# and 400, which give clusters of 16 KB and 8 KB). Needs qemu-system-i386, mtools, dosfstools,
# python3 and the DOS build's compiler (see cmake/dos.cmake). A benchmark, not a test: nothing
# here passes or fails on a figure.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
work=${DOS_BENCH_DIR:-${TMPDIR:-/tmp}/vorlist-dos-bench}
images=${DOS_BENCH_IMAGES:-$top/../shared/dos}
read -r -a sizes <<<"${DOS_BENCH_SIZES:-1 10}"
read -r -a ends <<<"${DOS_BENCH_ENDS:-LF CRLF}"
read -r -a kernels <<<"${DOS_BENCH_KERNELS:-freedos msdos4}"
read -r -a others <<<"${DOS_BENCH_OTHERS:-}"
export MTOOLS_SKIP_CHECK=1 TZ=UTC
for file in TICK.COM QEXIT.COM mkhd.py FREEDOS.IMG MSDOS4.IMG; do
  if [ ! -f "$images/$file" ]; then
    echo "dos_run.sh: no $images/$file (set DOS_BENCH_IMAGES)" >&2
    exit 1
  fi
done
images=$(cd "$images" && pwd)
mkdir -p "$work"

echo "building VORLIST.COM in $work/dos"
rm -rf "$work/dos"
(cd "$top" && cmake --preset dos -B "$work/dos" -DVORLIST_TESTS=OFF >/dev/null)
cmake --build "$work/dos" -j 4 --target vorlist >/dev/null
# The programs timed: this tree's build first, then the others, each under a name of its own.
labels=(this)
programs=("$work/dos/VORLIST.COM")
for other in "${others[@]}"; do
  labels+=("${other%%=*}")
  programs+=("${other#*=}")
done
for n in "${!programs[@]}"; do
  echo "${labels[$n]}: ${programs[$n]}, $(stat -c %s "${programs[$n]}") bytes"
done

# The sources, by name: L1.SRC is 1 MB with LF line ends, C10.SRC 10 MB with CR LF, and so on.
sources=()
c++ -O2 -o "$work/make_corpus" "$here/make_corpus.cpp"
for size in "${sizes[@]}"; do
  for end in "${ends[@]}"; do
    case $end in
      LF) kind=source ;;
      CRLF) kind=dos-source ;;
      *) echo "dos_run.sh: line ends are LF or CRLF, not $end" >&2; exit 1 ;;
    esac
    name=${end:0:1}$size
    if [ ! -f "$work/$name.SRC" ] || [ "$(cat "$work/$name.made" 2>/dev/null)" != "$kind $size" ]; then
      "$work/make_corpus" "$kind" "$size" "$work/$name.SRC"
      echo "$kind $size" >"$work/$name.made"
    fi
    sources+=("$name")
  done
done

# The batch and the list of what it times, one line a timed command: its label, the source's
# name, new or existing, the command. Each timed command stands alone between two TICKs,
# whose readings go to T.TXT; what readies it (the old output deleted) comes before the first.
make_batch() {
  local batch=$1 list=$2 source n
  : >"$list"
  {
    printf '@ECHO OFF\r\nC:\r\nCD \\B\r\nTICK I\r\nDIR >NUL\r\n'
    # An empty interval: what the readings themselves take.
    printf 'TICK >>T.TXT\r\nTICK >>T.TXT\r\n'
    echo "empty - - (nothing)" >>"$list"
    for source in "${sources[@]}"; do
      for n in "${!programs[@]}"; do
        timed "${labels[$n]}" "$source" "$source.LST" "P$n.COM $source.SRC"
      done
      timed COPY "$source" "$source.CPY" "COPY $source.SRC $source.CPY"
    done
    printf 'C:\\B\\QEXIT\r\n'
  } >"$batch"
}

# timed LABEL SOURCE OUTPUT COMMAND: the command timed where OUTPUT is deleted first (new), then
# over the OUTPUT it wrote (existing), in make_batch's list.
timed() {
  local round
  for round in new existing; do
    if [ "$round" = new ]; then
      printf 'IF EXIST %s DEL %s\r\n' "$3" "$3"
    fi
    printf 'TICK >>T.TXT\r\n%s\r\nTICK >>T.TXT\r\n' "$4"
    echo "$1 $2 $round $4" >>"$list"
  done
}

# run_kernel KERNEL: one boot, its readings in $work/KERNEL/ticks.txt.
run_kernel() {
  local kernel=$1 dir=$work/$1 disk boot=() hd_mb
  rm -rf "$dir" && mkdir -p "$dir"
  disk=$dir/HD.IMG
  make_batch "$dir/AUTOEXEC.BAT" "$dir/timed.txt"
  case $kernel in
    freedos)
      hd_mb=${DOS_BENCH_FREEDOS_MB:-1024}
      python3 "$images/mkhd.py" "$disk" "$hd_mb" 16 freedos >/dev/null
      printf 'FILES=20\r\nBUFFERS=20\r\nSHELL=C:\\COMMAND.COM /E:512 /P\r\n' >"$dir/CONFIG.SYS"
      mcopy -o -i "$disk@@32256" "$dir/CONFIG.SYS" "$dir/AUTOEXEC.BAT" ::/
      boot=(-boot c)
      ;;
    msdos4)
      hd_mb=${DOS_BENCH_MSDOS_MB:-400}
      python3 "$images/mkhd.py" "$disk" "$hd_mb" 16 none >/dev/null
      cp "$images/MSDOS4.IMG" "$dir/BOOT.IMG"
      mcopy -o -i "$dir/BOOT.IMG" "$dir/AUTOEXEC.BAT" ::/
      boot=(-drive "if=none,id=fa,format=raw,file=$dir/BOOT.IMG"
            -device floppy,unit=0,drive=fa,drive-type=144 -boot a)
      ;;
    *)
      echo "dos_run.sh: no kernel $kernel (freedos, msdos4)" >&2
      exit 1
      ;;
  esac
  mmd -i "$disk@@32256" ::/B
  mcopy -i "$disk@@32256" "$images/TICK.COM" "$images/QEXIT.COM" ::/B/
  for n in "${!programs[@]}"; do
    mcopy -i "$disk@@32256" "${programs[$n]}" "::/B/P$n.COM"
  done
  for source in "${sources[@]}"; do
    mcopy -i "$disk@@32256" "$work/$source.SRC" ::/B/
  done
  echo "booting $kernel (FAT16 hard disk of $hd_mb MB)"
  local status=0
  timeout -k 5 1800 qemu-system-i386 -display none -no-reboot -m 4 \
    -icount shift=4,sleep=off "${boot[@]}" \
    -drive "file=$disk,format=raw,if=ide" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 >"$dir/qemu.log" 2>&1 || status=$?
  # QEXIT's 0 ends QEMU with status 1.
  if [ "$status" != 1 ]; then
    echo "dos_run.sh: $kernel did not end through QEXIT (status $status): see $dir" >&2
    exit 1
  fi
  mtype -i "$disk@@32256" ::/B/T.TXT | tr -d '\r' >"$dir/ticks.txt"
  # Each listing as the Linux build would make it is not checked here (the tests do that), but
  # a listing that is missing or empty would make the figures meaningless.
  for source in "${sources[@]}"; do
    if ! mdir -i "$disk@@32256" "::/B/$source.LST" >/dev/null 2>&1; then
      echo "dos_run.sh: $kernel made no $source.LST" >&2
      exit 1
    fi
  done
}

# report KERNEL: the timed commands with their readings, as a table.
report() {
  local dir=$work/$1
  echo
  echo "## $1"
  echo
  awk -v list="$dir/timed.txt" '
    # A reading is BIOS ticks and counts of the timer within the tick, 65536 counts a tick,
    # each 1/1193182 s; at 16 ns an instruction, a second is 62.5 million instructions.
    { reading[NR] = $1 * 65536 + $2 }
    END {
      n = 0
      while ((getline line < list) > 0) {
        ++n
        split(line, f, " ")
        seconds[n] = (reading[2 * n] - reading[2 * n - 1]) / 1193182
        label[n] = f[1]; source[n] = f[2]; round[n] = f[3]
        if (f[1] == "COPY") copy[f[2] " " f[3]] = seconds[n]
      }
      printf "| command | source | case | seconds | instructions | a source byte | /COPY |\n"
      printf "|---|---|---|---|---|---|---|\n"
      for (k = 1; k <= n; ++k) {
        instructions = seconds[k] * 62500000
        if (label[k] == "empty") {
          printf "| (the readings alone) | | | %.4f | %.2f M | | |\n", seconds[k], instructions / 1e6
          continue
        }
        # L10 is 10 MB with LF line ends, C10 with CR LF.
        megabytes = substr(source[k], 2)
        ends = substr(source[k], 1, 1) == "L" ? "LF" : "CR LF"
        base = copy[source[k] " " round[k]]
        ratio = base > 0 ? seconds[k] / base : 0
        printf "| %s | %d MB %s | %s | %.3f | %.1f M | %.2f | %.2f |\n", label[k], megabytes, ends,
               round[k], seconds[k], instructions / 1e6, instructions / (megabytes * 1048576), ratio
      }
    }' "$dir/ticks.txt"
}

for kernel in "${kernels[@]}"; do
  run_kernel "$kernel"
done
for kernel in "${kernels[@]}"; do
  report "$kernel"
done
