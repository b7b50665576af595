# .ci/test_servers.sh: sourced by test.sh. start_test_servers makes a test
# CA, a second CA that signed nothing the servers use, and a certificate for
# "localhost" (a DNS name only: no IP address in it) at test time with the
# openssl command, and starts nginx on loopback with a TLS port. Tests find
# them through the exported SPRAX_TEST_TLS_PORT, SPRAX_TEST_CA_FILE and
# SPRAX_TEST_FOREIGN_CA_FILE. stop_test_servers stops nginx and removes the
# files.
start_test_servers() {
  SPRAX_TEST_SERVER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/sprax-test-servers.XXXXXX")
  local dir=$SPRAX_TEST_SERVER_DIR
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=sprax test CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null || return 1
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=sprax foreign CA" \
    -keyout "$dir/foreign.key" -out "$dir/foreign.pem" 2>/dev/null || return 1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null || return 1
  printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' > "$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -days 2 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null || return 1
  mkdir -p "$dir/temp"
  chmod 755 "$dir" "$dir/temp"
  local attempt port
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 20000))
    cat > "$dir/nginx.conf" <<CONF
daemon on;
pid $dir/nginx.pid;
error_log $dir/error.log;
worker_processes 1;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  server {
    listen 127.0.0.1:$port ssl;
    server_name localhost;
    ssl_certificate $dir/server.pem;
    ssl_certificate_key $dir/server.key;
    location / { default_type text/plain; return 200 "sprax test server\n"; }
  }
}
CONF
    if nginx -c "$dir/nginx.conf" -p "$dir" -e "$dir/error.log" 2>/dev/null; then
      export SPRAX_TEST_TLS_PORT=$port
      export SPRAX_TEST_CA_FILE=$dir/ca.pem
      export SPRAX_TEST_FOREIGN_CA_FILE=$dir/foreign.pem
      return 0
    fi
  done
  return 1
}

stop_test_servers() {
  local dir=${SPRAX_TEST_SERVER_DIR:-}
  [[ -z "$dir" ]] && return 0
  [[ -f "$dir/nginx.pid" ]] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null
  rm -rf "$dir"
  unset SPRAX_TEST_SERVER_DIR SPRAX_TEST_TLS_PORT SPRAX_TEST_CA_FILE SPRAX_TEST_FOREIGN_CA_FILE
}
