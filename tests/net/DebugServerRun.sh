#!/usr/bin/env bash
# The debug server and the debugger link against the running program.
#   http: files, posted Lua and every refusal, with curl and raw sockets; a headless Chromium
#         page of another site that tries to post Lua and to write the glyph cache.
#   link: a debugger of the tests' own receives the trace, drives a run-to and a Lua halt
#         through posted Lua, hears "EXIT"; then a debugger that dies mid-exchange, and one that
#         shrinks its buffer to nothing.
# Usage: DebugServerRun.sh http|link ORVANTE SCRATCH_FOLDER PEER_PROGRAM
set -u
part=${1:?http or link}
orvante=${2:?program}
work=${3:?scratch folder}
peer=${4:?peer program}
failures=0
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# wait_for SECONDS COMMAND...: runs the command every tenth of a second until it succeeds, for at
# most that long. The bounds are for a game or a peer that never gets there: a loaded machine
# may take seconds over what an idle one needs, and no check here is about how fast.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
answers() { curl -s -o /dev/null --max-time 5 "$1"; }
alive() { kill -0 "$1" 2>/dev/null; }
gone() { ! kill -0 "$1" 2>/dev/null; }
says() { grep -q "$2" "$1" 2>/dev/null; }
# expect NAME ACTUAL EXPECTED
expect() {
  if [ "$2" == "$3" ]; then echo "ok: $1"; else fail "$1: got '$2', expected '$3'"; fi
}

free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 20000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  echo 0
}
port=$(free_port)
base="http://127.0.0.1:$port"

rm -rf "$work"
mkdir -p "$work/game/docs/sub"
game="$work/game"
printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n' >"$game/system.ini"

# Starts the game and waits until its server answers.
server_or_end() { answers "$base/var/t.done" || gone "$game_pid"; }
start_game() {
  "$orvante" -gamedir "$game" >"$work/out.txt" 2>&1 &
  game_pid=$!
  pids+=("$game_pid")
  local started=$SECONDS
  wait_for 60 server_or_end
  answers "$base/var/t.done" && return 0
  if alive "$game_pid"; then
    fail "the server on port $port never answered in $((SECONDS - started)) s, the game still running"
  else
    wait "$game_pid"
    fail "the game ended with status $? after $((SECONDS - started)) s before its server answered on port $port"
  fi
  echo "--- the game's output:"
  cat "$work/out.txt"
  for log in "$work"/peer*.txt; do
    [ -f "$log" ] && { echo "--- $log:"; tail -n 20 "$log"; }
  done
  exit 1
}
# Ends the game through posted Lua and checks that it ends by itself with status 0.
end_game() {
  curl -s --max-time 5 --data-binary 'function f(e) e:tag{"var", name="t.done", data="1"} end' "$base/lua/f" >/dev/null
  wait_for 60 gone "$game_pid"
  if alive "$game_pid"; then
    fail "the game did not end"
    kill "$game_pid"
  fi
  wait "$game_pid"
  expect "the game's exit status" "$?" 0
}
post() { curl -s --max-time 5 --data-binary "$2" "$base$1"; }
status() { curl -s -o /dev/null -w '%{http_code}' --max-time 5 "$@"; }
# What the connections themselves do, seen from a socket of our own: an answer that says
# "Connection: close" ends the connection; a hundred GETs of a large file in one send get one
# answer; a request head that trickles in is cut off after a few seconds.
connection_checks() {
  head -c 10000000 /dev/zero >"$game/docs/big.bin"
  python3 - "$port" <<'PY' >"$work/connections.txt" 2>&1
import socket, sys, time
port = int(sys.argv[1])
def connect():
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    return s
def read_all(s):
    data = b""
    while True:
        chunk = s.recv(1 << 20)
        if not chunk:
            return data
        data += chunk
start = time.monotonic()
s = connect()
s.sendall(b"GET /var/t.done HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
read_all(s)
print("closed after the answer in %.0f s" % (time.monotonic() - start))
s = connect()
s.sendall(b"GET /big.bin HTTP/1.1\r\n\r\n" * 100)
data = read_all(s)
print("pipelined: %d answer(s), %d bytes" % (data.count(b"HTTP/1.1 200"), len(data)))
s = connect()
s.settimeout(0.2)
s.sendall(b"GET /var/t.done HTTP/1.1\r\n")
start = time.monotonic()
closed = None
while time.monotonic() - start < 12:
    try:
        s.sendall(b"X-Slow: 1\r\n")
        if s.recv(100) == b"":
            closed = time.monotonic() - start
            break
    except socket.timeout:
        pass
    except OSError:
        closed = time.monotonic() - start
        break
    time.sleep(0.3)
print("trickle: " + ("closed after %.0f s" % closed if closed is not None else "still open"))
PY
  cat "$work/connections.txt"
  expect "Connection: close closes" "$(grep -c '^closed after the answer in 0 s$' "$work/connections.txt")" 1
  expect "a hundred pipelined GETs" "$(grep '^pipelined' "$work/connections.txt" | cut -d, -f1)" "pipelined: 1 answer(s)"
  grep -Eq '^trickle: closed after [56] s$' "$work/connections.txt" && echo "ok: a trickled head is cut off" ||
    fail "a trickled head was not cut off after five seconds"
  rm -f "$game/docs/big.bin"
}

# Sends raw request bytes and prints the reply's status code.
raw_status() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf '%b' "$1" >&3
  timeout 5 head -c 12 <&3 | cut -c10-12
  exec 3<&-
}

