# A fresh Debian 12 root, as a new install has it: made with debootstrap (minbase) in a throwaway
# folder removed at exit, and entered with chroot in mount and PID namespaces of its own, so the
# machine is left as it was. Needs root and Debian's mirror (FONDILUX_DEBIAN_MIRROR to choose
# one). Sourced, not run; the caller defines `fail MESSAGE`.

mirror=${FONDILUX_DEBIAN_MIRROR:-http://deb.debian.org/debian}

# Makes the root and sets `root` to it.
make_fresh_root() {
  [ "$(id -u)" -eq 0 ] || fail "debootstrap and chroot need root"
  # Not /tmp, which may be mounted noexec or nodev.
  root=$(mktemp -d /var/tmp/fondilux-root.XXXXXX)
  chmod 755 "$root"  # apt's downloads run as the user _apt, who must reach into it
  trap 'rm -rf --one-file-system "$root"' EXIT
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
    { cat "$root.log"; rm -f "$root.log"; fail "debootstrap bookworm from $mirror"; }
  rm -f "$root.log"
  # As a Debian 12 install has them: updates and security fixes beside the release.
  cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
SOURCES
  # No terminal there for dpkg's log.
  echo 'Dpkg::Use-Pty "0";' >"$root/etc/apt/apt.conf.d/90no-pty"
}

# in_root COMMAND...: runs it in the root with a clean environment and no standard input.
in_root() {
  unshare --mount --pid --fork --mount-proc="$root/proc" chroot "$root" /usr/bin/env -i \
    PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    "$@" </dev/null
}
