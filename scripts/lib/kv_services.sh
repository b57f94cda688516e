# Shared by run.sh, soak.sh and portable-check.sh (sourced, not run): kv-services on loopback
# and the installer's settings file that points every host at it.

# start_kv_services BUILD ROOT WORK: starts kv-services serving ROOT on ports it picks, its test CA
# in WORK/pki, and waits (at most 30 s) until it is ready. Sets services_pid (the caller stops it),
# https_port, http_port, ca (the CA file) and host ("https://localhost:PORT"); ends the script when
# it does not start.
start_kv_services() {
  local build=$1 www=$2 work=$3
  "$build/tools/kv_services/kv-services" --root "$www" --pki "$work/pki" \
    --ready-file "$work/ready.json" >"$work/kv-services.out" 2>&1 &
  services_pid=$!
  for _ in $(seq 1 300); do
    [[ -s "$work/ready.json" ]] && break
    kill -0 "$services_pid" 2>/dev/null || { cat "$work/kv-services.out" >&2; exit 1; }
    sleep 0.1
  done
  https_port=$(sed -n 's/.*"https":\([0-9]*\).*/\1/p' "$work/ready.json")
  http_port=$(sed -n 's/.*"http":\([0-9]*\).*/\1/p' "$work/ready.json")
  ca=$(sed -n 's/.*"ca":"\([^"]*\)".*/\1/p' "$work/ready.json")
  [[ -n "$https_port" && -n "$ca" ]] || { echo "kv-services did not start" >&2; exit 1; }
  host="https://localhost:$https_port"
}

# write_kv_settings FILE HOST CA_FILE PUBLISHER_CA: the installer's settings with every service
# host at HOST, CA_FILE as extra TLS root and PUBLISHER_CA as the trusted package publishers.
write_kv_settings() {
  cat >"$1" <<INI
[hosts]
download = $2
release = $2
store = $2
api = $2
collection = $2
download_url_service = $2
web = $2

[tls]
extra_ca_file = $3

[package]
trusted_publishers = $4
INI
}
