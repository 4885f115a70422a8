#!/usr/bin/env python3
"""Benchmarks of the client's process tree beside the engine's MiniBrowser on the local service's
demo pages. Runs on the display in $DISPLAY (bench/run.sh gives it a private Xvfb). Prints figures
and ratios; asserts nothing. Every process it starts it ends again.

usage: bench.py [--root DIR] [--out FILE] memory|cpu|startup|sequence|soak ...
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.0/MiniBrowser"
MEMBER = "pro@quendrix.test"  # not the owner of any demo site, so every site we add is served to it
SETTLE_S = 10
SAMPLES = 5

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
results = []  # (name, value, unit) lines for the summary
started = []  # every program started here, ended again on the way out


def say(*a):
    print(*a, flush=True)


def result(name, value, unit=""):
    results.append((name, value, unit))
    say(f"RESULT {name}={value}{(' ' + unit) if unit else ''}")


# ---- processes ----

def children_map():
    kids = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                s = f.read()
            ppid = int(s[s.rindex(")") + 2:].split()[1])
        except (OSError, ValueError):
            continue
        kids.setdefault(ppid, []).append(int(d))
    return kids


def tree(pid):
    """pid and all its descendants (web processes may sit under a sandbox helper)."""
    kids = children_map()
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def pss_kb(pid, fields=("Pss:",)):
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(fields):
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def uss_mb(pid):
    """Private pages of the tree: unlike PSS, untouched by other programs mapping the same libraries."""
    return sum(pss_kb(p, ("Private_Clean:", "Private_Dirty:")) for p in tree(pid)) / 1024.0


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            s = f.read()
        fields = s[s.rindex(")") + 2:].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except (OSError, ValueError, IndexError):
        return 0


def fd_count(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def tree_pss_mb(pid):
    procs = tree(pid)
    per = {p: pss_kb(p) for p in procs}
    return sum(per.values()) / 1024.0, per


def web_processes(pid):
    return [p for p in tree(pid) if comm(p).startswith("WebKitWebProces")]


def describe(per):
    parts = {}
    for p, kb in per.items():
        c = comm(p)
        parts.setdefault(c, [0, 0])
        parts[c][0] += 1
        parts[c][1] += kb
    return ", ".join(f"{c} x{n} {kb / 1024:.1f}" for c, (n, kb) in sorted(parts.items(), key=lambda x: -x[1][1]) if kb)


last_uss = [0.0]


def sample_pss(pid, label):
    values, uss = [], []
    per = {}
    for _ in range(SAMPLES):
        mb, per = tree_pss_mb(pid)
        values.append(mb)
        uss.append(uss_mb(pid))
        time.sleep(1)
    med = statistics.median(values)
    last_uss[0] = statistics.median(uss)
    say(f"  {label}: PSS median {med:.1f} MB of {SAMPLES} samples ({min(values):.1f}..{max(values):.1f}), "
        f"USS {last_uss[0]:.1f} MB; {describe(per)}")
    return med


def cpu_seconds(pid, seconds, label):
    """CPU seconds used by the tree during the interval; processes that end meanwhile are lost."""
    hz = os.sysconf("SC_CLK_TCK")
    before = {p: cpu_ticks(p) for p in tree(pid)}
    time.sleep(seconds)
    after = {p: cpu_ticks(p) for p in tree(pid)}
    per = {p: (after[p] - before.get(p, 0)) * 1024 / hz for p in after}  # describe() prints kB / 1024
    say(f"  {label}: CPU s per process: {describe(per)}")
    return sum(per.values()) / 1024


def stop_tree(pid, proc=None):
    procs = tree(pid)
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    deadline = time.time() + 8
    while time.time() < deadline:
        if proc is not None and proc.poll() is not None:
            break
        time.sleep(0.1)
    for p in procs:
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass
    if proc is not None:
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
    time.sleep(0.5)


# ---- the service ----

class Service:
    def __init__(self, tmp):
        self.tmp = tmp
        port_file = os.path.join(tmp, "port")
        self.proc = subprocess.Popen(
            [os.path.join(ROOT, "build", "quendrix-exchange"), "--port", "0", "--db", os.path.join(tmp, "db"),
             "--log", os.path.join(tmp, "log"), "--port-file", port_file],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(tmp, "service.err"), "w"))
        for _ in range(100):
            if os.path.exists(port_file) and open(port_file).read().strip():
                break
            time.sleep(0.1)
        self.host = "127.0.0.1:" + open(port_file).read().strip()

    def url(self, path):
        return f"http://{self.host}{path}"

    def control(self, what, **params):
        data = urllib.parse.urlencode(params).encode() if params or what != "visits" else None
        if what in ("visits", "sites"):
            data = None
        with urllib.request.urlopen(self.url("/_control/" + what), data=data, timeout=10) as r:
            return json.loads(r.read().decode() or "null")

    def only(self, pages, seconds):
        """Makes the service rotate just these pages."""
        self.control("clear-sites")
        ids = []
        for i, path in enumerate(pages):
            site = self.control("site", path=path, seconds=seconds, active=1, domain=f"site{i}.test")
            ids.append(site["id"])
        return ids

    def visits(self):
        return [v for v in self.control("visits") if v.get("email") == MEMBER]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Forwarder:
    """Other loopback addresses (127.0.0.2, ...) forwarded to the service: each address is a site of
    its own for the engine, so a page sequence crosses sites as real surfing does."""

    def __init__(self, target_port, count):
        import socket
        import threading
        self.socket, self.threading = socket, threading
        self.target = ("127.0.0.1", target_port)
        self.listeners = []
        self.port = None
        for i in range(count):
            ls = socket.socket()
            ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            ls.bind((f"127.0.0.{2 + i}", self.port or 0))
            self.port = ls.getsockname()[1]
            ls.listen(64)
            self.listeners.append(ls)
            threading.Thread(target=self.accept, args=(ls,), daemon=True).start()

    def host(self, i):
        return f"127.0.0.{2 + i}:{self.port}"

    def accept(self, ls):
        while True:
            try:
                conn, _ = ls.accept()
            except OSError:
                return
            try:
                up = self.socket.create_connection(self.target)
            except OSError:
                conn.close()
                continue
            for a, b in ((conn, up), (up, conn)):
                self.threading.Thread(target=self.pump, args=(a, b), daemon=True).start()

    @staticmethod
    def pump(a, b):
        try:
            while True:
                data = a.recv(65536)
                if not data:
                    break
                b.sendall(data)
        except OSError:
            pass
        for s in (a, b):
            try:
                s.shutdown(2)
            except OSError:
                pass

    def close(self):
        for ls in self.listeners:
            ls.close()


# ---- the two programs ----

def private_env(tmp, service):
    home = os.path.join(tmp, "home")
    run = os.path.join(tmp, "run")
    for d in (home, run, os.path.join(home, ".config")):
        os.makedirs(d, exist_ok=True)
    os.chmod(run, 0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"))
    if service:
        env["QUENDRIX_SERVICE_HOST"] = service.host
    env.pop("WAYLAND_DISPLAY", None)
    return env


def start_client(service, remember=True):
    tmp = tempfile.mkdtemp(prefix="qbench-client.")
    work = os.path.join(tmp, "work")
    os.makedirs(os.path.join(work, "defaults", "profile"))
    shutil.copytree(os.path.join(ROOT, "res"), os.path.join(work, "res"))
    if os.path.isdir(os.path.join(ROOT, "build", "res")):
        shutil.copytree(os.path.join(ROOT, "build", "res"), os.path.join(work, "res"), dirs_exist_ok=True)
    # A client ended by a signal may leave its session live; the next sign-in would be refused.
    service.control("expire-sessions")
    if remember:
        subprocess.run([os.path.join(ROOT, "build", "bench", "quendrix_bench_settings"), work, MEMBER], check=True)
    proc = subprocess.Popen([os.path.join(ROOT, "build", "quendrix")], cwd=work, env=private_env(tmp, service),
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(tmp, "client.err"), "w"))
    started.append(proc)
    return proc, tmp


def start_minibrowser(url):
    tmp = tempfile.mkdtemp(prefix="qbench-mini.")
    proc = subprocess.Popen([MINIBROWSER, url], cwd=tmp, env=private_env(tmp, None),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(proc)
    return proc, tmp


def wait_visit(service, ids, count, timeout=90):
    """Waits until the member has been issued `count` visits of these sites; returns them."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        v = [x for x in service.visits() if x.get("site") in ids]
        if len(v) >= count:
            return v
        time.sleep(0.25)
    raise RuntimeError(f"the client got no site within {timeout} s")


