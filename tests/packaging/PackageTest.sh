#!/usr/bin/env bash
# The Debian packages: built from the build tree, their contents and metadata checked (lintian,
# desktop-file-validate), the unpacked programs run where they were unpacked; and, as root, the
# packages installed, the example printed by programmatic identifier by a new user with an empty
# home who registered nothing, the workstation program started from its desktop entry under Xvfb,
# then the packages removed and purged with nothing of them left.
#   PackageTest.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
arch="$(dpkg --print-architecture)"
work="$(mktemp -d /tmp/brevet-packages-XXXXXX)"
chmod 755 "$work"
user=""
installed=0
pids=()

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ "$installed" = 1 ]; then dpkg -P halwick-client brevet >/dev/null 2>&1 || true; fi
  if [ -n "$user" ]; then userdel "$user" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

echo "== building the packages"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  fail "cpack failed"
}
debs=("$work/packages/brevet_${version}_${arch}.deb" "$work/packages/halwick-client_${version}_${arch}.deb")
for deb in "${debs[@]}"; do [ -f "$deb" ] || fail "no $deb: $(ls "$work/packages")"; done
brevet_deb="${debs[0]}"
client_deb="${debs[1]}"

echo "== metadata"
field() { dpkg-deb -f "$1" "$2"; }
expect_in() {  # <text> <what it must contain>...
  local text="$1"
  shift
  for part in "$@"; do
    [[ "$text" == *"$part"* ]] || fail "\"$part\" missing in: $text"
  done
}
for deb in "${debs[@]}"; do
  [ "$(field "$deb" Version)" = "$version" ] || fail "version of $deb: $(field "$deb" Version)"
done
# Library dependencies computed by dpkg-shlibdeps, with versions.
expect_in "$(field "$brevet_deb" Depends)" "libc6 (>=" "libqt6widgets6 (>=" "libqt6printsupport6" "libxml2 (>="
expect_in "$(field "$brevet_deb" Recommends)" fonts-noto-cjk fonts-liberation2 printer-driver-cups-pdf
expect_in "$(field "$client_deb" Depends)" "brevet (= $version)" "libqt6webenginewidgets6" "libc6 (>="
expect_in "$(field "$client_deb" Recommends)" fonts-noto-cjk

echo "== contents"
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }
files_of "$brevet_deb" >"$work/brevet.files"
files_of "$client_deb" >"$work/client.files"
for f in usr/bin/brevet usr/lib/brevet/libbrevet.so usr/share/brevet/FontSubstitutes.conf \
  usr/share/man/man1/brevet.1.gz usr/bin/brevet-designer usr/share/applications/brevet-designer.desktop \
  usr/share/man/man1/brevet-designer.1.gz usr/share/doc/brevet/copyright usr/share/doc/brevet/changelog.gz \
  usr/share/doc/brevet/examples/receipt-template.xml usr/share/doc/brevet/examples/receipt-data.xml; do
  grep -qx "$f" "$work/brevet.files" || fail "brevet lacks $f"
done
grep -q '^usr/lib/brevet/libplatform' "$work/brevet.files" || fail "brevet lacks the platform libraries"
for f in usr/bin/halwick-client usr/share/applications/halwick-client.desktop \
  usr/share/icons/hicolor/48x48/apps/halwick-client.png usr/share/icons/hicolor/256x256/apps/halwick-client.png \
  usr/share/man/man1/halwick-client.1.gz usr/lib/brevet/libplatform_browser.so; do
  grep -qx "$f" "$work/client.files" || fail "halwick-client lacks $f"
done
both="$(comm -12 "$work/brevet.files" "$work/client.files")"
[ -z "$both" ] || fail "files in both packages: $both"

# Unpacked anywhere, the programs find their libraries by their run path alone.
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/unpacked"; done
for program in brevet brevet-designer halwick-client; do
  readelf -d "$work/unpacked/usr/bin/$program" | grep -q 'RUNPATH.*\[\$ORIGIN/\.\./lib/brevet\]' ||
    fail "$program has no run path to its libraries"
done
unset LD_LIBRARY_PATH
summary="$("$work/unpacked/usr/bin/brevet" fill --summary \
  --template "$work/unpacked/usr/share/doc/brevet/examples/receipt-template.xml" \
  --data "$work/unpacked/usr/share/doc/brevet/examples/receipt-data.xml")" || fail "the unpacked brevet does not run"
[ -n "$summary" ] || fail "the unpacked brevet printed nothing"
file "$work/unpacked/usr/share/icons/hicolor/256x256/apps/halwick-client.png" | grep -q "256 x 256" ||
  fail "the 256 pixel icon is not 256 pixels"

echo "== desktop entry"
desktop="$work/unpacked/usr/share/applications/halwick-client.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Name=HALWICK-PMS企业应用平台 工作站' "$desktop" || fail "desktop entry name"
grep -qx 'Categories=Network;WebBrowser;' "$desktop" || fail "desktop entry categories"
grep -qx 'Icon=halwick-client' "$desktop" || fail "desktop entry icon"
designer="$work/unpacked/usr/share/applications/brevet-designer.desktop"
desktop-file-validate "$designer" || fail "desktop-file-validate of the designer"
grep -qx 'Exec=brevet-designer %f' "$designer" || fail "the designer's desktop entry runs something else"
[ "$(QT_QPA_PLATFORM=offscreen "$work/unpacked/usr/bin/brevet-designer" --version)" = "brevet-designer $version" ] ||
  fail "the unpacked designer does not run"

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "${debs[@]}" | tee "$work/lintian.log" || {
  fail "lintian found errors"
}

