#!/usr/bin/env bash
# Builds relaypanel's .deb into a scratch folder and checks it the way an
# installer would see it:
#   - control fields: name, version, architecture, section, maintainer, and a
#     Depends that names the Qt 6 runtime, is met by this machine, and covers
#     every library the binaries load plus the package carrying the xcb plugin
#   - contents: both programs, the menu entry and the icon, the AppStream
#     listing, the service unit, the journal's message catalog, the manual
#     pages, the copyright and the changelog, all under /usr
#   - an extracted copy: the programs' libraries resolve, relaypanel-sim runs,
#     the menu entry validates and points at the packaged program and icon,
#     the icon renders, the AppStream listing validates and launches the menu
#     entry, both manual pages render without a warning, the copyright file is
#     machine-readable, the changelog and the listing name this version
#   - the service unit: it starts the packaged program, systemd-analyze
#     verify accepts it, and systemd-analyze security rates its exposure at
#     2.0 or below, for a plain and a /dev/serial/by-id/ instance
#   - lintian: no errors, no warnings, and none of the hardening or stripping
#     hints either
# Usage: check_deb.sh CPACK CPackConfig.cmake EXPECTED_VERSION
set -uo pipefail

cpack_cmd=$1
cpack_config=$2
expected_version=$3
# "unfortified" for a tree built without _FORTIFY_SOURCE (the sanitizer and
# debug builds): lintian's hint about it is then expected.
fortify=${4:-fortified}

passed=0
failed=0
ok()   { passed=$((passed + 1)); echo "ok - $*"; }
fail() { failed=$((failed + 1)); echo "FAIL - $*"; }
check() { local what=$1; shift; if "$@"; then ok "$what"; else fail "$what"; fi; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

for tool in dpkg dpkg-deb dpkg-query dpkg-parsechangelog ldd readelf desktop-file-validate \
            rsvg-convert lintian appstreamcli man perl systemd-analyze systemd-escape; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL - $tool is not installed (scripts/setup installs it)"
    exit 1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/relaypanel-deb.XXXXXX")
# cpack's install step writes install_manifest.txt into the build tree; put
# back whatever a real install left there.
manifest=$(dirname "$cpack_config")/install_manifest.txt
if [[ -e $manifest ]]; then cp -p "$manifest" "$scratch/install_manifest.saved"; fi
cleanup() {
  if [[ -e $scratch/install_manifest.saved ]]; then
    cp -p "$scratch/install_manifest.saved" "$manifest"
  else
    rm -f "$manifest"
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# ---- build the package -------------------------------------------------------
if ! "$cpack_cmd" -G DEB --config "$cpack_config" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL - cpack could not build the package"
  exit 1
fi
shopt -s nullglob
debs=("$scratch"/out/relaypanel_*.deb)
shopt -u nullglob
if ((${#debs[@]} != 1)); then
  cat "$scratch/cpack.log"
  echo "FAIL - expected one relaypanel_*.deb, found ${#debs[@]}"
  exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
check "file name is relaypanel_${expected_version}_${arch}.deb" \
  test "$(basename "$deb")" = "relaypanel_${expected_version}_${arch}.deb"

# ---- control fields ----------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
dpkg-deb -I "$deb" >"$scratch/info" || fail "dpkg-deb -I reads the package"

declare -A want_fields=(
  [Package]=relaypanel
  [Version]=$expected_version
  [Architecture]=$arch
  [Section]=electronics
)
for f in "${!want_fields[@]}"; do
  check "$f is ${want_fields[$f]} (got '$(field "$f")')" test "$(field "$f")" = "${want_fields[$f]}"
done
check "Maintainer has the form 'Name <address>' (got '$(field Maintainer)')" \
  grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' <<<"$(field Maintainer)"
# Summary line, then the extended text: lines indented by exactly one space
# (more means verbatim, unwrapped display), " ." between paragraphs.
description=$(field Description)
summary=$(head -n1 <<<"$description")
extended=$(tail -n +2 <<<"$description")
check "Description has a one-line summary" test -n "$summary"
check "Description has an extended text" test -n "$extended"
check "the extended text does not repeat the summary" \
  test "$(head -n1 <<<"$extended" | sed 's/^ *//')" != "$summary"
check "every extended line is indented by one space, or is ' .'" \
  bash -c '! grep -Ev "^ [^ ]" <<<"$1"' _ "$extended"

depends=$(field Depends)
echo "Depends: $depends"
# One alternative group per line, e.g. "libqt6core6 (>= 6.4)" or "a | b".
mapfile -t dep_groups < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *$//' | grep -v '^$')
declare -A depended=()
twice=()
for group in "${dep_groups[@]}"; do
  IFS='|' read -ra alts <<<"$group"
  for alt in "${alts[@]}"; do
    name=$(awk '{print $1}' <<<"$alt")
    name=${name%%:*}
    [[ -n ${depended[$name]:-} ]] && twice+=("$name")
    depended[$name]=1
  done
done
check "Depends names each package once (twice: ${twice[*]:-none})" test ${#twice[@]} -eq 0

for pkg in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6; do
  check "Depends names $pkg" test -n "${depended[$pkg]:-}"
done

# Every group must be met by what is installed here: the package has to be
# installable on the machine its binaries were built and tested on.
satisfied() {
  local group=$1 alt name op ver have
  IFS='|' read -ra alts <<<"$group"
  for alt in "${alts[@]}"; do
    name=$(awk '{print $1}' <<<"$alt"); name=${name%%:*}
    have=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null) || continue
    [[ $have == "install ok installed "* ]] || continue
    have=${have##* }
    if [[ $alt =~ \(\ *([<>=]+)\ *([^\ \)]+)\ *\) ]]; then
      op=${BASH_REMATCH[1]}; ver=${BASH_REMATCH[2]}
      case $op in
        '>=') op=ge ;; '<=') op=le ;; '=') op=eq ;; '>>') op=gt ;; '<<') op=lt ;;
        *) continue ;;
      esac
      dpkg --compare-versions "$have" "$op" "$ver" || continue
    fi
    return 0
  done
  return 1
}
for group in "${dep_groups[@]}"; do
  check "Depends '$group' is met by the installed packages" satisfied "$group"
