#!/bin/sh
# `cmake --install --strip` into a prefix that does not exist yet: it holds
# exactly the programs, their manual pages, the documents and the DOS player
# routine with its example, the programs stripped; the installed converter
# writes the build's own listing, the installed example assembles into the
# build's own play.com, and the installed C example builds and prints the
# preview's register log.
# usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR VERSION PROGRAM...
# (the built programs, the converter first)
set -eu
cmake=$1 build=$2 source=$3 version=$4
shift 4
converter=$1

fail() {
  echo "install_test: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/new/prefix

"$cmake" --install "$build" --prefix "$prefix" --strip > "$work/install.log" ||
  fail "cmake --install failed: $(cat "$work/install.log")"

{
  for program in "$@"; do
    name=${program##*/}
    echo "./bin/$name"
    echo "./share/man/man1/$name.1"
  done
  for document in CHANGELOG.md LICENSE README.md demo.cmf; do
    echo "./share/doc/cmf2inc/$document"
  done
  for guide in $(cd "$source/docs" && ls); do
    echo "./share/doc/cmf2inc/docs/$guide"
  done
  echo ./share/cmf2inc/cmfplay.asm
  echo ./share/cmf2inc/play.asm
  echo ./share/cmf2inc/cmfplay.c
  echo ./share/cmf2inc/cmfplay.h
  echo ./share/cmf2inc/register_log.c
} | LC_ALL=C sort > "$work/expected"
(cd "$prefix" && find . ! -type d | LC_ALL=C sort) > "$work/installed"
diff -u "$work/expected" "$work/installed" ||
  fail "the install tree does not hold exactly the files above"

for program in "$@"; do
  name=${program##*/}
  readelf -S --wide "$prefix/bin/$name" > "$work/sections" ||
    fail "readelf cannot read bin/$name (Debian: binutils)"
  ! grep -q '\.symtab' "$work/sections" || fail "bin/$name is not stripped"
  cmp "$source/man/$name.1" "$prefix/share/man/man1/$name.1" ||
    fail "share/man/man1/$name.1 is not man/$name.1"
done

[ "$("$prefix/bin/cmf2inc" --version)" = "cmf2inc $version" ] ||
  fail "bin/cmf2inc --version does not print cmf2inc $version"
# Run in the work folder, both listings name the song alike on line 2.
cd "$work"
cp "$source/examples/demo.cmf" demo.cmf
"$converter" demo.cmf built.inc
"$prefix/bin/cmf2inc" demo.cmf installed.inc
cmp built.inc installed.inc ||
  fail "the installed cmf2inc converts the demo song differently"

# As the README tells a user to make play.com from the installed files.
if [ -f "$build/examples/dos/play.com" ]; then
  "$prefix/bin/cmf2inc" --syntax=nasm --clock demo.cmf demo.inc
  nasm -f bin -w+all -I "$prefix/share/cmf2inc/" -o play.com \
    "$prefix/share/cmf2inc/play.asm" > nasm.log 2>&1 ||
    fail "the installed play.asm does not assemble: $(cat nasm.log)"
  [ ! -s nasm.log ] || fail "the installed play.asm: $(cat nasm.log)"
  cmp play.com "$build/examples/dos/play.com" ||
    fail "the installed play.asm makes another play.com than the build's"
fi

# As docs/c-player.md tells a user to build the C example from the
# installed files; it prints the preview's register log.
if command -v gcc > /dev/null; then
  "$prefix/bin/cmf2inc" -s c --header=song.h demo.cmf song.c
  gcc -I "$prefix/share/cmf2inc" -I . "$prefix/share/cmf2inc/register_log.c" \
    "$prefix/share/cmf2inc/cmfplay.c" song.c -o register_log > gcc.log 2>&1 ||
    fail "the installed C example does not build: $(cat gcc.log)"
  [ ! -s gcc.log ] || fail "the installed C example: $(cat gcc.log)"
  ./register_log > ours.log || fail "the installed C example fails"
  [ "$(head -n 1 ours.log)" = "0 01 00" ] ||
    fail "the installed C example does not print a register log"
  if [ -x "$prefix/bin/cmf2inc-preview" ]; then
    "$prefix/bin/cmf2inc-preview" --registers=theirs.log demo.cmf
    cmp ours.log theirs.log ||
      fail "the installed C example prints another log than the preview"
  fi
fi
