# .ci/test_servers.sh: sourced by test.sh. start_test_servers makes a test
# CA, a second CA that signed nothing the servers use, and a certificate for
# "localhost" (a DNS name only: no IP address in it) at test time with the
# openssl command, and starts nginx on loopback with a TLS port and a plain
# HTTP port, and its RTMP module (Debian's libnginx-mod-rtmp) on a third
# port with two applications, "live" and "vod" (recorded FLV files that tests
# write into SPRAX_TEST_RTMP_VOD_DIR), in a prefix directory of its own under
# build/ (the files the HTTP tests fetch are made there too). The RTMP
# module's statistics are served as XML at /rtmp-stat of the plain HTTP port. A POST to
# /upload is kept whole in a file, whose path the answer gives. Tests find them
# through the exported SPRAX_TEST_TLS_PORT, SPRAX_TEST_HTTP_PORT,
# SPRAX_TEST_HTTP_ROOT, SPRAX_TEST_CA_FILE, SPRAX_TEST_FOREIGN_CA_FILE and
# SPRAX_TEST_RTMP_PORT. A second RTMP server (SPRAX_TEST_RTMP_WIDE_PORT, a
# "live" application) announces a 100 MB window and peer bandwidth instead
# of the module's 5 MB, for the publishing benchmark: a client that paces
# its output by the announced bandwidth is then measured by its own work.
# nginx's stream module (Debian's libnginx-mod-stream)
# terminates TLS in front of the RTMP port twice: with the "localhost"
# certificate (SPRAX_TEST_RTMPS_PORT) and with one of the same CA that
# expired yesterday (SPRAX_TEST_RTMPS_EXPIRED_PORT). It also starts tinyproxy on loopback, an HTTP proxy
# the system-proxy tests send through (SPRAX_TEST_PROXY_PORT); nginx's echo
# shows the Via header it adds, and coturn on a loopback UDP port for the
# TURN client (SPRAX_TEST_TURN_PORT). stop_test_servers stops
# nginx, tinyproxy and coturn (waiting for each to go, killing it if it lingers) and
# removes the files; test.sh traps it on exit before the servers start, so a failed
# start or a failed build still stops them.
#
# start_test_display starts a virtual X server (Xvfb) on a display number
# it picks itself (-displayfd: the first one free) for the window tests,
# which find it through the exported SPRAX_TEST_DISPLAY (-noreset: the
# server does not reset when its last client leaves, which refused the
# connection of a test that came right after another); stop_test_display
# stops it the same way, and test.sh traps it on exit too.