if [ "$(id -u)" != 0 ]; then
  echo "== not root: the packages were not installed"
  exit 0
fi
known() { [ -n "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -v 'not-installed$')" ]; }
for package in brevet halwick-client; do
  if known "$package"; then fail "$package is installed already; remove it first (dpkg -P halwick-client brevet)"; fi
done

# dpkg may be busy for a moment with another installation.
run_dpkg() {
  for _ in $(seq 60); do
    if dpkg "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
    grep -qi "lock" "$work/dpkg.log" || {
      cat "$work/dpkg.log"
      return 1
    }
    sleep 2
  done
  cat "$work/dpkg.log"
  return 1
}

echo "== installing"
installed=1
run_dpkg -i "${debs[@]}" || fail "dpkg -i"
machine=/var/lib/platform/registry/machine.reg
grep -q '^\[HKEY_LOCAL_MACHINE\\Software\\Classes\\BREVET.BrevetCtrl.1\]' "$machine" || fail "not registered for the machine"
grep -q '/usr/lib/brevet/libbrevet.so' "$machine" || fail "the registration names another module"
[ "$(stat -c %a "$machine")" = 644 ] || fail "$machine is not readable by everyone"

echo "== a new user prints by programmatic identifier"
user="brevet-test-$$"
home="$work/home"
mkdir "$work/skel"
useradd --home-dir "$home" --create-home --skel "$work/skel" --shell /bin/sh --user-group "$user"
[ -z "$(ls -A "$home")" ] || fail "the new home is not empty"
as_user=(setpriv --reuid="$user" --regid="$user" --init-groups
  env -i --chdir=/ HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8)
examples=/usr/share/doc/brevet/examples
"${as_user[@]}" QT_QPA_PLATFORM=offscreen brevet print --progid BREVET.BrevetCtrl.1 --template "$examples/receipt-template.xml" \
  --data "$examples/receipt-data.xml" --pdf "$home/receipt.pdf" || fail "brevet print --progid as $user"
pdftotext "$home/receipt.pdf" - | grep -q 'SK20240302-0017' || fail "the receipt's number is not in the PDF"
[ ! -e "$home/.config/platform/registry/user.reg" ] || fail "the user's registry was written"

echo "== the workstation program from its desktop entry"
mkdir "$work/site"
printf '<html><head><title>start</title></head><body>start</body></html>\n' >"$work/site/start.html"
python3 -m http.server --bind 127.0.0.1 --directory "$work/site" 0 >"$work/http.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  port="$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/http.log" | head -1)"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the page server did not start"
# The settings file in the home: read only if the entry starts the program there.
printf '[Halwick]\nStartPage=http://127.0.0.1:%s/start.html\n' "$port" >"$home/halwick.ini"
chown "$user:" "$home/halwick.ini"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 50); do
  display="$(cat "$work/display")"
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || fail "Xvfb did not start"
mapfile -d '' command < <(python3 "$here/DesktopExec.py" /usr/share/applications/halwick-client.desktop)
"${as_user[@]}" DISPLAY=":$display" "${command[@]}" >"$work/client.log" 2>&1 &
client=$!
pids+=("$client")
up=0
for _ in $(seq 120); do
  if grep -q 'GET /start.html' "$work/http.log" && DISPLAY=":$display" xwininfo -root -tree | grep -q 'HALWICK-PMS'; then
    up=1
    break
  fi
  kill -0 "$client" 2>/dev/null || break
  sleep 0.5
done
if [ "$up" != 1 ]; then
  cat "$work/client.log" "$work/http.log"
  fail "the workstation program did not come up with the start page of ~/halwick.ini"
fi
kill "$client"
wait "$client" || true
# The user registers the module for himself too: that is his, and purging leaves it.
"${as_user[@]}" QT_QPA_PLATFORM=offscreen brevet register >/dev/null || fail "brevet register as $user"

echo "== removing and purging"
run_dpkg -r halwick-client brevet || fail "dpkg -r"
for gone in BREVET '{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}' '\\TypeLib\\' '\\Interface\\' libbrevet; do
  if grep -qF "$gone" "$machine"; then fail "removal left $gone in $machine"; fi
done
run_dpkg -P halwick-client brevet || fail "dpkg -P"
installed=0
[ ! -e /var/lib/platform ] || fail "purging left /var/lib/platform"
cat "$work/brevet.files" "$work/client.files" | while read -r f; do
  [ ! -e "/$f" ] || fail "purging left /$f"
done
[ ! -e /usr/lib/brevet ] || fail "purging left /usr/lib/brevet"
for package in brevet halwick-client; do
  if known "$package"; then fail "$package is still known to dpkg"; fi
done
grep -q 'BREVET.BrevetCtrl.1' "$home/.config/platform/registry/user.reg" || fail "purging touched the user's registry"
[ -f "$home/receipt.pdf" ] && [ -f "$home/halwick.ini" ] || fail "purging touched the user's files"
echo "== all package checks passed"
