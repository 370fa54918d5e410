#!/usr/bin/env bash
# scripts/macos-minimum against real Mach-O files: programs the zig toolchain links for several
# macOS versions (no SDK needed), a universal file joined from two of them by llvm-lipo, and files
# that only look like Mach-O at a glance.
#
#   macos_minimum_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source_dir="$1"
work="$2"
reader="$source_dir/scripts/macos-minimum"
zig="$source_dir/third_party_cache/zig/zig"
[[ -x "$zig" ]] || { echo "no zig toolchain at $zig: run scripts/fetch-third-party" >&2; exit 1; }
# Debian's llvm names it with its version (llvm-lipo-14).
lipo="$(compgen -c llvm-lipo | grep -E '^llvm-lipo(-[0-9]+)?$' | sort -V | tail -n 1)"
[[ -n "$lipo" ]] || { echo "no llvm-lipo: run scripts/setup (Debian package llvm)" >&2; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# ---- The files -------------------------------------------------------------------------------
# Linked once per build folder; zig's cache lives there too, so a rerun links nothing.
export ZIG_GLOBAL_CACHE_DIR="$work/zig-cache" ZIG_LOCAL_CACHE_DIR="$work/zig-cache"
bin="$work/bin"
mkdir -p "$bin"
printf 'int main(void) { return 0; }\n' > "$work/hello.c"
# Below macOS 10.14 the linker writes the older LC_VERSION_MIN_MACOSX instead of LC_BUILD_VERSION.
for target in aarch64-macos.11.0 aarch64-macos.14.0 x86_64-macos.10.9 x86_64-macos.10.13; do
  [[ -f "$bin/hello-$target" ]] && continue
  "$zig" cc -target "$target" "$work/hello.c" -o "$bin/hello-$target.tmp" &&
    mv "$bin/hello-$target.tmp" "$bin/hello-$target" || { echo "zig could not link for $target" >&2; exit 1; }
done
universal="$bin/hello-universal"
"$lipo" -create "$bin/hello-aarch64-macos.14.0" "$bin/hello-x86_64-macos.10.13" -output "$universal" ||
  { echo "$lipo could not join the two programs" >&2; exit 1; }

# A folder as an app carries it: the programs among files that are not Mach-O.
app="$work/app"
rm -rf "$app"
mkdir -p "$app/Contents/MacOS" "$app/Contents/Frameworks/deep" "$app/Contents/Resources"
cp "$bin/hello-aarch64-macos.11.0" "$app/Contents/MacOS/launcher"
cp "$bin/hello-x86_64-macos.10.9" "$app/Contents/Frameworks/deep/old-library"
cp "$universal" "$app/Contents/Resources/emulator"
echo 'plain text' > "$app/Contents/Resources/notes.txt"
cp /bin/true "$app/Contents/Resources/linux-program"
printf '\xca\xfe\xba\xbe\x00\x00\x00\x37' > "$app/Contents/Resources/Java.class"  # a class file's magic
printf '\xcf\xfa' > "$app/Contents/Resources/short"

# run NAME EXPECTED_STATUS ARGS...: runs the reader, keeps its output in $out and $err.
run() {
  local name="$1" expected="$2" status
  shift 2
  out="$("$reader" "$@" 2> "$work/err")"
  status=$?
  err="$(cat "$work/err")"
  [[ $status == "$expected" ]] || fail "$name: status $status, expected $expected (stdout: $out; stderr: $err)"
}
expect_line() {  # name line
  grep -qxF -- "$2" <<< "$out" || fail "$1: no line \"$2\" in:"$'\n'"$out"
}
last_line_is() {  # name line
  [[ "$(tail -n 1 <<< "$out")" == "$2" ]] || fail "$1: last line is \"$(tail -n 1 <<< "$out")\", expected \"$2\""
}

# ---- Each kind of file alone, both load commands ---------------------------------------------
while read -r target version arch; do
  file="$bin/hello-$target"
  run "$target" 0 "$file"
  expect_line "$target" "$version	$file ($arch)"
  last_line_is "$target" "$version	highest: $file ($arch)"
  [[ "$(grep -c . <<< "$out")" == 2 ]] || fail "$target: expected one file line and the highest, got:"$'\n'"$out"
done << 'EOF'
aarch64-macos.11.0 11.0 arm64
aarch64-macos.14.0 14.0 arm64
x86_64-macos.10.9 10.9 x86_64
x86_64-macos.10.13 10.13 x86_64
EOF

# Versions compare as versions: 10.13 is newer than 10.9 (as text it sorts first).
run "order" 0 "$bin/hello-x86_64-macos.10.13" "$bin/hello-x86_64-macos.10.9"
last_line_is "order" "10.13	highest: $bin/hello-x86_64-macos.10.13 (x86_64)"

# A universal file: each architecture read on its own.
run "universal" 0 "$universal"
expect_line "universal" "14.0	$universal (arm64)"
expect_line "universal" "10.13	$universal (x86_64)"
last_line_is "universal" "14.0	highest: $universal (arm64)"

# ---- A folder --------------------------------------------------------------------------------
run "folder" 0 "$app"
expect_line "folder" "11.0	$app/Contents/MacOS/launcher (arm64)"
expect_line "folder" "10.9	$app/Contents/Frameworks/deep/old-library (x86_64)"
expect_line "folder" "14.0	$app/Contents/Resources/emulator (arm64)"
expect_line "folder" "10.13	$app/Contents/Resources/emulator (x86_64)"
[[ "$(grep -c . <<< "$out")" == 5 ]] || fail "folder: expected four slices and the highest, got:"$'\n'"$out"
last_line_is "folder" "14.0	highest: $app/Contents/Resources/emulator (arm64)"

# ---- --at-most -------------------------------------------------------------------------------
# Newer than allowed: status 1, naming each file that needs more, and only those.
run "at most 11.0" 1 --at-most 11.0 "$app"
grep -qF "$app/Contents/Resources/emulator (arm64) needs macOS 14.0, newer than 11.0" <<< "$err" ||
  fail "at most 11.0: the emulator is not named in: $err"
[[ "$(grep -c 'needs macOS' <<< "$err")" == 1 ]] || fail "at most 11.0: expected one file named, got: $err"
last_line_is "at most 11.0" "14.0	highest: $app/Contents/Resources/emulator (arm64)"
run "at most 11.0, two" 1 --at-most 11.0 "$bin/hello-aarch64-macos.14.0" "$bin/hello-aarch64-macos.11.0" "$universal"
[[ "$(grep -c 'needs macOS 14.0' <<< "$err")" == 2 ]] || fail "at most 11.0, two: expected two files named, got: $err"
# Exactly the limit is allowed, and so is an older file against a limit that sorts first as text.
run "at most 14.0" 0 --at-most 14.0 "$app"
run "at most 10.13" 0 --at-most 10.13 "$bin/hello-x86_64-macos.10.9" "$bin/hello-x86_64-macos.10.13"

# ---- Nothing to read -------------------------------------------------------------------------
mkdir -p "$work/empty"
cp "$app/Contents/Resources/notes.txt" "$app/Contents/Resources/Java.class" "$work/empty/"
run "no Mach-O" 2 "$work/empty"
run "missing path" 2 "$work/no-such-folder"
# A damaged Mach-O file stops the reading: its minimum is unknown, not absent.
head -c 200 "$bin/hello-aarch64-macos.14.0" > "$work/empty/damaged"
run "damaged" 2 "$work/empty"
grep -qF "$work/empty/damaged" <<< "$err" || fail "damaged: the damaged file is not named in: $err"

if [[ $failures -gt 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "macos-minimum: all checks passed"