def page_requests(tmp, path):
    n = 0
    try:
        with open(os.path.join(tmp, "log")) as f:
            for line in f:
                if f'"path":"{path}"' in line.replace(" ", ""):
                    n += 1
    except OSError:
        pass
    return n


def wait_page_request(service, path, before, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline and page_requests(service.tmp, path) <= before:
        time.sleep(0.1)


# ---- benchmarks ----

def client_on_page(service, path, seconds=3600):
    ids = service.only([path], seconds)
    proc, tmp = start_client(service)
    wait_visit(service, ids, 1)
    return proc, tmp


def bench_memory(service, pages, cpu_interval):
    ratios = {}
    for path in pages:
        name = path.rsplit("/", 1)[-1]
        say(f"memory: {path}, the page alone in rotation, shown for an hour; settle {SETTLE_S} s, then {SAMPLES} samples")
        proc, tmp = client_on_page(service, path)
        time.sleep(SETTLE_S)
        webs = web_processes(proc.pid)
        client = sample_pss(proc.pid, "client")
        client_uss = last_uss[0]
        result(f"client_web_processes_{name}", len(webs))
        cpu_c = cpu_seconds(proc.pid, cpu_interval, "client") if cpu_interval else None
        stop_tree(proc.pid, proc)
        shutil.rmtree(tmp, ignore_errors=True)

        before = page_requests(service.tmp, path)
        proc, tmp = start_minibrowser(service.url(path))
        wait_page_request(service, path, before)
        time.sleep(SETTLE_S)
        mini = sample_pss(proc.pid, "MiniBrowser")
        mini_uss = last_uss[0]
        cpu_m = cpu_seconds(proc.pid, cpu_interval, "MiniBrowser") if cpu_interval else None
        stop_tree(proc.pid, proc)
        shutil.rmtree(tmp, ignore_errors=True)

        ratios[name] = client / mini
        result(f"pss_client_{name}", f"{client:.1f}", "MB")
        result(f"pss_minibrowser_{name}", f"{mini:.1f}", "MB")
        result(f"pss_ratio_{name}", f"{client / mini:.2f}", "(target <= 1.15)")
        result(f"uss_client_{name}", f"{client_uss:.1f}", "MB")
        result(f"uss_minibrowser_{name}", f"{mini_uss:.1f}", "MB")
        result(f"uss_ratio_{name}", f"{client_uss / mini_uss:.2f}")
        if cpu_interval:
            say(f"cpu: {cpu_interval} s of countdown on {path}: client {cpu_c:.2f} s, MiniBrowser {cpu_m:.2f} s")
            result(f"cpu_client_{name}", f"{cpu_c:.2f}", "s")
            result(f"cpu_minibrowser_{name}", f"{cpu_m:.2f}", "s")
            result(f"cpu_ratio_{name}", f"{cpu_c / cpu_m:.2f}" if cpu_m > 0 else "inf", "(target <= 1.1)")
    return ratios


def bench_empty_advert(service):
    """The surf panel up with its advert view empty: how many web processes the client runs."""
    say("advert: surf panel shown, advert view empty; then with no site at all")
    proc, tmp = client_on_page(service, "/demo/plain")
    time.sleep(SETTLE_S)
    webs = web_processes(proc.pid)
    mb = sample_pss(proc.pid, "client surfing /demo/plain, advert empty")
    result("advert_empty_web_processes_while_surfing", len(webs), "(1 = the surf view's own)")
    result("advert_empty_pss_while_surfing", f"{mb:.1f}", "MB")
    # No site left: the surf panel stays up with nothing to show.
    service.control("clear-sites")
    stop_tree(proc.pid, proc)
    shutil.rmtree(tmp, ignore_errors=True)
    proc, tmp = start_client(service)
    # Wait for its first next-site request (answered ERROR_NO_SITE), then let it settle.
    before = page_requests(service.tmp, "/e8g3xi3cnext_sitefbcx53n.php")
    wait_page_request(service, "/e8g3xi3cnext_sitefbcx53n.php", before, timeout=60)
    time.sleep(SETTLE_S)
    webs = web_processes(proc.pid)
    mb = sample_pss(proc.pid, "client signed in, no site, advert empty")
    result("advert_empty_web_processes_no_site", len(webs))
    result("advert_empty_pss_no_site", f"{mb:.1f}", "MB")
    stop_tree(proc.pid, proc)
    shutil.rmtree(tmp, ignore_errors=True)


def visible_window(pid, name):
    try:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", name],
                             capture_output=True, text=True, timeout=5).stdout.split()
    except subprocess.TimeoutExpired:
        return False
    return bool(out)


