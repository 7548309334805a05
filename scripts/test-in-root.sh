#!/usr/bin/env bash
# Runs this checkout's tests in a fresh Debian root of another release, as a new user's machine
# would run them:
#
#   scripts/test-in-root.sh [--user] RELEASE [STEP...]
#
# With --user, the steps of scripts/test.sh run as an ordinary user who has sudo, as a
# developer's machine has them (made in the root the first time: xs-tester, with sudo and no
# password); the other steps run as root.
#
# RELEASE is a Debian codename or suite (trixie, bookworm, testing, ...). Each STEP is one of
#   plain, sanitize, tsan
#                     scripts/test.sh with that build (all three when no step is given)
#   package           scripts/check-package.sh: the release's Debian package, checked
#   compile           the tool, its tests and fuzz replays built with warnings as errors and not
#                     run; a failure of Debian's archive there (an uninstallable package, a
#                     Release file out of date) is reported in one line and is no failure of ours
#   python            scripts/test-python.sh: the Python package's wheel (the one in /out/dist
#                     where there is one) installed into virtual environments and tested
#   node              scripts/test-node.sh: the npm package installed into a fresh project with
#                     the release's nodejs and npm, and its tests
#   portable          scripts/test-portable.sh: the portable executables for x86_64 and aarch64
#                     built into /out/portable and tested (Debian 13 or later); after a release
#                     step, the release's own executables are tested instead
#   release           scripts/release.sh /out/release, from git archive of HEAD (not the copy
#                     of the checkout with its uncommitted files): every artifact of a release
#
# /out in every root of one cache folder is that folder's out/ (default
# /var/cache/xlsx-sparkline/roots/out), where steps leave what they build for other steps and
# roots: /out/portable/ARCH/xlsx-sparkline, /out/dist. The corpus of shared/ beside the
# checkout (../shared, or the folder XS_SHARED names), where it is there, is copied into the
# root as /shared/corpus, which is ../shared/corpus from the checkout's copy there too.
#
# Needs root, debootstrap and Debian's archive. The root is made with debootstrap from the
# mirror this machine's apt uses, and kept in /var/cache/xlsx-sparkline/roots/RELEASE (or under
# XS_ROOT_CACHE, so that runs of several checkouts at once each have roots of their own) so that
# a second run reuses it (delete the folder for a fresh one); the checkout's files (tracked, and
# untracked ones git does not ignore) are copied in anew each run. Exit status 0 when every
# step passed, 1 otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."

as_user=false
if [ "${1:-}" = --user ]; then
  as_user=true
  shift
fi
release=${1:?usage: scripts/test-in-root.sh [--user] RELEASE [plain|sanitize|tsan|package|compile|portable|release|python|node]...}
shift
steps=("$@")
((${#steps[@]})) || steps=(plain sanitize tsan)
for step in "${steps[@]}"; do
  case $step in plain | sanitize | tsan | package | compile | portable | release | python | node) ;; *)
    echo "unknown step: $step (plain, sanitize, tsan, package, compile, portable, release, python or node)"; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "scripts/test-in-root.sh needs root (debootstrap, chroot, mount)"; exit 1; }

cache=${XS_ROOT_CACHE:-/var/cache/xlsx-sparkline/roots}
root=$cache/$release
mkdir -p "$cache"
# One run a root at a time.
exec 9>"$cache/$release.lock"
flock 9

# The mirrors this machine's apt takes Debian and its security updates from.
mirror_of() {
  apt-get indextargets --format '$(LABEL) $(REPO_URI)' 2>/dev/null | awk -v l="$1" '$1 == l { print $2; exit }'
}
mirror=$(mirror_of Debian)
if [ -z "$mirror" ]; then
  apt-get update -qq >/dev/null 2>&1
  mirror=$(mirror_of Debian)
fi
security=$(mirror_of Debian-Security)
[ -n "$mirror" ] || { echo "no Debian mirror among apt's sources on this machine"; exit 1; }

# A failure of Debian's archive or of the bootstrap: for the compile step only a note.
archive_failed() {
  echo "Debian $release: $1; not built there (log: $2)"
  if [[ " ${steps[*]} " == " compile " ]]; then exit 0; fi
  exit 1
}