done

# ---- contents ----------------------------------------------------------------
dpkg-deb -c "$deb" >"$scratch/contents" || fail "dpkg-deb -c lists the package"
# Columns: mode owner size date time path
listed() { awk -v p="./$1" '$6 == p' "$scratch/contents"; }
declare -A want_files=(
  [usr/bin/relaypanel]=-rwxr-xr-x
  [usr/bin/relaypaneld]=-rwxr-xr-x
  [usr/bin/relaypanel-sim]=-rwxr-xr-x
  [usr/share/applications/relaypanel.desktop]=-rw-r--r--
  [usr/share/icons/hicolor/scalable/apps/relaypanel.svg]=-rw-r--r--
  [usr/share/metainfo/org.example.relaypanel.metainfo.xml]=-rw-r--r--
  [usr/lib/systemd/catalog/relaypanel.catalog]=-rw-r--r--
  [usr/share/man/man1/relaypanel.1.gz]=-rw-r--r--
  [usr/share/man/man1/relaypanel-sim.1.gz]=-rw-r--r--
  [usr/share/man/man1/relaypaneld.1.gz]=-rw-r--r--
  [usr/share/doc/relaypanel/copyright]=-rw-r--r--
  [usr/share/doc/relaypanel/changelog.gz]=-rw-r--r--
  [usr/lib/systemd/system/relaypanel@.service]=-rw-r--r--
)
for path in "${!want_files[@]}"; do
  entry=$(listed "$path")
  check "package holds /$path" test -n "$entry"
  if [[ -n $entry ]]; then
    check "/$path is ${want_files[$path]} root/root (got '$(awk '{print $1, $2}' <<<"$entry")')" \
      test "$(awk '{print $1, $2}' <<<"$entry")" = "${want_files[$path]} root/root"
  fi
done
outside_usr() { awk '{print $6}' "$scratch/contents" | grep -Ev '^\./$|^\./usr(/|$)'; grep -o '\./usr/local[^ ]*' "$scratch/contents"; }
check "everything installs under /usr, nothing under /usr/local" test -z "$(outside_usr)"
outside_usr

# ---- extracted copy ----------------------------------------------------------
root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x unpacks the package"