def bench_startup(service, runs):
    say(f"startup: {runs} runs each; client start to its sign-in window on screen, MiniBrowser start to the page's title")
    client, mini = [], []
    service.only(["/demo/plain"], 3600)
    for _ in range(runs):
        t0 = time.monotonic()
        proc, tmp = start_client(service, remember=False)
        while time.monotonic() - t0 < 30 and not visible_window(proc.pid, "^Quendrix$"):
            time.sleep(0.02)
        client.append(time.monotonic() - t0)
        stop_tree(proc.pid, proc)
        shutil.rmtree(tmp, ignore_errors=True)

        t0 = time.monotonic()
        proc, tmp = start_minibrowser(service.url("/demo/plain"))
        while time.monotonic() - t0 < 30 and not visible_window(proc.pid, "Простая страница"):
            time.sleep(0.02)
        mini.append(time.monotonic() - t0)
        stop_tree(proc.pid, proc)
        shutil.rmtree(tmp, ignore_errors=True)
    c, m = statistics.median(client), statistics.median(mini)
    say("  client runs: " + " ".join(f"{x:.2f}" for x in client))
    say("  MiniBrowser runs: " + " ".join(f"{x:.2f}" for x in mini))
    result("startup_client", f"{c:.2f}", "s")
    result("startup_minibrowser", f"{m:.2f}", "s")
    result("startup_ratio", f"{c / m:.2f}")