# A port nothing listens on now: the kernel picks it; nginx may still lose a
# race for it, so the caller retries.
free_loopback_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The same for UDP (coturn listens on UDP only).
free_loopback_udp_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_test_servers() {
  mkdir -p build/test-servers
  SPRAX_TEST_SERVER_DIR=$(mktemp -d "$PWD/build/test-servers/nginx.XXXXXX")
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
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -days -1 -extfile "$dir/server.ext" -out "$dir/expired.pem" 2>/dev/null || return 1
  # The HTTP root: a 10 MB file of random bytes, a small one, a query
  # string and an empty file; the basic realm's user "sprax" with the
  # password "secret".
  mkdir -p "$dir/temp" "$dir/www" "$dir/vod"
  head -c 10485760 /dev/urandom > "$dir/www/big.bin" || return 1
  printf 'hello from nginx\n' > "$dir/www/hello.txt"
  printf 'a=1&a=2&b=x+y%%21' > "$dir/www/vars.txt"
  : > "$dir/www/empty.txt"
  printf 'welcome\n' > "$dir/www/protected.txt"
  printf 'sprax:%s\n' "$(openssl passwd -apr1 secret)" > "$dir/htpasswd" || return 1
  chmod -R a+rX "$dir"
  local attempt port http_port rtmp_port rtmps_port expired_port wide_port
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$(free_loopback_port) || return 1
    http_port=$(free_loopback_port) || return 1
    rtmp_port=$(free_loopback_port) || return 1
    rtmps_port=$(free_loopback_port) || return 1
    expired_port=$(free_loopback_port) || return 1
    wide_port=$(free_loopback_port) || return 1
    [[ $(printf '%s\n' "$port" "$http_port" "$rtmp_port" "$rtmps_port" "$expired_port" "$wide_port" |
      sort -u | wc -l) == 6 ]] || continue
    cat > "$dir/nginx.conf" <<CONF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
load_module /usr/lib/nginx/modules/ngx_stream_module.so;
daemon on;
pid $dir/nginx.pid;
error_log $dir/error.log;
worker_processes 1;
events { worker_connections 64; }
rtmp {
  server {
    listen 127.0.0.1:$rtmp_port;
    application live { live on; }
    application vod { play $dir/vod; }
  }
  server {
    listen 127.0.0.1:$wide_port;
    ack_window 100000000;
    application live { live on; }
  }
}
stream {
  server {
    listen 127.0.0.1:$rtmps_port ssl;
    ssl_certificate $dir/server.pem;
    ssl_certificate_key $dir/server.key;
    proxy_pass 127.0.0.1:$rtmp_port;
  }
  server {
    listen 127.0.0.1:$expired_port ssl;
    ssl_certificate $dir/expired.pem;
    ssl_certificate_key $dir/server.key;
    proxy_pass 127.0.0.1:$rtmp_port;
  }
}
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
  server {
    listen 127.0.0.1:$http_port;
    server_name localhost;
    root $dir/www;
    default_type application/octet-stream;
    location = /rtmp-stat { rtmp_stat all; }
    location = /missing { default_type text/plain; return 404 "no such thing\n"; }
    location = /found { return 302 /hello.txt; }
    location = /see-other { return 303 /echo; }
    location = /temporary { return 307 /echo; }
    location = /elsewhere { return 302 http://127.0.0.1:$http_port/echo; }
    # Sound downloads: a redirect to the file that names a query of its own,
    # and the files again at 24 KB/s.
    location /moved/ { rewrite ^/moved/(.*)\$ /\$1?via=moved? redirect; }
    location /slow/ { alias $dir/www/; limit_rate 24k; }
    location = /echo {
      default_type text/plain;
      return 200 "method=\$request_method\nreferer=\$http_referer\nagent=\$http_user_agent\nversion=\$http_x_sprax_version\nauthorization=\$http_authorization\ntype=\$content_type\nlength=\$content_length\ncustom=\$http_x_custom\nvia=\$http_via\n";
    }
    # Uploads: the body is kept in a file of its own under temp/uploads,
    # and the answer names that file.
    location = /upload {
      client_max_body_size 64m;
      client_body_in_file_only on;
      client_body_temp_path $dir/temp/uploads;
      proxy_set_header X-Body-File \$request_body_file;
      proxy_pass_request_body off;
      proxy_set_header Content-Length "";
      proxy_pass http://127.0.0.1:$http_port/upload-kept;
    }
    location = /upload-kept { default_type text/plain; return 200 "\$http_x_body_file"; }
    location = /protected.txt {
      auth_basic "sprax";
      auth_basic_user_file $dir/htpasswd;
      default_type text/plain;
    }
  }
}
CONF
    if nginx -c "$dir/nginx.conf" -p "$dir" -e "$dir/error.log" 2>/dev/null; then
      export SPRAX_TEST_TLS_PORT=$port
      export SPRAX_TEST_HTTP_PORT=$http_port
      export SPRAX_TEST_HTTP_ROOT=$dir/www
      export SPRAX_TEST_CA_FILE=$dir/ca.pem
      export SPRAX_TEST_FOREIGN_CA_FILE=$dir/foreign.pem
      export SPRAX_TEST_RTMP_PORT=$rtmp_port
      export SPRAX_TEST_RTMP_WIDE_PORT=$wide_port
      export SPRAX_TEST_RTMP_VOD_DIR=$dir/vod
      export SPRAX_TEST_RTMPS_PORT=$rtmps_port
      export SPRAX_TEST_RTMPS_EXPIRED_PORT=$expired_port
      start_test_proxy "$dir" && start_test_turn "$dir"
      return
    fi
  done
  return 1
}

