# shellcheck shell=bash
# Shared by scripts/test and scripts/with-postgres: a throwaway PostgreSQL
# server for the store tests. It lives in a fresh folder ${TMPDIR:-/tmp}/hc-pg.*,
# listens on 127.0.0.1 only (first free port of 54329-54338) and has one
# database hc_test owned by the password account hc_test.
#
# Source it; it defines hc_start_postgres, hc_stop_postgres, hc_pg_run,
# hc_adopt_postgres and hc_restart_postgres.
# Set `trap hc_stop_postgres EXIT` before hc_start_postgres, so that the
# server and its folder go away however the script ends.

HC_PG_DIR=""
HC_PG_BIN=""
HC_PG_USER=""
HC_PG_PORT=""

# The server's options for port $1: loopback only, its socket in its
# folder, no fsync (a throwaway server need not survive a power cut).
hc_pg_options() { echo "-c listen_addresses=127.0.0.1 -p $1 -k $HC_PG_DIR -c fsync=off"; }

# Runs a command as the account that owns the server: the server refuses to
# run as root, so root hands it to the "postgres" account. The command starts
# in the server's folder: that account may not be allowed into root's current
# folder.
hc_pg_run() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$HC_PG_DIR" && runuser -u "$HC_PG_USER" -- "$@")
  else
    "$@"
  fi
}

# Stops the server (fast shutdown: open sessions are cut) and removes its
# folder. Does nothing when no server folder exists, so it is safe to call
# more than once and after a failed hc_start_postgres.
hc_stop_postgres() {
  if [ -n "$HC_PG_DIR" ] && [ -d "$HC_PG_DIR" ]; then
    if [ -f "$HC_PG_DIR/data/postmaster.pid" ]; then
      hc_pg_run "$HC_PG_BIN/pg_ctl" -D "$HC_PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$HC_PG_DIR"
  fi
  HC_PG_DIR=""
  HC_PG_PORT=""
}

# Creates, starts and fills the server, then exports
# HC_TEST_POSTGRES_URL=postgresql://hc_test:hc_test_pw@127.0.0.1:PORT/hc_test
# and HC_TEST_POSTGRES_DIR (its folder, for hc_adopt_postgres in the
# scripts it runs) and prints a line naming the port on standard output. On
# failure says why on standard error and returns 1; whatever it had created
# is left for hc_stop_postgres.
hc_start_postgres() {
  # SC2012: the folder names are version numbers, which ls prints as they are.
  # shellcheck disable=SC2012
  HC_PG_BIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
  if [ -z "$HC_PG_BIN" ] || [ ! -x "$HC_PG_BIN/initdb" ]; then
    echo "PostgreSQL: no server binaries under /usr/lib/postgresql/*/bin" >&2
    return 1
  fi
  if [ "$(id -u)" -eq 0 ]; then
    HC_PG_USER=postgres
    if ! id "$HC_PG_USER" >/dev/null 2>&1; then
      echo "PostgreSQL: running as root and there is no \"postgres\" account to run the server" >&2
      return 1
    fi
  else
    HC_PG_USER="$(id -un)"
  fi

  # Without a folder every path below would be relative to "/".
  if ! HC_PG_DIR="$(mktemp -d "${TMPDIR:-/tmp}/hc-pg.XXXXXX")"; then
    HC_PG_DIR=""
    return 1
  fi
  chmod 700 "$HC_PG_DIR"
  if [ "$(id -u)" -eq 0 ]; then
    chown "$HC_PG_USER:" "$HC_PG_DIR"
  fi
  local admin=hc_admin
  if ! hc_pg_run "$HC_PG_BIN/initdb" -D "$HC_PG_DIR/data" -U "$admin" --auth-local=trust \
         --auth-host=scram-sha-256 -E UTF8 --no-locale >"$HC_PG_DIR/initdb.log" 2>&1; then
    echo "PostgreSQL: initdb failed:" >&2
    cat "$HC_PG_DIR/initdb.log" >&2
    return 1
  fi

  # Try a few ports: another server (or an earlier run) may hold one.
  local port started=""
  for port in 54329 54330 54331 54332 54333 54334 54335 54336 54337 54338; do
    if hc_pg_run "$HC_PG_BIN/pg_ctl" -D "$HC_PG_DIR/data" -l "$HC_PG_DIR/server.log" -w -t 60 \
         -o "$(hc_pg_options "$port")" start >/dev/null 2>&1; then
      started=$port
      break
    fi
  done
  if [ -z "$started" ]; then
    echo "PostgreSQL: the server did not start; its log:" >&2
    cat "$HC_PG_DIR/server.log" >&2 || true
    return 1
  fi

  local db=hc_test user=hc_test password=hc_test_pw
  if ! hc_pg_run "$HC_PG_BIN/psql" -q -v ON_ERROR_STOP=1 -h "$HC_PG_DIR" -p "$started" -U "$admin" -d postgres \
         -c "CREATE ROLE $user LOGIN PASSWORD '$password';" \
         -c "CREATE DATABASE $db OWNER $user;" >"$HC_PG_DIR/setup.log" 2>&1; then
    echo "PostgreSQL: creating the test database failed:" >&2
    cat "$HC_PG_DIR/setup.log" >&2
    return 1
  fi
  HC_PG_PORT=$started
  export HC_TEST_POSTGRES_URL="postgresql://$user:$password@127.0.0.1:$started/$db"
  export HC_TEST_POSTGRES_DIR="$HC_PG_DIR"
  echo "PostgreSQL test server on 127.0.0.1:$started (database $db)"
}

