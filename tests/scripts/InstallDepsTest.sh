#!/usr/bin/env bash
# scripts/install-deps.sh against stand-ins of id, sudo, dpkg-query, apt-get and apt-cache: who
# may install, what is said when no one may, what each set asks for, and apt's own output shown
# after the download size.
# usage: InstallDepsTest.sh SOURCE_FOLDER
set -u
script=$1/scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
fail() { echo "FAIL [$case]: $*"; sed 's/^/  | /' "$work/out" | head -30; failed=$((failed + 1)); }

# Only these real tools are on the path, so a sudo of the machine never answers.
mkdir -p "$work/bin"
for tool in awk grep wc env cat; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done

# id: FAKE_UID; dpkg-query: installed when named in installed.txt, failing as the real one does
# when a name was never installed; apt-get: logs its calls, simulates from the names given, fails
# the install when FAKE_APT_FAIL is set; apt-cache: one megabyte to fetch and two on disk a
# package, failing as the real one does when a name has no candidate.
setup() {  # $1: sudo kind (none, denied, allowed)
  rm -rf "$work/fake" && mkdir -p "$work/fake" && : > "$work/apt.log" && : > "$work/installed.txt"
  cat > "$work/fake/id" <<'X'
#!/bin/bash
case "$1" in -u) echo "$FAKE_UID" ;; -un) echo player ;; esac
X
  cat > "$work/fake/dpkg-query" <<X
#!/bin/bash
shift 2; s=0; for p in "\$@"; do grep -qx "\$p" "$work/installed.txt" && echo "\$p install ok installed" || s=1; done; exit \$s
X
  cat > "$work/fake/apt-get" <<X
#!/bin/bash
echo "apt-get \$*" >> "$work/apt.log"
if [ "\$1" = -s ]; then shift 3; for p in "\$@"; do echo "Inst \$p (1.0 Debian:12)"; done; exit 0; fi
[ "\$1" = update ] && { echo "Hit:1 bookworm InRelease"; exit 0; }
echo "Get:1 the packages"
[ -n "\${FAKE_APT_FAIL:-}" ] && exit 100
exit 0
X
  cat > "$work/fake/apt-cache" <<'X'
#!/bin/bash
shift 2; for p in "$@"; do printf 'Package: %s\nSize: 1000000\nInstalled-Size: 1953\n\n' "$p"; done; exit 100
X
  case "$1" in
    denied) printf '#!/bin/bash\necho "player is not in the sudoers file." >&2\nexit 1\n' > "$work/fake/sudo" ;;
    allowed) printf '#!/bin/bash\n[ "$1" = -n ] && shift\n"$@"\n' > "$work/fake/sudo" ;;
  esac
  chmod +x "$work"/fake/*
}
run() {  # install-deps.sh's words; status in $status, both outputs in out
  PATH="$work/fake:$work/bin" FAKE_UID=${FAKE_UID:-0} FAKE_APT_FAIL=${FAKE_APT_FAIL:-} \
    /bin/bash "$script" "$@" > "$work/out" 2>&1 < /dev/null
  status=$?
}
has() { grep -qF -- "$1" "$work/out" || { fail "no line with: $1"; return 1; }; }
ok() { passed=$((passed + 1)); }

game=$(sed -n '/^GAME_PACKAGES=(/,/^)/p' "$script" | grep -v '[()]' | tr '\n' ' ' | tr -s ' ')
tests=$(sed -n '/^TEST_PACKAGES=(/,/^)/p' "$script" | grep -v '[()]' | tr '\n' ' ' | tr -s ' ')

case="nothing missing: nothing said, apt not run"
setup none
for p in $game; do echo "$p" >> "$work/installed.txt"; done
FAKE_UID=1000 run
if [ $status -eq 0 ] && [ ! -s "$work/out" ] && [ ! -s "$work/apt.log" ]; then ok; else fail "status $status"; fi

case="the game's set leaves the tests' packages out, --tests asks for them"
setup none
for p in $game; do echo "$p" >> "$work/installed.txt"; done
FAKE_UID=1000 run --tests
if [ $status -ne 1 ]; then fail "status $status"
elif grep -q "libsdl2-dev" "$work/out"; then fail "asks for an installed package"
elif has "libgtest-dev" && has "xvfb"; then ok; fi

# Without root: the plain message, the exact command, the cost, nothing built, status 1.
for kind in none denied; do
  case="not root, sudo $kind"
  setup $kind
  echo libsdl2-dev >> "$work/installed.txt"
  FAKE_UID=1000 run
  if [ $status -ne 1 ]; then fail "status $status"; continue; fi
  line="apt-get update && apt-get install --no-install-recommends $(echo $game | sed 's/libsdl2-dev //')"
  has "  $line" || continue
  has "Nothing was built." || continue
  has "MB to download" || continue
  if [ $kind = none ]; then has "sudo is not installed" || continue
  else has "sudo does not let player run commands as root" || continue; fi
  if grep -q "install -y" "$work/apt.log"; then fail "apt-get install ran"; continue; fi
  grep -q "libgtest-dev" "$work/out" && { fail "asks for the tests' packages"; continue; }
  ok
done

# Root, or a user sudo lets through: apt's output is shown, after the size line.
for kind in root allowed; do
  case="installs as $kind"
  setup $([ $kind = allowed ] && echo allowed || echo none)
  FAKE_UID=$([ $kind = root ] && echo 0 || echo 1000) run --tests
  n=$(echo $game $tests | wc -w)
  if [ $status -ne 0 ]; then fail "status $status"; continue; fi
  has "Hit:1 bookworm InRelease" || continue
  has "Installing $n packages with what they need: $n MB to download, $((n * 2)) MB on disk..." || continue
  size=$(grep -n "MB to download" "$work/out" | cut -d: -f1)
  get=$(grep -n "Get:1 the packages" "$work/out" | cut -d: -f1)
  [ "$size" -lt "$get" ] || { fail "the size came after the download"; continue; }
  grep -q "^apt-get install -y --no-install-recommends .*libgtest-dev" "$work/apt.log" || { fail "no install of the missing"; continue; }
  ok
done

case="apt-get install fails"
setup none
FAKE_UID=0 FAKE_APT_FAIL=1 run
if [ $status -ne 1 ]; then fail "status $status"
elif has "apt-get install failed" && has "Nothing was built."; then ok; fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
