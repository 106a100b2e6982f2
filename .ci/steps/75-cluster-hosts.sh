#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The catalogue across hosts, as docs/catalogue.md sets it up: a scheduler,
# two worker hosts and a client host, each a network namespace of its own on
# a bridge made here (10.77.0.0/24, in a namespace of its own too: nothing of
# it is on this machine's own network), with TLS certificates made for the
# run and the storage shared at one path (the namespaces share the file
# system). Partitions and cross-matches through tls:// equal a one-host run
# byte for byte; a worker host killed mid-run still gives that catalogue; the
# scheduler killed mid-run ends the run with one line and leaves the earlier
# catalogue byte for byte. Every wait has a timeout, and the namespaces and
# their processes go at the end, on failure too.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [[ $(id -u) -ne 0 ]]; then
  echo "cluster hosts: needs root for network namespaces; not run"
  exit 0
fi
# Debian's python3 and dask, whatever comes first on PATH otherwise.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PYTHONPATH="$PWD/${BUILD_DIR:-build}/python"
export PYTHONDONTWRITEBYTECODE=1
python3 -c 'import tesmor.catalogue' # the build's package

work=$(mktemp -d)
id=$$
net=tsm$id-net
hosts=(tsm$id-s tsm$id-w1 tsm$id-w2 tsm$id-c)
cleanup() {
  for ns in "${hosts[@]}" "$net"; do
    if ip netns list | grep -qw "$ns"; then
      ip netns pids "$ns" | xargs -r kill -9 2>/dev/null || true
      ip netns del "$ns"
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 130" INT
trap "exit 143" TERM

# The network: a bridge in its own namespace, one link from it to each host.
ip netns add "$net"
ip -n "$net" link add br0 type bridge
ip -n "$net" link set br0 up
addresses=(10.77.0.1 10.77.0.2 10.77.0.3 10.77.0.10)
for i in "${!hosts[@]}"; do
  ns=${hosts[$i]}
  ip netns add "$ns"
  ip -n "$net" link add "port$i" type veth peer name eth0 netns "$ns"
  ip -n "$net" link set "port$i" master br0 up
  ip -n "$ns" addr add "${addresses[$i]}/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" link set lo up
done
ns_s=${hosts[0]} ns_w1=${hosts[1]} ns_w2=${hosts[2]} ns_c=${hosts[3]}
SCHEDULER_IP=10.77.0.1
SHARED=$work/shared
mkdir -p "$SHARED"

# The certificates, as docs/catalogue.md makes them.
certs=$work/certs
mkdir "$certs"
(
  cd "$certs"
  umask 077
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc -days 30 -subj "/CN=catalogue cluster authority" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" -keyout ca.key -out ca.pem 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth,clientAuth\n' > role.ext
  for role in scheduler worker client; do openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc -subj "/CN=catalogue $role" -keyout $role.key -out $role.csr && openssl x509 -req -in $role.csr -CA ca.pem -CAkey ca.key -days 30 -extfile role.ext -out $role.pem; done 2>/dev/null
  rm ca.key
)

fail() {
  echo "cluster hosts: $*" >&2
  for log in "$work"/*.log; do
    echo "--- $log" >&2
    tail -n 20 "$log" >&2
  done
  exit 1
}

# wait_until SECONDS WHAT COMMAND...: runs COMMAND every 0.1 s until it
# succeeds, failing after SECONDS.
wait_until() {
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what"
    sleep 0.1
  done
}

start_scheduler() {
  (cd "$certs" && exec ip netns exec "$ns_s" setsid dask scheduler --protocol tls --host "$SCHEDULER_IP" --port 8786 --no-dashboard --dashboard-address 127.0.0.1:8787 --tls-ca-file ca.pem --tls-cert scheduler.pem --tls-key scheduler.key \
    </dev/null >>"$work/scheduler.log" 2>&1) &
  disown
}

start_worker() {  # start_worker NAMESPACE ADDRESS
  local WORKER_IP=$2
  (cd "$certs" && exec ip netns exec "$1" setsid dask worker "tls://$SCHEDULER_IP:8786" --host "$WORKER_IP" --nthreads 1 --no-dashboard --dashboard-address 127.0.0.1:0 --tls-ca-file ca.pem --tls-cert worker.pem --tls-key worker.key \
    </dev/null >>"$work/$1.log" 2>&1) &
  disown
}

# on_client COMMAND...: COMMAND on the client host, from the certificates'
# folder, at most 180 s.
on_client() {
  (cd "$certs" && ip netns exec "$ns_c" timeout 180 "$@")
}

workers_up() {  # workers_up N: the scheduler has N workers
  on_client python3 -c "
import sys
from distributed import Client
from distributed.security import Security
security = Security(require_encryption=True, tls_ca_file='ca.pem', tls_client_cert='client.pem', tls_client_key='client.key')
with Client('tls://$SCHEDULER_IP:8786', security=security, timeout='20s') as c:
    sys.exit(len(c.scheduler_info()['workers']) != $1)
" 2>/dev/null
}

# Servers listen on the cluster's address or on the host's loopback, never
# on all interfaces.
listens_nowhere_else() {  # listens_nowhere_else NAMESPACE ADDRESS
  local bad
  bad=$(ip netns exec "$1" ss -Hltn | awk '{print $4}' | grep -v -e "^127\.0\.0\.1:" -e "^$2:" || true)
  [[ -z "$bad" ]] || fail "$1 listens on $bad"
}

start_scheduler
start_worker "$ns_w1" 10.77.0.2
start_worker "$ns_w2" 10.77.0.3
wait_until 90 "two workers" workers_up 2
listens_nowhere_else "$ns_s" 10.77.0.1
listens_nowhere_else "$ns_w1" 10.77.0.2
listens_nowhere_else "$ns_w2" 10.77.0.3
echo "cluster hosts: a scheduler and two workers on tls://, listening on their own addresses and loopback only"

# A client without the certificates gets nothing done.
if on_client python3 -c "
from distributed import Client
Client('tcp://$SCHEDULER_IP:8786', timeout='5s')" >/dev/null 2>&1; then
  fail "a client without certificates connected"
fi

# One host for reference, then the same through the cluster.
timeout 180 python3 -m tesmor.catalogue partition --synthetic 600000 --seed 3 --chunk-rows 10000 --order 8 --out "$work/one-host/sky" --workers 2 >/dev/null
on_client python3 -m tesmor.catalogue partition --synthetic 600000 --seed 3 --chunk-rows 10000 --order 8 --out "$SHARED/sky" --scheduler "tls://$SCHEDULER_IP:8786" --tls-ca-file ca.pem --tls-cert client.pem --tls-key client.key \
  >/dev/null || fail "partition through tls:// failed"
diff -r "$work/one-host/sky" "$SHARED/sky" || fail "the cluster's catalogue differs from one host's"
echo "cluster hosts: partition through tls:// equals one host's, byte for byte"

crossmatch=(--radius 0.05 --k 2)
timeout 180 python3 -m tesmor.catalogue crossmatch "$SHARED/sky" "$SHARED/sky" "${crossmatch[@]}" --out "$SHARED/pairs-one-host" --workers 2 >/dev/null
on_client python3 -m tesmor.catalogue crossmatch "$SHARED/sky" "$SHARED/sky" --radius 0.05 --k 2 --out "$SHARED/pairs" --scheduler "tls://$SCHEDULER_IP:8786" --tls-ca-file ca.pem --tls-cert client.pem --tls-key client.key \
  >/dev/null || fail "crossmatch through tls:// failed"
diff -r "$SHARED/pairs-one-host" "$SHARED/pairs" || fail "the cluster's matches differ from one host's"
timeout 180 python3 -m tesmor.catalogue crossmatch "$SHARED/sky" "$SHARED/sky" "${crossmatch[@]}" >"$work/pairs-one-host.csv"
on_client python3 -m tesmor.catalogue crossmatch "$SHARED/sky" "$SHARED/sky" "${crossmatch[@]}" --scheduler "tls://$SCHEDULER_IP:8786" --tls-ca-file ca.pem --tls-cert client.pem --tls-key client.key \
  >"$work/pairs.csv" || fail "crossmatch to CSV through tls:// failed"
cmp "$work/pairs-one-host.csv" "$work/pairs.csv" || fail "the cluster's CSV differs from one host's"
echo "cluster hosts: crossmatch through tls:// equals one host's, byte for byte, into a folder and as CSV"

# run_partition OUT LOG: a partition through the cluster in the background;
# its pid in $run.
big=(--synthetic 1500000 --seed 4 --chunk-rows 10000 --order 8)
run_partition() {
  (cd "$certs" && exec ip netns exec "$ns_c" timeout 180 python3 -m tesmor.catalogue partition "${big[@]}" --out "$1" --scheduler "tls://$SCHEDULER_IP:8786" --tls-ca-file ca.pem --tls-cert client.pem --tls-key client.key \
    >"$2" 2>&1) &
  run=$!
}
writing() {  # writing OUT: the run has written a piece of a chunk
  compgen -G "$(dirname "$1")/.$(basename "$1").partial-*/pieces/chunk-*.npy" >/dev/null
}

# A worker host dies mid-run: its nanny and worker killed at once.
timeout 180 python3 -m tesmor.catalogue partition "${big[@]}" --out "$work/one-host/big" --workers 2 >/dev/null
run_partition "$SHARED/big" "$work/killed-worker.out"
wait_until 120 "the run to write" writing "$SHARED/big"
ip netns pids "$ns_w2" | xargs -r kill -9
wait "$run" || fail "the run with a killed worker failed: $(cat "$work/killed-worker.out")"
diff -r "$work/one-host/big" "$SHARED/big" || fail "a killed worker changed the catalogue"
echo "cluster hosts: a worker host killed mid-run, the catalogue equals one host's, byte for byte"

# The scheduler dies mid-run over the earlier catalogue.
cp -a "$SHARED/big" "$work/big-before"
run_partition "$SHARED/big" "$work/killed-scheduler.out"
wait_until 120 "the run to write" writing "$SHARED/big"
ip netns pids "$ns_s" | xargs -r kill -9
status=0
wait "$run" || status=$?
message=$(cat "$work/killed-scheduler.out")
[[ $status -eq 1 ]] || fail "the run without its scheduler ended with status $status: $message"
[[ $(wc -l <<<"$message") -eq 1 && "$message" == "python3 -m tesmor.catalogue partition: lost the scheduler tls://$SCHEDULER_IP:8786 during "* ]] \
  || fail "the run without its scheduler said: $message"
diff -r "$work/big-before" "$SHARED/big" || fail "a lost scheduler changed the earlier catalogue"
echo "cluster hosts: the scheduler killed mid-run: one line ($message), the earlier catalogue byte for byte"
