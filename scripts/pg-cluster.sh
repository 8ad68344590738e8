#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the database tests.
#   pg-cluster.sh start <dir>   creates and starts it, writes <dir>/env
#   pg-cluster.sh stop <dir>    stops it and removes <dir>
# The cluster listens on 127.0.0.1 on a free port and asks for a password
# over TCP, so a wrong password really fails.
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?directory}
pgbin=${ZORV_PG_BINDIR:-/usr/lib/postgresql/15/bin}
run_as_pg() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

free_port() {
  local p
  for p in $(seq 25432 25532); do
    if ! (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

case "$cmd" in
start)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  chmod 700 "$dir"
  user=zorvtest
  db=zorvtest
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  pwfile="$dir/pwfile"
  superpw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  printf '%s\n' "$superpw" > "$pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$pwfile"
  run_as_pg "$pgbin/initdb" -D "$dir/data" -U postgres --pwfile="$pwfile" -A scram-sha-256 \
      --auth-local=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  rm -f "$pwfile"
  port=$(free_port)
  run_as_pg "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
      -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
  run_as_pg "$pgbin/psql" -h "$dir" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q \
      -c "CREATE ROLE $user LOGIN PASSWORD '$password'" \
      -c "CREATE DATABASE $db OWNER $user" >/dev/null
  cat > "$dir/env" <<ENV
export PGHOST=127.0.0.1
export PGPORT=$port
export ZORV_TEST_DB_USER=$user
export ZORV_TEST_DB_PASSWORD=$password
export ZORV_TEST_DB_NAME=$db
export ZORV_TEST_PG_SOCKETDIR=$dir
ENV
  chmod 644 "$dir/env"
  echo "pg-cluster: running on 127.0.0.1:$port"
  ;;
stop)
  if [ -d "$dir/data" ]; then
    run_as_pg "$pgbin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop <dir>" >&2
  exit 2
  ;;
esac