def sequence_pages(forwarder, n):
    return [f"http://{forwarder.host(i)}" + ("/demo/heavy" if i % 3 == 2 else "/demo/plain") + f"?n={i}"
            for i in range(n)]


def minibrowser_navigate(pid, url):
    wins = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                          text=True).stdout.split()
    if not wins:
        return
    w = wins[-1]
    # No window manager on the display: focus the window directly; keys sent to a window are ignored.
    subprocess.run(["xdotool", "windowfocus", "--sync", w], capture_output=True)
    subprocess.run(["xdotool", "key", "ctrl+l"], capture_output=True)
    subprocess.run(["xdotool", "type", "--delay", "1", url], capture_output=True)
    subprocess.run(["xdotool", "key", "Return"], capture_output=True)


def bench_sequence(service, n, gap):
    say(f"sequence: {n} different demo pages, simple and heavy mixed (1 heavy in 3), {gap} s apart")
    forwarder = Forwarder(int(service.host.split(":")[1]), n)
    pages = sequence_pages(forwarder, n)
    service.control("clear-sites")
    ids = [service.control("site", url=u, seconds=gap, active=1)["id"] for u in pages]
    service.control("site", id=ids[-1], seconds=3600)  # the client stays on the last one while sampled
    proc, tmp = start_client(service)
    visits = wait_visit(service, ids, n, timeout=60 + n * (gap + 5))
    time.sleep(SETTLE_S)
    webs = web_processes(proc.pid)
    client = sample_pss(proc.pid, f"client after {n} sites")
    result("sequence_client_web_processes", len(webs))
    stop_tree(proc.pid, proc)
    shutil.rmtree(tmp, ignore_errors=True)
    # Visit lengths the service measured against the site's seconds + 1 s.
    shown = [v["shown_ms"] / 1000.0 - (v["seconds"] + 1) for v in service.visits()
             if v.get("site") in ids and v.get("shown_ms") is not None]
    if shown:
        result("timing_visit_minus_seconds_plus_1_median", f"{statistics.median(shown):+.2f}",
               f"s over {len(shown)} visits (target within 0.5)")
        result("timing_visit_minus_seconds_plus_1_max", f"{max(shown, key=abs):+.2f}", "s")

    def loaded():
        try:
            with open(os.path.join(service.tmp, "log")) as f:
                return sum(1 for line in f if '"query":"n=' in line.replace(" ", "") and "/demo/image" not in line)
        except OSError:
            return 0
    before = loaded()
    proc, tmp = start_minibrowser(pages[0])
    time.sleep(4)
    for url in pages[1:]:
        minibrowser_navigate(proc.pid, url)
        time.sleep(gap)
    forwarder.close()
    say(f"  MiniBrowser loaded {loaded() - before} of the {n} pages")
    time.sleep(2)
    webs_m = web_processes(proc.pid)
    mini = sample_pss(proc.pid, f"MiniBrowser after {n} pages")
    result("sequence_minibrowser_web_processes", len(webs_m))
    stop_tree(proc.pid, proc)
    shutil.rmtree(tmp, ignore_errors=True)
    result("sequence_pss_client", f"{client:.1f}", "MB")
    result("sequence_pss_minibrowser", f"{mini:.1f}", "MB")
    result("sequence_pss_ratio", f"{client / mini:.2f}", "(target <= 0.35)")