run_http() {
  cat >"$game/main.iet" <<SCRIPT
[var name=t.done data=0]
[var name=t.text data="a\\\\b"]
[debug server=$port server_root=docs]
[debugprint data=serving]
*idle
[wait time=10]
[if estimate="\$t.done==0"]
[jump label=idle]
[/if]
[debugprint data=finished]
SCRIPT
  printf '<p>index</p>' >"$game/docs/index.html"
  printf 'PNGDATA' >"$game/docs/sub/a b.png"
  printf 'secret' >"$game/secret.txt"
  ln -s ../secret.txt "$game/docs/link.txt"
  start_game

  expect "GET / serves index.html" "$(curl -s --max-time 5 "$base/")" "<p>index</p>"
  expect "an encoded blank, as a PNG" \
    "$(curl -s --max-time 5 -o /dev/null -w '%{http_code} %{content_type}' "$base/sub/a%20b.png")" "200 image/png"
  expect "a missing file" "$(curl -s --max-time 5 -w ' %{http_code}' "$base/none.html")" "404 Not Found 404"
  # A file larger than the engine reads whole is refused from its size, unread (sparse: it
  # takes no disk).
  truncate -s 3G "$game/docs/huge.bin"
  expect "a file of 3 GiB, refused at once" \
    "$(curl -s -o /dev/null --max-time 5 -w '%{http_code}' "$base/huge.bin")" 404
  rm -f "$game/docs/huge.bin"
  expect "one variable" "$(curl -s --max-time 5 "$base/var/t.done")" "0"
  expect "an unknown variable" "$(curl -s --max-time 5 "$base/var/nosuchname")" "undefined"
  curl -s --max-time 5 "$base/var" | grep -qF '"t.text": "a\\b"' && echo "ok: GET /var lists the variables" ||
    fail "GET /var does not list t.text as expected"
  curl -s --max-time 5 "$base/trace" | grep -q '^main.iet([0-9]*): $' && echo "ok: GET /trace" ||
    fail "GET /trace shows no position"
  expect "GET /memory_layer has three lines" "$(curl -s --max-time 5 "$base/memory_layer" | wc -l)" 3
  expect "GET /font_cache changes nothing" "$(status "$base/font_cache")" 405
  [ -d "$game/_font_cache" ] && fail "a GET wrote _font_cache/"
  expect "POST /font_cache" "$(curl -s --max-time 5 -w '%{http_code}' --data-binary '' "$base/font_cache")" 200
  [ -d "$game/_font_cache" ] && echo "ok: the glyph cache went to _font_cache/" || fail "no _font_cache/ in the game folder"
  expect "posted Lua answers" \
    "$(post /lua/f 'function f(e) e:setHttpResponse("hello from Lua") end')" "hello from Lua"
  post /lua/f 'function f( syntax' | grep -q "expected" && echo "ok: a syntax error is answered" ||
    fail "no Lua error text for a syntax error"
  expect "another POST" "$(post /other 'x = 1')" ""

  # The refusals.
  expect "Origin of another site" \
    "$(status -H 'Origin: http://evil.example' --data-binary 'pwned = 1' "$base/lua/f")" 403
  expect "Host of another name (rebinding)" "$(status -H 'Host: evil.example:'"$port" "$base/var")" 403
  expect "the server's own origin" "$(status -H "Origin: http://localhost:$port" "$base/var/t.done")" 200
  expect "a second Origin" "$(status -H 'Origin: http://evil.example' -H "Origin: http://127.0.0.1:$port" \
    --data-binary 'pwned = 1' "$base/lua/f")" 400
  expect "a second Host" "$(raw_status "GET /var HTTP/1.1\\r\\nHost: 127.0.0.1:$port\\r\\nHost: 127.0.0.1:$port\\r\\n\\r\\n")" 400
  expect "a way up" "$(status --path-as-is "$base/../secret.txt")" 404
  expect "an encoded way up" "$(status --path-as-is "$base/sub/%2e%2e/%2e%2e/secret.txt")" 404
  expect "an absolute name" "$(status --path-as-is "$base//etc/passwd")" 404
  expect "a link out of the folder" "$(status "$base/link.txt")" 404
  expect "a header line too long" "$(status -H "X-Big: $(head -c 9000 /dev/zero | tr '\0' a)" "$base/var")" 431
  expect "too many header lines" "$(status $(for i in $(seq 70); do printf -- '-H X-%d:1 ' "$i"; done) "$base/var")" 431
  expect "a body too large" "$(raw_status 'POST /lua/f HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n')" 413
  expect "a POST without length" "$(raw_status 'POST /lua/f HTTP/1.1\r\n\r\n')" 411
  expect "another method" "$(raw_status 'DELETE / HTTP/1.1\r\n\r\n')" 405
  expect "nothing of this ran" "$(post /lua/f 'function f(e) e:setHttpResponse(tostring(pwned)) end')" "nil"
  connection_checks
  if curl -s -g --max-time 2 -o /dev/null "http://[::1]:$port/var/t.done" 2>/dev/null; then
    expect "IPv6 loopback" "$(curl -s -g --max-time 5 -H "Host: [::1]:$port" "http://[::1]:$port/var/t.done")" "0"
  fi
  # Not on any other interface of this machine.
  for address in $(hostname -I 2>/dev/null); do
    case "$address" in 127.*|::1) continue ;; esac
    [[ "$address" == *:* ]] && address="[$address]"
    if curl -s -g --max-time 2 -o /dev/null "http://$address:$port/var"; then
      fail "the server answers on $address"
    else
      echo "ok: nothing listens on $address"
    fi
  done

  # A page of another site in a real browser: its image loads (the browser reaches the server),
  # its posted Lua is refused, and so is its wish for the glyph cache. The page tells its own
  # site what it saw once everything it tried has been answered; the browser runs until then.
  local chromium
  chromium=$(command -v chromium || command -v chromium-browser || true)
  if [ -z "$chromium" ]; then
    fail "chromium is not installed (scripts/install-deps.sh installs it)"
  else
    local site_port
    site_port=$(free_port)
    mkdir -p "$work/site"
    cat >"$work/site/attack.html" <<PAGE
