#!/bin/sh
# The Debian packages as a user gets them, made by `cpack -G DEB` in the
# build folder before this test (its CTest fixture, DebianPackageMade): one
# package per program, its control fields, exactly its files, the unpacked
# program doing what the build's own does, its manual page rendering with
# man, and lintian reporting no error and no warning.
# usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION PROGRAM...
# (the built programs, the converter first)
set -eu
build=$1 source=$2 version=$3
shift 3

fail() {
  echo "package_test: $*" >&2
  exit 1
}

for tool in dpkg-deb:dpkg readelf:binutils man:man-db lintian:lintian; do
  command -v "${tool%%:*}" > /dev/null ||
    fail "${tool%%:*} is not on PATH (Debian: ${tool#*:})"
done
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source/examples/demo.cmf" "$work/demo.cmf"

# The files of package NAME, the converter's documents with its own.
expected_files() {
  echo "./usr/bin/$1"
  echo "./usr/share/man/man1/$1.1.gz"
  echo "./usr/share/doc/$1/copyright"
  echo "./usr/share/doc/$1/changelog.gz"
  if [ "$1" = cmf2inc ]; then
    for document in CHANGELOG.md LICENSE README.md demo.cmf; do
      echo "./usr/share/doc/cmf2inc/$document"
    done
    for guide in $(cd "$source/docs" && ls); do
      echo "./usr/share/doc/cmf2inc/docs/$guide"
    done
    echo ./usr/share/cmf2inc/cmfplay.asm
    echo ./usr/share/cmf2inc/play.asm
    echo ./usr/share/cmf2inc/cmfplay.c
    echo ./usr/share/cmf2inc/cmfplay.h
    echo ./usr/share/cmf2inc/register_log.c
    # Only the static converter has its lintian override.
    if [ -z "$(needed_libraries "$2")" ]; then
      echo "./usr/share/lintian/overrides/cmf2inc"
    fi
  fi
}

needed_libraries() {
  readelf -d "$1" | grep '(NEEDED)' || true
}

# What a program writes of the song it is given: the converter a listing,
# the preview a WAV file.
output_kind() {
  case $1 in
    cmf2inc-preview) echo wav ;;
    *) echo inc ;;
  esac
}

debs=
for program in "$@"; do
  name=${program##*/}
  deb=$build/${name}_${version}_$arch.deb
  [ -f "$deb" ] ||
    fail "no $deb: run cpack -G DEB in $build (cmake --workflow --preset package)"
  [ "$deb" -nt "$program" ] ||
    fail "$deb is older than $program: run cpack -G DEB again"
  debs="$debs $deb"

  for field in "Package=$name" "Version=$version" "Architecture=$arch" \
               "Section=sound" "Priority=optional"; do
    [ "$(dpkg-deb -f "$deb" "${field%%=*}")" = "${field#*=}" ] ||
      fail "$deb: ${field%%=*} is not ${field#*=}"
  done
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "$deb: no Maintainer"
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 2 ] ||
    fail "$deb: no extended description"
  # A program that links shared libraries depends on their packages; the
  # static converter depends on nothing.
  depends=$(dpkg-deb -f "$deb" Depends)
  if [ -n "$(needed_libraries "$program")" ]; then
    [ -n "$depends" ] || fail "$deb: $name links shared libraries: no Depends"
  else
    [ -z "$depends" ] || fail "$deb: the static $name depends on $depends"
  fi

  expected_files "$name" "$program" | LC_ALL=C sort > "$work/$name.expected"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort \
    > "$work/$name.files"
  diff -u "$work/$name.expected" "$work/$name.files" ||
    fail "$deb does not hold exactly the files above"

  root=$work/$name.root
  dpkg-deb -x "$deb" "$root"
  out=$(output_kind "$name")
  # Run in the work folder, both name the song alike.
  (cd "$work" && "$program" demo.cmf "built.$out" &&
    "$root/usr/bin/$name" demo.cmf "unpacked.$out")
  cmp "$work/built.$out" "$work/unpacked.$out" ||
    fail "the unpacked $name does not do what the build's own does"

  # The unpacked page renders without a warning, as the source page does.
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$name.1.gz" \
    > "$work/page" 2> "$work/page.err" || fail "man -l fails on $name.1.gz"
  [ ! -s "$work/page.err" ] || fail "man -l $name.1.gz: $(cat "$work/page.err")"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$source/man/$name.1" > "$work/source_page"
  cmp "$work/source_page" "$work/page" ||
    fail "the packaged $name.1.gz is not man/$name.1"

  doc=$root/usr/share/doc/$name
  [ "$(gzip -dc "$doc/changelog.gz" | head -n 1)" = \
    "cmf2inc ($version) unstable; urgency=medium" ] ||
    fail "$deb: changelog.gz does not begin with version $version"
  # The licence in copyright is LICENSE's, line for line.
  sed -n '/^Copyright (c)/,$p' "$source/LICENSE" | sed 1d | grep -v '^$' |
    while IFS= read -r line; do
      grep -qxF " $line" "$doc/copyright" ||
        fail "$deb: copyright lacks LICENSE's line: $line"
    done
done

# shellcheck disable=SC2086 # one argument per package
lintian --fail-on error,warning $debs > "$work/lintian" 2>&1 || {
  cat "$work/lintian" >&2
  fail "lintian finds errors or warnings (Debian: lintian)"
}
cat "$work/lintian"