def bench_soak(service, n):
    say(f"soak: {n} sites of 1 s each; PSS and open descriptors of the tree every 10 sites")
    pages = [f"/demo/plain?soak={i}" for i in range(n)]
    ids = service.only(pages, 1)
    proc, tmp = start_client(service)
    points = []
    seen = 0
    deadline = time.time() + 60 + n * 6
    while seen < n and time.time() < deadline and proc.poll() is None:
        seen = len([v for v in service.visits() if v.get("site") in ids])
        if seen >= (len(points) + 1) * 10:
            mb, _ = tree_pss_mb(proc.pid)
            fds = sum(fd_count(p) for p in tree(proc.pid))
            points.append((seen, mb, fds, uss_mb(proc.pid)))
            say(f"  after {seen} sites: PSS {mb:.1f} MB, USS {points[-1][3]:.1f} MB, {fds} descriptors")
        time.sleep(0.2)
    stop_tree(proc.pid, proc)
    shutil.rmtree(tmp, ignore_errors=True)
    late = [p for p in points if p[0] >= 30]
    if len(late) >= 2:
        xs = [p[0] for p in late]
        mx = statistics.mean(xs)
        for column, name in ((1, "pss"), (3, "uss")):
            ys = [p[column] for p in late]
            my = statistics.mean(ys)
            slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
            result(f"soak_{name}_slope_after_30", f"{slope:.3f}", "MB a site (target < 0.1)")
        result("soak_fds_first_last_after_30", f"{late[0][2]}->{late[-1][2]}")
    result("soak_sites_done", seen)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", nargs="+", choices=["memory", "cpu", "advert", "startup", "sequence", "soak"])
    ap.add_argument("--pages", default="/demo/plain,/demo/heavy")
    ap.add_argument("--cpu-seconds", type=int, default=60)
    ap.add_argument("--startup-runs", type=int, default=5)
    ap.add_argument("--sequence", type=int, default=30)
    ap.add_argument("--gap", type=int, default=3)
    ap.add_argument("--soak", type=int, default=300)
    ap.add_argument("--out", help="appends the RESULT lines here")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("bench.py needs a display: run it through bench/run.sh or tests/gui/xvfb.sh")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    tmp = tempfile.mkdtemp(prefix="qbench-service.")
    service = Service(tmp)
    say(f"service at {service.host}; load average {os.getloadavg()[0]:.2f}")
    try:
        if "memory" in args.what or "cpu" in args.what:
            bench_memory(service, args.pages.split(","), args.cpu_seconds if "cpu" in args.what else 0)
        if "advert" in args.what:
            bench_empty_advert(service)
        if "startup" in args.what:
            bench_startup(service, args.startup_runs)
        if "sequence" in args.what:
            bench_sequence(service, args.sequence, args.gap)
        if "soak" in args.what:
            bench_soak(service, args.soak)
    finally:
        for proc in started:
            if proc.poll() is None:
                stop_tree(proc.pid, proc)
        service.stop()
        shutil.rmtree(tmp, ignore_errors=True)
        if args.out:
            with open(args.out, "a") as f:
                for name, value, unit in results:
                    f.write(f"{name}\t{value}\t{unit}\n")


if __name__ == "__main__":
    main()