# Removes a root that a run left unfinished, never what is mounted inside it: a run that was
# killed may have left the machine's /dev, /proc and /sys mounted there.
remove_root() {
  local mounted
  mounted=$(awk -v r="$1/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r)
  for m in $mounted; do umount -l "$m"; done
  if awk -v r="$1/" 'index($2, r) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    echo "cannot unmount what is mounted in $1; not removing it"
    exit 1
  fi
  rm -rf --one-file-system "$1"
}

if [ ! -x "$root/usr/bin/apt-get" ]; then
  command -v debootstrap >/dev/null ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap; } >/dev/null 2>&1 ||
    { echo "debootstrap is missing and could not be installed"; exit 1; }
  script=()
  [ -e "/usr/share/debootstrap/scripts/$release" ] || script=(/usr/share/debootstrap/scripts/sid)
  log=$cache/$release.debootstrap.log
  remove_root "$root"
  remove_root "$root.new"
  echo "== making a Debian $release root in $root"
  debootstrap --variant=minbase "$release" "$root.new" "$mirror" "${script[@]}" >"$log" 2>&1 ||
    archive_failed "debootstrap failed" "$log"
  # apt's sources in the root: the release, its updates and its security updates, where the
  # archive has them.
  {
    echo "deb $mirror $release main"
    case $release in testing | unstable | sid) ;; *)
      echo "deb $mirror $release-updates main"
      [ -z "$security" ] || echo "deb $security $release-security main" ;;
    esac
  } >"$root.new/etc/apt/sources.list"
  # A development suite's Release file is valid for a week, and a mirror that lags behind
  # serves one that has expired; its signature is still checked. Such a root only compiles.
  case $release in testing | unstable | sid)
    echo 'Acquire::Check-Valid-Until "false";' >"$root.new/etc/apt/apt.conf.d/99xlsx-sparkline" ;;
  esac
  # No service is started by a package installed there.
  printf '#!/bin/sh\nexit 101\n' >"$root.new/usr/sbin/policy-rc.d"
  chmod +x "$root.new/usr/sbin/policy-rc.d"
  mv "$root.new" "$root"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# The certificate authorities this machine trusts, for the npm registry: a machine that reaches
# it through a proxy of its own trusts that proxy's authority, and a root made on it must too.
# Node reads them from NODE_EXTRA_CA_CERTS, beside its own.
ca_env=()
host_ca=${SSL_CERT_FILE:-/etc/ssl/certs/ca-certificates.crt}
if [ -r "$host_ca" ] && cp "$host_ca" "$root/etc/xlsx-sparkline-host-ca.crt"; then
  ca_env=(NODE_EXTRA_CA_CERTS=/etc/xlsx-sparkline-host-ca.crt)
fi

# The checkout, copied in anew.
rm -rf "$root/xlsx-sparkline"
mkdir -p "$root/xlsx-sparkline"
git ls-files -z --cached --others --exclude-standard |
  tar --null --no-recursion --files-from=- -cf - | tar -xf - -C "$root/xlsx-sparkline"
rm -rf "$root/xlsx-sparkline-release"
if [[ " ${steps[*]} " == *" release "* ]]; then
  mkdir -p "$root/xlsx-sparkline-release"
  git archive --format=tar HEAD | tar -xf - -C "$root/xlsx-sparkline-release"
fi
rm -rf "$root/shared"
shared=${XS_SHARED:-../shared}
if [ -d "$shared/corpus" ]; then
  mkdir -p "$root/shared"
  cp -r "$shared/corpus" "$root/shared/corpus"
fi

mounts=()
unmount() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null; done
}
trap unmount EXIT
mkdir -p "$cache/out"
for m in proc dev sys out; do
  mkdir -p "$root/$m"
  mountpoint -q "$root/$m" && continue
  case $m in
    proc) mount -t proc proc "$root/proc" ;;
    out) mount --bind "$cache/out" "$root/out" ;;
    *) mount --rbind "/$m" "$root/$m" && mount --make-rslave "$root/$m" ;;
  esac || { echo "cannot mount /$m in $root"; exit 1; }
  mounts+=("$root/$m")
