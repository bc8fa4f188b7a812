#!/usr/bin/env bash
# Starts a private, throw-away Dovecot POP3 server on loopback.
# Usage: start-dovecot.sh DIR PORT_POP3 PORT_POP3S USER PASSWORD
# A port given as 0 is chosen here; Dovecot cannot report a port the kernel
# chose, so a start that loses a port to another process (EADDRINUSE) is
# retried with new ports. The ports in use are written to DIR/dovecot.ports
# ("pop3 N", "pop3s N"). DOVECOT_EXTRA_CONF, when set, is appended to the
# configuration (the fixture's own test breaks it on purpose).
# DIR must hold server.pem/server.key (make-certs.sh). The user's maildir is
# DIR/home/USER/Maildir (new/ is filled by the caller). Stop with
# stop-dovecot.sh DIR. As root the mail belongs to nobody:nogroup, since
# Dovecot refuses to access mail as root.
set -euo pipefail
dir="$(cd "$1" && pwd)"; pop3="$2"; pop3s="$3"; user="$4"; pass="$5"
command -v dovecot >/dev/null || { echo "dovecot is not installed (scripts/install-deps.sh)" >&2; exit 1; }
mkdir -p "$dir/run" "$dir/state" "$dir/home/$user/Maildir/new" "$dir/home/$user/Maildir/cur" "$dir/home/$user/Maildir/tmp"
if [[ $(id -u) -eq 0 ]]; then
  uid=$(id -u nobody); gid=$(getent group nogroup | cut -d: -f3)
  chown -R nobody:nogroup "$dir/home"
  # The auth and mail processes run as other users and must reach DIR.
  chmod 755 "$dir"
  users="default_internal_user = dovecot
default_login_user = dovenull"
else
  uid=$(id -u); gid=$(id -g); me=$(id -un); grp=$(id -gn)
  users="default_internal_user = $me
default_login_user = $me
default_internal_group = $grp
service pop3-login {
  chroot =
}
service anvil {
  chroot =
}"
fi
printf '%s:{PLAIN}%s:%s:%s::%s\n' "$user" "$pass" "$uid" "$gid" "$dir/home/$user" > "$dir/passwd"
chmod 644 "$dir/passwd" "$dir/server.pem"; chmod 600 "$dir/server.key" 2>/dev/null || true
free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
write_conf() {
cat > "$dir/dovecot.conf" <<CONF
instance_name = parlivo-test-$pop3
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
info_log_path = $dir/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = yes
ssl_cert = <$dir/server.pem
ssl_key = <$dir/server.key
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
passdb {
  driver = passwd-file
  args = $dir/passwd
}
userdb {
  driver = passwd-file
  args = $dir/passwd
}
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
$users
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $pop3
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $pop3s
    ssl = yes
  }
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = 0
  }
}
${DOVECOT_EXTRA_CONF:-}
CONF
}
want_pop3="$pop3"; want_pop3s="$pop3s"
started=no
for _ in $(seq 1 20); do
  [[ "$want_pop3" == 0 ]] && pop3=$(free_port)
  [[ "$want_pop3s" == 0 ]] && pop3s=$(free_port)
  write_conf
  : > "$dir/dovecot.log"
  if dovecot -c "$dir/dovecot.conf" </dev/null >"$dir/dovecot.out" 2>&1; then
    started=yes
    break
  fi
  # Only a lost port race is worth another try, and only with ports chosen here.
  if [[ "$want_pop3" != 0 && "$want_pop3s" != 0 ]] || ! grep -q "Address already in use" "$dir/dovecot.out" "$dir/dovecot.log"; then
    break
  fi
done
if [[ $started != yes ]]; then
  echo "dovecot did not start:" >&2
  cat "$dir/dovecot.out" "$dir/dovecot.log" >&2 2>/dev/null || true
  exit 1
fi
printf 'pop3 %s\npop3s %s\n' "$pop3" "$pop3s" > "$dir/dovecot.ports"
# Ready when both ports accept connections.
for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$pop3") 2>/dev/null && (exec 3<>"/dev/tcp/127.0.0.1/$pop3s") 2>/dev/null; then
    exit 0
  fi
  sleep 0.1
done
echo "dovecot did not accept connections:" >&2
cat "$dir/dovecot.out" "$dir/dovecot.log" >&2 2>/dev/null || true
exit 1