# tinyproxy on a free loopback port, serving loopback clients only.
start_test_proxy() {
  local dir=$1 attempt proxy_port tries
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    proxy_port=$(free_loopback_port) || return 1
    printf 'Port %s\nListen 127.0.0.1\nTimeout 60\nPidFile "%s"\nLogFile "%s"\nMaxClients 16\nAllow 127.0.0.1\n' \
      "$proxy_port" "$dir/tinyproxy.pid" "$dir/tinyproxy.log" > "$dir/tinyproxy.conf"
    rm -f "$dir/tinyproxy.pid"
    tinyproxy -c "$dir/tinyproxy.conf" 2>/dev/null || continue
    # The daemon writes its pid once it listens.
    for tries in $(seq 50); do [[ -s "$dir/tinyproxy.pid" ]] && break; sleep 0.1; done
    if [[ -s "$dir/tinyproxy.pid" ]] && kill -0 "$(cat "$dir/tinyproxy.pid")" 2>/dev/null; then
      export SPRAX_TEST_PROXY_PORT=$proxy_port
      return 0
    fi
  done
  return 1
}

# coturn on a free loopback UDP port, without authentication and with
# loopback peers allowed (the relay itself is on 127.0.0.1), for the RTMFP
# TURN client's tests (SPRAX_TEST_TURN_PORT).
start_test_turn() {
  local dir=$1 attempt turn_port tries
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    turn_port=$(free_loopback_udp_port) || return 1
    rm -f "$dir/turnserver.pid"
    turnserver --daemon --listening-ip=127.0.0.1 --relay-ip=127.0.0.1 --listening-port="$turn_port" \
      --no-auth --allow-loopback-peers --no-tcp --no-tls --no-dtls --no-cli --no-stdout-log \
      --realm=sprax.test --min-port=49152 --max-port=65535 --pidfile="$dir/turnserver.pid" \
      --log-file="$dir/turnserver.log" --simple-log 2>/dev/null || continue
    for tries in $(seq 50); do [[ -s "$dir/turnserver.pid" ]] && break; sleep 0.1; done
    if [[ -s "$dir/turnserver.pid" ]] && kill -0 "$(cat "$dir/turnserver.pid")" 2>/dev/null; then
      export SPRAX_TEST_TURN_PORT=$turn_port
      return 0
    fi
  done
  return 1
}

stop_test_servers() {
  local dir=${SPRAX_TEST_SERVER_DIR:-}
  [[ -z "$dir" ]] && return 0
  local server pid tries
  for server in nginx tinyproxy turnserver; do
    [[ -f "$dir/$server.pid" ]] || continue
    pid=$(cat "$dir/$server.pid")
    [[ -n "$pid" ]] || continue
    kill "$pid" 2>/dev/null || true
    for tries in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$dir"
  unset SPRAX_TEST_SERVER_DIR SPRAX_TEST_TLS_PORT SPRAX_TEST_HTTP_PORT SPRAX_TEST_HTTP_ROOT \
    SPRAX_TEST_CA_FILE SPRAX_TEST_FOREIGN_CA_FILE SPRAX_TEST_RTMP_PORT SPRAX_TEST_RTMP_WIDE_PORT SPRAX_TEST_PROXY_PORT \
    SPRAX_TEST_RTMPS_PORT SPRAX_TEST_RTMPS_EXPIRED_PORT SPRAX_TEST_TURN_PORT SPRAX_TEST_RTMP_VOD_DIR
  return 0
}

start_test_display() {
  mkdir -p build/test-servers
  SPRAX_TEST_DISPLAY_DIR=$(mktemp -d "$PWD/build/test-servers/xvfb.XXXXXX")
  local dir=$SPRAX_TEST_DISPLAY_DIR tries
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
  echo $! > "$dir/xvfb.pid"
  # The server writes its display number once it listens.
  for tries in $(seq 100); do
    [[ -s "$dir/display" ]] && break
    kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null || return 1
    sleep 0.1
  done
  [[ -s "$dir/display" ]] || return 1
  export SPRAX_TEST_DISPLAY=":$(head -n 1 "$dir/display")"
  return 0
}

stop_test_display() {
  local dir=${SPRAX_TEST_DISPLAY_DIR:-}
  [[ -z "$dir" ]] && return 0
  if [[ -f "$dir/xvfb.pid" ]]; then
    local pid tries
    pid=$(cat "$dir/xvfb.pid")
    kill "$pid" 2>/dev/null || true
    for tries in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
  unset SPRAX_TEST_DISPLAY_DIR SPRAX_TEST_DISPLAY
  return 0
}