done

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" XS_ADD_ARCHITECTURE=arm64 "${ca_env[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /xlsx-sparkline && $1"
}

# The ordinary user with sudo: made once, given the checkout; commands run with a user's
# environment and PATH.
tester=xs-tester
make_tester() {
  in_root "command -v sudo >/dev/null || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq sudo; } >/dev/null 2>&1" ||
    { echo "Debian $release: sudo could not be installed"; return 1; }
  in_root "id -u $tester >/dev/null 2>&1 || useradd --create-home --shell /bin/bash $tester" || return 1
  in_root "echo '$tester ALL=(ALL) NOPASSWD: ALL' >/etc/sudoers.d/$tester && chmod 0440 /etc/sudoers.d/$tester" || return 1
  in_root "chown -R $tester: /xlsx-sparkline"
}
as_tester() {
  chroot "$root" /usr/sbin/runuser -u "$tester" -- /usr/bin/env -i HOME="/home/$tester" USER="$tester" \
    LOGNAME="$tester" LANG=C.UTF-8 TERM="${TERM:-dumb}" "${ca_env[@]}" PATH=/usr/local/bin:/usr/bin:/bin \
    bash -c "cd /xlsx-sparkline && $1"
}

echo "== Debian $release: $(in_root '. /etc/os-release; echo "$PRETTY_NAME"')"
status=0
released=false
variants=()
for step in "${steps[@]}"; do
  case $step in plain | sanitize | tsan) variants+=("$step") ;; esac
done
if ((${#variants[@]})); then
  if $as_user; then
    echo "== Debian $release: the suite as $tester, an ordinary user with sudo"
    if make_tester; then
      as_tester "scripts/test.sh ${variants[*]}" || status=1
    else
      status=1
    fi
  else
    in_root "scripts/test.sh ${variants[*]}" || status=1
  fi
fi
for step in "${steps[@]}"; do
  case $step in
    package)
      echo "== Debian $release: the package"
      in_root "scripts/check-package.sh --install" || status=1
      ;;
    portable)
      echo "== Debian $release: the portable executables"
      if $released; then
        in_root "scripts/test-portable.sh --given /out/portable" || status=1
      else
        in_root "scripts/test-portable.sh /out/portable" || status=1
      fi
      ;;
    release)
      echo "== Debian $release: the release's artifacts"
      if in_root "cd /xlsx-sparkline-release && scripts/release.sh /out/release"; then
        # The release's executables, for a portable step after this one to test as they ship.
        in_root 'v=$(scripts/version.sh)
          for arch in x86_64 aarch64; do
            mkdir -p /out/portable/$arch &&
            tar -xzf /out/release/xlsx-sparkline-$v-linux-$arch.tar.gz -O xlsx-sparkline-$v-linux-$arch/xlsx-sparkline \
              >/out/portable/$arch/xlsx-sparkline && chmod 755 /out/portable/$arch/xlsx-sparkline || exit 1
          done' || status=1
        released=true
      else
        status=1
      fi
      ;;
    python)
      echo "== Debian $release: the Python package"
      in_root "scripts/test-python.sh" || status=1
      ;;
    node)
      echo "== Debian $release: the Node package"
      in_root "scripts/test-node.sh" || status=1
      ;;
    compile)
      echo "== Debian $release: compiling the tool and its tests"
      log=$cache/$release.install.log
      if ! in_root "scripts/install-deps.sh compile" >"$log" 2>&1; then
        archive_failed "installing the build packages failed ($(grep -m 1 '^E: ' "$log" || echo 'see the log'))" "$log"
      fi
      log=$cache/$release.compile.log
      compiler=$(in_root 'g++ --version | head -n 1')
      if in_root "cmake -S . -B build/compile -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                    -DXS_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O2 -g0' &&
                  cmake --build build/compile -j $(nproc)" >"$log" 2>&1; then
        echo "Debian $release: compiled with $compiler, warnings as errors"
      else
        grep -E -B 2 -A 4 ': (error|warning): ' "$log" | head -n 60
        echo "Debian $release: the compile failed with $compiler (log: $log)"
        status=1
      fi
      ;;
  esac
done
exit $status