# Which installed package owns a library path; ldd may print /lib/... for a
# file dpkg registered under /usr/lib/... (or the other way round).
owner_of() {
  local path=$1 candidates=("$1") real
  case $path in
    /usr/lib/*) candidates+=("${path#/usr}") ;;
    /lib/*)     candidates+=("/usr$path") ;;
  esac
  real=$(readlink -f "$path")
  candidates+=("$real")
  case $real in
    /usr/lib/*) candidates+=("${real#/usr}") ;;
    /lib/*)     candidates+=("/usr$real") ;;
  esac
  local c
  for c in "${candidates[@]}"; do
    dpkg -S "$c" 2>/dev/null | head -n1 | cut -d: -f1 && return 0
  done
  return 1
}

for prog in relaypanel relaypaneld relaypanel-sim; do
  bin=$root/usr/bin/$prog
  [[ -x $bin ]] || { fail "$prog was extracted as an executable"; continue; }
  ldd "$bin" >"$scratch/ldd.$prog" 2>&1
  check "ldd resolves every library of $prog" \
    bash -c '! grep -q "not found" "$1"' _ "$scratch/ldd.$prog"
  grep "not found" "$scratch/ldd.$prog"

  # Each library the program names directly must come from a package the
  # .deb depends on, or an install elsewhere can start without it.
  mapfile -t needed < <(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for lib in "${needed[@]}"; do
    path=$(awk -v l="$lib" '$1 == l && $2 == "=>" {print $3}' "$scratch/ldd.$prog")
    if [[ -z $path || ! -e $path ]]; then
      fail "$prog: $lib resolves to a file"
      continue
    fi
    pkg=$(owner_of "$path") || { fail "$prog: $lib ($path) belongs to an installed package"; continue; }
    check "$prog: $lib comes from $pkg, which Depends names" test -n "${depended[$pkg]:-}"
  done
done

# The panel needs a windowing platform plugin at run time, which no ldd shows.
xcb_owner=$(dpkg -S '*/qt6/plugins/platforms/libqxcb.so' 2>/dev/null | head -n1 | cut -d: -f1)
check "the xcb platform plugin is installed here" test -n "$xcb_owner"
[[ -n $xcb_owner ]] && check "its package $xcb_owner is in Depends" test -n "${depended[$xcb_owner]:-}"

sim_out=$("$root/usr/bin/relaypanel-sim" --help 2>&1); sim_rc=$?
check "extracted relaypanel-sim --help exits 0 (got $sim_rc)" test "$sim_rc" -eq 0
check "extracted relaypanel-sim --help prints its usage" grep -q 'Usage: relaypanel-sim' <<<"$sim_out"

desktop=$root/usr/share/applications/relaypanel.desktop
check "desktop-file-validate accepts the menu entry" desktop-file-validate "$desktop"
entry_key() { sed -n "/^\[Desktop Entry\]/,/^\[/{s/^$1=//p}" "$desktop" | head -n1; }
exec_cmd=$(entry_key Exec | awk '{print $1}')
icon_name=$(entry_key Icon)
check "Exec ($exec_cmd) is a program the package installs in /usr/bin" \
  test -n "$exec_cmd" -a -x "$root/usr/bin/${exec_cmd##*/}"
check "Icon ($icon_name) is the packaged hicolor icon" \
  test -n "$icon_name" -a -f "$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg"
check "Terminal=false" test "$(entry_key Terminal)" = false

check "the icon renders at 48 px" \
  rsvg-convert -w 48 -h 48 -o "$scratch/icon48.png" "$root/usr/share/icons/hicolor/scalable/apps/relaypanel.svg"
check "the rendered icon is a 48x48 PNG" \
  bash -c '[[ $(head -c 8 "$1" | od -An -tx1 | tr -d " \n") == 89504e470d0a1a0a ]] &&
           [[ $(od -An -tu1 -j16 -N8 "$1" | tr -s " " | sed "s/^ //") == "0 0 0 48 0 0 0 48" ]]' _ "$scratch/icon48.png"

metainfo=$root/usr/share/metainfo/org.example.relaypanel.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$scratch/appstream" 2>&1
check "appstreamcli validate accepts the AppStream listing" test $? -eq 0
cat "$scratch/appstream"
# The tree check also finds the menu entry the listing launches.
appstreamcli validate-tree --no-net "$root" >"$scratch/appstream-tree" 2>&1
check "appstreamcli validate-tree finds the launchable menu entry" test $? -eq 0
cat "$scratch/appstream-tree"

# The way lintian renders manual pages: any groff or man warning counts.
for page in relaypanel relaypanel-sim; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
             man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  check "man renders $page(1) without warnings" test -z "$warnings"
  [[ -n $warnings ]] && echo "$warnings"
done

perl "$here/check_dep5.pl" "$root/usr/share/doc/relaypanel/copyright"
check "the copyright file is in the machine-readable format" test $? -eq 0

gzip -dc "$root/usr/share/doc/relaypanel/changelog.gz" >"$scratch/changelog"
check "the changelog's newest entry is version $expected_version" \
  test "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$expected_version"
check "the changelog's newest entry is signed by the Maintainer" \
  test "$(dpkg-parsechangelog -l "$scratch/changelog" -S Maintainer)" = "$(field Maintainer)"
newest_release=$(grep -o '<release [^>]*version="[^"]*"' "$metainfo" | head -n1 | sed 's/.*version="//; s/"$//')
check "the AppStream listing's newest release is $expected_version (got '$newest_release')" \
  test "$newest_release" = "$expected_version"

# ---- service unit ------------------------------------------------------------
# systemd need not run here: both checks read the unit from the folder they
# are run in. An instance is a device path in systemd's escaping.
unit=$root/usr/lib/systemd/system/relaypanel@.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
check "the unit starts the packaged headless program (ExecStart=$exec_start)" \
  test "${exec_start%% *}" = /usr/bin/relaypaneld -a -x "$root/usr/bin/relaypaneld"
# The headless program maps no window system: none of it is linked.
check "relaypaneld links neither Qt Gui nor Qt Widgets" \
  bash -c '! readelf -d "$1" | grep -Eq "libQt6(Gui|Widgets)"' _ "$root/usr/bin/relaypaneld"

# verify also checks that ExecStart's program exists and that man finds the
# Documentation= page: here both are in the unpacked package.
mkdir -p "$scratch/unit-verify" "$scratch/unit-security"
sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$scratch/unit-verify/relaypanel@.service"
cp "$unit" "$scratch/unit-security/"
for device in /dev/ttyUSB0 /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0; do
  instance="relaypanel@$(systemd-escape --path "$device").service"
  verify_out=$(cd "$scratch/unit-verify" &&
               MANPATH=$root/usr/share/man systemd-analyze verify "$instance" 2>&1)
  verify_rc=$?
  check "systemd-analyze verify accepts $instance (exit $verify_rc${verify_out:+, with warnings})" \
    test "$verify_rc" -eq 0 -a -z "$verify_out"
  [[ -n $verify_out ]] && echo "$verify_out"

  security_out=$(cd "$scratch/unit-security" &&
                 systemd-analyze security --offline=yes --no-pager "$instance" 2>&1)
  exposure=$(sed -n 's/.*Overall exposure level for .*: \([0-9][0-9.]*\) .*/\1/p' <<<"$security_out")
  check "systemd-analyze security rates $instance at ${exposure:-nothing}, at most 2.0" \
    awk -v e="$exposure" 'BEGIN { exit !(e != "" && e + 0 <= 2.0) }'
  [[ -z $exposure ]] && echo "$security_out"
done

# ---- lintian -----------------------------------------------------------------
# Errors and warnings fail the package. Hardening and stripping are only
# hints to lintian, but the build is meant to meet them, so they fail it too.
lintian --allow-root --display-info --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1
lintian_rc=$?
cat "$scratch/lintian"
check "lintian finds no errors or warnings (exit $lintian_rc)" test "$lintian_rc" -eq 0
expected_hints='^$'
[[ $fortify == unfortified ]] && expected_hints='hardening-no-fortify-functions'
# The modules (the plant bridge, the bus) are built with the same flags, but their calls of the libc
# functions that _FORTIFY_SOURCE checks (memcpy, read, ...) copy into buffers
# whose size the compiler cannot know, so none is turned into its checked
# form and lintian, finding none, may say so for those files alone.
expected_hints="$expected_hints|hardening-no-fortify-functions \\[usr/lib/[^]]*/relaypanel-(plant|bus)\\.so\\]"
check "lintian has no hardening or stripping hints (beyond: $expected_hints)" \
  bash -c 'grep -E "hardening-|binary-has-unneeded-section|unstripped-binary" "$1" | grep -vE "$2" | { ! grep -q .; }' \
  _ "$scratch/lintian" "$expected_hints"

echo "packaging: $passed passed, $failed failed"
((failed == 0))