<html><body><p id="r">start</p><script>
const r = document.getElementById('r');
const said = (text) => { r.textContent = text; fetch('/report?' + encodeURIComponent(text)).catch(() => {}); };
// What a page may try for a side effect: an image of the glyph cache, a POST of it.
new Image().src = '$base/font_cache';
const cache = fetch('$base/font_cache', {method: 'POST', mode: 'no-cors', body: ''})
  .then(() => 'cache post sent', () => 'cache post failed');
const img = new Image();
img.onload = () => {
  fetch('$base/lua/f', {method: 'POST', mode: 'no-cors', body: 'pwned = "by the page" function f() end'})
    .then(() => 'post sent', () => 'post failed')
    .then(async (post) => said('image loaded, ' + post + ', ' + await cache));
};
img.onerror = () => said('image failed');
img.src = '$base/sub/a%20b.png';
</script></body></html>
PAGE
    rm -rf "$game/_font_cache"
    # A real picture (a 1 x 1 GIF; browsers go by the bytes), so that the page sees it load.
    printf 'GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;' >"$game/docs/sub/a b.png"
    (cd "$work/site" && exec python3 -m http.server "$site_port" --bind 127.0.0.1 >/dev/null 2>"$work/site.txt") &
    pids+=("$!")
    wait_for 60 answers "http://127.0.0.1:$site_port/attack.html"
    # A browser that never asks for the page at all (it did not come up) is started again, up to
    # three times; one that asked for it must report what the page saw.
    local try browser reported=""
    for try in 1 2 3; do
      timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --no-first-run \
        --user-data-dir="$work/chromium$try" "http://localhost:$site_port/attack.html?try=$try" \
        >"$work/chromium$try.txt" 2>&1 &
      browser=$!
      wait_for 40 says "$work/site.txt" "attack.html?try=$try" &&
        wait_for 60 says "$work/site.txt" "GET /report?" && reported=yes
      kill "$browser" 2>/dev/null
      wait "$browser" 2>/dev/null
      [ -n "$reported" ] || says "$work/site.txt" "attack.html?try=$try" && break
      echo "the browser did not ask for the page (try $try):"
      tail -n 20 "$work/chromium$try.txt"
    done
    local page
    page=$(grep -o 'GET /report?[^ ]*' "$work/site.txt" | head -n 1 | sed 's/^GET \/report?//' |
      python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.stdin.read().strip()))')
    echo "the page says: $page"
    # A refused request may end in an error as the browser sees it: whether the posts count as
    # sent or failed is the browser's business; that each was answered before the checks is ours.
    if [[ "$page" != "image loaded, post "* ]]; then
      fail "the page never reached the server or was not answered"
      echo "--- the browser's output:"
      tail -n 40 "$work/chromium$try.txt"
      echo "--- the game's output:"
      cat "$work/out.txt"
    fi
    expect "the page's Lua did not run" "$(post /lua/f 'function f(e) e:setHttpResponse(tostring(pwned)) end')" "nil"
    [ -d "$game/_font_cache" ] && fail "the page made the engine write _font_cache/" ||
      echo "ok: the page did not make the engine write the glyph cache"
  fi

  # Posted Lua that starts a new server replaces the one that runs it, safely.
  local old_base=$base
  port=$(free_port)
  base="http://127.0.0.1:$port"
  curl -s --max-time 5 --data-binary "function f(e) e:tag{\"debug\", server = \"$port\", server_root = \"docs\"} end" \
    "$old_base/lua/f" >/dev/null
  wait_for 60 answers "$base/var"
  expect "the new server answers" "$(curl -s --max-time 5 "$base/var/t.done")" 0
  expect "the old server is gone" "$(status "$old_base/var/t.done")" 000

  end_game
  grep -q ': finished$' "$work/out.txt" || fail "the script did not run to its end"
}

