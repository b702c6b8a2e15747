# Helpers shared by the benchmark scripts (sourced, not run, once `work` is set): the servers
# started go into `pids`, and at exit they are ended and `work` is removed.

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
calc() { awk "BEGIN { print $* }"; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# Waits up to 10 s until an HTTP server answers on the loopback port.
wait_port() {
    for _ in $(seq 1 100); do
        curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
        sleep 0.1
    done
    echo "server on port $1 did not answer" >&2
    return 1
}
# Sets `serve` to bench/dav_serve of the build folder $1, or stops with how to build it.
find_dav_serve() {
    serve="$1/bench/dav_serve"
    [ -x "$serve" ] || { echo "missing $serve: cmake --build $1 --target dav_serve" >&2; exit 1; }
}