# Makes the server a parent script started with hc_start_postgres (its
# folder in HC_TEST_POSTGRES_DIR) this script's to restart: sets HC_PG_DIR,
# HC_PG_BIN, HC_PG_USER and HC_PG_PORT from its folder. Stopping it stays
# the parent's job: do not call hc_stop_postgres after this. Returns 1 when
# no such server runs on port $1 (the URL names another server, say).
hc_adopt_postgres() {  # port
  local dir=${HC_TEST_POSTGRES_DIR:-} bin
  [ -n "$dir" ] && [ -f "$dir/data/PG_VERSION" ] && [ -f "$dir/data/postmaster.pid" ] || return 1
  # The fourth line of postmaster.pid is the port the server listens on.
  [ "$(sed -n 4p "$dir/data/postmaster.pid")" = "$1" ] || return 1
  bin="/usr/lib/postgresql/$(cat "$dir/data/PG_VERSION")/bin"
  [ -x "$bin/pg_ctl" ] || return 1
  HC_PG_DIR=$dir
  HC_PG_BIN=$bin
  HC_PG_USER=$(stat -c %U "$dir/data")
  HC_PG_PORT=$1
}

# Restarts the server with a fast shutdown (open sessions are cut, as a
# restart by an administrator would): with pg_ctl restart when $1 is empty,
# else stopped and started again $1 seconds later ("1.250"), on the same
# port with the same options. Returns 1 when it is not back (see
# $HC_PG_DIR/server.log); it is started once more before that.
hc_restart_postgres() {  # [pause_s]
  local data="$HC_PG_DIR/data" log="$HC_PG_DIR/server.log"
  if [ -z "${1:-}" ]; then
    hc_pg_run "$HC_PG_BIN/pg_ctl" -D "$data" -l "$log" -m fast -w -t 60 restart >/dev/null 2>&1 && return 0
  else
    hc_pg_run "$HC_PG_BIN/pg_ctl" -D "$data" -m fast -w -t 60 stop >/dev/null 2>&1 || return 1
    sleep "$1"
  fi
  for _ in 1 2; do
    hc_pg_run "$HC_PG_BIN/pg_ctl" -D "$data" -l "$log" -w -t 60 -o "$(hc_pg_options "$HC_PG_PORT")" start \
      >/dev/null 2>&1 && return 0
    hc_pg_run "$HC_PG_BIN/pg_ctl" -D "$data" status >/dev/null 2>&1 && return 0
  done
  return 1
}