# What the debugger received, the pieces of each message put together.
joined() { sed -z 's/<message>\n//g' "$work/peer.txt" 2>/dev/null; }
reached() { joined | grep -q "$1"; }

run_link() {
  cat >"$game/main.iet" <<SCRIPT
[lua]
function tick(e)
  ticks = (ticks or 0) + 1
end
[/lua]
[var name=t.done data=0]
[var name=t.go data=0]
[debug mode=2 level=1 server=$port]
[debugprint data=ready]
*idle
[wait time=10]
[if estimate="\$t.go==1"]
[jump label=skipped]
[/if]
[if estimate="\$t.done==1"]
[jump label=finish]
[/if]
[jump label=idle]
*skipped
[debugprint data=skipping]
[wait time=600000]
[debugprint data="past a long wait"]
[wait time=600000]
*target
[debugprint data="reached the target"]
*rest
[wait time=10]
[calllua function=tick]
[if estimate="\$t.done==0"]
[jump label=rest]
[/if]
*finish
[debugprint data=finished]
SCRIPT
  # A buffer of 40 bytes: some frames' traces are longer, so they come in pieces, which
  # joined() puts together again.
  "$peer" "$work/peer.txt" 40 >"$work/peer-out.txt" 2>&1 &
  local peer_pid=$!
  pids+=("$peer_pid")
  wait_for 60 says "$work/peer-out.txt" ready
  start_game
  local started=$SECONDS
  post /lua/f 'function f(e) e:debugSkip{label = "target"} e:tag{"var", name = "t.go", data = "1"} end' >/dev/null
  wait_for 60 reached 'reached the target'
  grep -q ': skipping$' <(joined) || fail "the trace did not reach the debugger"
  grep -q ': past a long wait$' <(joined) || fail "the run-to did not pass the long wait"
  grep -q ': reached the target$' <(joined) || fail "the run-to did not reach its target"
  [ $((SECONDS - started)) -lt 60 ] && echo "ok: the run-to skipped twenty minutes of waits"
  # A halt in the Lua function that the loop calls: its handler writes to the trace.
  local planted
  planted=$(post /lua/f 'function f(e)
  for name in pairs(debug.getchunknames()) do
    if name:find("function tick", 1, true) then chunk = name end
  end
  __halt__ = function() if not halted then halted = true e:debug{data = "halted in tick", raw = true} end end
  e:setHttpResponse(tostring(debug.sethalt(chunk, 3)))
end')
  [[ "$planted" =~ ^[0-9]+$ ]] && echo "ok: halt planted at instruction $planted" || fail "no halt planted: $planted"
  wait_for 60 reached 'halted in tick'
  grep -q 'halted in tick' <(joined) && echo "ok: the halt's handler reached the debugger" ||
    fail "the halt never reported"
  end_game
  wait_for 60 gone "$peer_pid"
  tail -n 1 "$work/peer.txt" | grep -q '^EXIT<message>$' && echo "ok: EXIT came last" || fail "no EXIT at the end"
  # No message longer than the buffer's 36 bytes (35 and the NUL).
  awk 'BEGIN { RS = "<message>\n" } length($0) > 35 { bad = 1 } END { exit bad }' "$work/peer.txt" &&
    echo "ok: messages fit the buffer" || fail "a message was longer than the buffer"

  # A debugger that fails after its first message: the game logs three lines more, goes on
  # without the link and ends normally; the debugger took one message.
  # failing_debugger NAME WHAT PEER_ARGUMENTS...
  failing_debugger() {
    local name=$1 what=$2
    shift 2
    "$peer" "$work/$name.txt" "$@" >"$work/$name-out.txt" 2>&1 &
    pids+=("$!")
    wait_for 60 says "$work/$name-out.txt" ready
    start_game
    for i in 1 2 3; do
      post /lua/f "function f(e) e:tag{\"debugprint\", data = \"after $what\"} end" >/dev/null
      sleep 0.1
    done
    expect "the server still answers after $what" "$(curl -s --max-time 5 "$base/var/t.done")" 0
    end_game
    expect "the debugger took one message before $what" "$(grep -c '<message>' "$work/$name.txt")" 1
  }
  # One that dies.
  failing_debugger peer2 "the debugger died" 200 1
  # One that answers and then shrinks the buffer to nothing: the engine must not touch bytes
  # that are gone (a fault would kill it).
  failing_debugger peer3 "the buffer shrank" 200 0 1
  /bin/rm -f /dev/shm/Orvante_Debug_map /dev/shm/sem.Orvante_Debug_server /dev/shm/sem.Orvante_Debug_client
}

case "$part" in
  http) run_http ;;
  link) run_link ;;
  *) echo "unknown part $part"; exit 2 ;;
esac
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; echo "--- output:"; cat "$work/out.txt"; exit 1; }
echo "all passed"
