#!/usr/bin/env bash
# The layers of src/, each using only those before it:
#   core < formats < platform < features (scan, gps, prefs, speech) < ui < app
# Fails, listing file:line, on an include that points up the list, a feature
# including another (speech never sees prefs), a relative include that leaves
# its folder, Qt in core, formats that are not pure (threads, memory maps,
# file descriptors or files, /proc: those are platform/files'), or a cycle
# among the CMake targets.
#
#   scripts/check-layers.sh [DIR]
#   scripts/check-layers.sh --formats FOLDER
# DIR is where a throwaway configure writes the target graph (default: a
# temporary folder, removed afterwards). --formats checks only that FOLDER
# is pure as src/formats must be (the test plants faults in a copy).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

problems=0
report() {
  printf '%s\n' "$@" >&2
  problems=$((problems + $#))
}

# formats is bytes in, values out: one problem per line, "FILE:LINE: formats
# is pure, no KIND: the text". Comments are left out of the look.
purity() {
  find "$1" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) | sort |
    xargs -r awk '
      function no(kind, what) { print FILENAME ":" FNR ": formats is pure, no " kind ": " what }
      FNR == 1 { block = 0 }
      {
        line = $0
        if (block) { if (sub(/^.*\*\//, "", line)) block = 0; else next }
        while (match(line, /\/\*/)) {
          rest = substr(line, RSTART + 2)
          if (match(rest, /\*\//)) line = substr(line, 1, RSTART - 1) " " substr(rest, RSTART + 2)
          else { line = substr(line, 1, RSTART - 1); block = 1 }
        }
        sub(/\/\/.*$/, "", line)
        if (line ~ /#[ \t]*include[ \t]*<(thread|future|pthread\.h|sched\.h|semaphore|stop_token)>/ ||
            line ~ /std::(thread|jthread|async)([^A-Za-z0-9_]|$)|pthread_[a-z_]+|sideBySide[ \t]*\(|"core\/Cpus\.h"/ ||
            line ~ /(^|[^.>:_A-Za-z0-9])(::)?(sched_[a-z_]+|setpriority|nice|fork|clone)[ \t]*\(/)
          no("threads", $0)
        if (line ~ /#[ \t]*include[ \t]*<(sys\/mman\.h|malloc\.h)>/ ||
            line ~ /(^|[^.>:_A-Za-z0-9])(::)?(mmap|mmap64|munmap|mremap|madvise|mprotect|msync|mlock|malloc_trim)[ \t]*\(/ ||
            line ~ /MAP_(ANONYMOUS|PRIVATE|SHARED|FAILED)/)
          no("memory maps", $0)
        if ((line ~ /#[ \t]*include[ \t]*<(fcntl\.h|unistd\.h|sys\/[a-z_\/]+\.h|fstream|filesystem|dirent\.h|stdio\.h)>/ &&
             line !~ /<sys\/mman\.h>/) ||
            line ~ /"core\/AtomicFile\.h"|AtomicFile|writeFileAtomic|std::(filesystem|ifstream|ofstream|fstream)|std::FILE|FILE[ \t]*\*/ ||
            line ~ /(^|[^.>:_A-Za-z0-9])(::|std::)?(open|openat|creat|read|pread|pread64|readv|write|pwrite|pwrite64|writev|close|fsync|fdatasync|fstat|stat|lstat|lseek|ftruncate|posix_fadvise|sync_file_range|dup|dup2|pipe|ioctl|memfd_create|fopen|freopen|fdopen|fread|fwrite|fclose|fgets|fputs|fscanf|fprintf|fflush|fseek|ftell|remove|rename|unlink|getrlimit|setrlimit|sysconf)[ \t]*\(/)
          no("file descriptors or files", $0)
        if (line ~ /\/proc(\/|"|$)/)
          no("/proc", $0)
      }'
}

if [ "${1:-}" = "--formats" ]; then
  [ -d "${2:-}" ] || { echo "check-layers: --formats needs a folder" >&2; exit 2; }
  mapfile -t found < <(purity "$2")
  if ((${#found[@]})); then report "${found[@]}"; fi
  if ((problems)); then
    echo "check-layers: $problems problem(s)" >&2
    exit 1
  fi
  echo "check-layers: formats pure"
  exit 0
fi

mapfile -t found < <(purity src/formats)
if ((${#found[@]})); then report "${found[@]}"; fi

# Includes and Qt. awk prints one problem per line.
mapfile -t found < <(find src -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) | sort |
  xargs awk '
    function rank(dir) {
      if (dir == "core") return 0
      if (dir == "formats") return 1
      if (dir == "platform") return 2
      if (dir == "scan" || dir == "gps" || dir == "prefs" || dir == "speech") return 3
      if (dir == "ui") return 4
      if (dir == "app") return 5
      return -1
    }
    FILENAME != file {
      file = FILENAME
      n = split(FILENAME, part, "/")
      own = n > 2 ? part[2] : ""
      if (rank(own) < 0) print FILENAME ":1: outside the layers (src/" own ")"
    }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
      path = $0
      sub(/^[^"]*"/, "", path)
      sub(/".*$/, "", path)
      if (path ~ /(^|\/)\.\.\//) { print FILENAME ":" FNR ": relative include leaves its folder: " path; next }
      if (path !~ /\//) next  # beside the including file: its own layer
      top = path
      sub(/\/.*$/, "", top)
      if (rank(top) < 0) { print FILENAME ":" FNR ": " path " is in no layer"; next }
      if (rank(own) < 0) next
      if (rank(top) > rank(own)) print FILENAME ":" FNR ": " own " may not include " top ": " path
      else if (rank(top) == 3 && rank(own) == 3 && top != own) {
        if (own == "speech" && top == "prefs") print FILENAME ":" FNR ": speech may not include prefs: " path
        else print FILENAME ":" FNR ": features may not include each other (" own " -> " top "): " path
      }
    }
    own == "core" && /^[ \t]*#[ \t]*include[ \t]*[<"]((Qt[A-Za-z]*\/)?Q[A-Za-z_]*(\.h)?|q[a-z_]+\.h)[>"]/ {
      print FILENAME ":" FNR ": Qt in core: " $0
    }
  ')
if ((${#found[@]})); then report "${found[@]}"; fi

if grep -n 'Qt6::\|find_package(Qt' src/core/CMakeLists.txt >/dev/null 2>&1; then
  mapfile -t found < <(grep -n 'Qt6::\|find_package(Qt' src/core/CMakeLists.txt | sed 's#^#src/core/CMakeLists.txt:#; s#$#: Qt in core#')
  report "${found[@]}"
fi

# Targets that link each other in a circle.
mapfile -t found < <(find . \( -path ./.git -o -path ./build -o -path './build-*' \) -prune -o \
  \( -name CMakeLists.txt -o -name '*.cmake' \) -type f -print | sort |
  xargs grep -n 'LINK_INTERFACE_MULTIPLICITY' | sed 's#^\./##; s#$#: targets that link in a circle#' || true)
if ((${#found[@]})); then report "${found[@]}"; fi

dir=${1:-}
if [ -z "$dir" ]; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir"
cat >"$dir/CMakeGraphVizOptions.cmake" <<'EOF'
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
EOF
if ! cmake -S "$root" -B "$dir" -G Ninja -DTARNWICK_BENCH=OFF --graphviz="$dir/targets.dot" >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log" >&2
  report "CMakeLists.txt:1: the target graph could not be made (configure failed, log above)"
else
  mapfile -t found < <(python3 - "$dir/targets.dot" <<'EOF'
import re, sys

names, edges = {}, {}
for line in open(sys.argv[1]):
    m = re.match(r'\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]*)"', line)
    if m:
        names[m.group(1)] = m.group(2)
        continue
    m = re.match(r'\s*"(node\d+)"\s*->\s*"(node\d+)"', line)
    if m:
        edges.setdefault(m.group(1), []).append(m.group(2))

# Depth-first; a grey node met again closes a cycle.
state, stack, cycles = {}, [], []
def visit(n):
    state[n] = 1
    stack.append(n)
    for m in edges.get(n, []):
        if state.get(m) == 1:
            cycles.append(stack[stack.index(m):] + [m])
        elif m not in state:
            visit(m)
    stack.pop()
    state[n] = 2

sys.setrecursionlimit(10000)
for n in sorted(names):
    if n not in state:
        visit(n)
for c in cycles:
    print("CMakeLists.txt:1: targets link in a circle: " + " -> ".join(names.get(n, n) for n in c))
EOF
  )
  if ((${#found[@]})); then report "${found[@]}"; fi
fi

if ((problems)); then
  echo "check-layers: $problems problem(s)" >&2
  exit 1
fi
echo "check-layers: ok"
