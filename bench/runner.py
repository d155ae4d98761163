#!/usr/bin/env python3
"""The benchmark runner: for each shop size, a new data folder, a generated
shop, the program started on it, every everyday endpoint measured with wrk at
1 and at 4 clients, the same rows read by the sqlite3 shell for the lists,
and the program's peak memory. Prints a table and writes
bench/results-<size>.json. The measured requests carry the Accept-Encoding
that Chromium sends, so they time the answers as the browser gets them; the
bytes are counted as they come off the wire, not decoded.

Started by bench/run.sh, which builds the program and the generator first.
Only the standard library: it runs where the program's own tools run.
"""

import argparse
import datetime
import http.client
import json
import math
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WRK_SCRIPT = os.path.join(HERE, "wrk.lua")

SIZES = ["small", "medium", "large"]

# What Chromium sends with every request (bench/wrk.lua sends the same).
BROWSER_HEADERS = {"Accept-Encoding": "gzip, deflate, br, zstd"}

# What the program must do on a large shop.
TARGET_LOOKUP_P50_MS = 5.0
TARGET_LOOKUP_P99_MS = 20.0
TARGET_LIST_RATIO = 2.0
TARGET_PEAK_MB = 200.0

SALE_REQUESTS = 400  # sales measured per client count
BILL_REPEATS = 5  # purchase bills of 500 phones
WRK_MIN_SECONDS = 5
WRK_MAX_SECONDS = 40
WRK_TARGET_REQUESTS = 400
# The list endpoints against sqlite3 -json: in pairs, one right after the
# other, so that both see the same load on a shared machine.
PAIR_MAX_SECONDS = 20.0
PAIR_MIN = 5
PAIR_MAX = 15


def log(msg):
    print(msg, flush=True)


# --------------------------------------------------------------------------
# The machine and the code being measured.

def machine():
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem_mb = 0
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    mem_mb = int(line.split()[1]) // 1024
    except OSError:
        pass
    load = os.getloadavg() if hasattr(os, "getloadavg") else (0, 0, 0)
    return {"nproc": os.cpu_count(), "memory_mb": mem_mb, "cpu": cpu, "kernel": platform.release(),
            "load_at_start": [round(x, 2) for x in load]}


def commit():
    def git(*args):
        try:
            return subprocess.run(["git", "-C", ROOT] + list(args), capture_output=True, text=True,
                                  check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            return ""
    dirty = git("status", "--porcelain", "--untracked-files=no")
    return {"commit": git("rev-parse", "--short", "HEAD"), "uncommitted_changes": len(dirty.splitlines())}


# --------------------------------------------------------------------------
# The program under test.

def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """build/celvano serving one data folder on a free port."""

    def __init__(self, binary, data_dir):
        self.binary = binary
        self.data_dir = data_dir
        self.proc = None
        self.port = None
        fake_bin = os.path.join(data_dir, "fake-bin")
        os.makedirs(fake_bin, exist_ok=True)
        opener = os.path.join(fake_bin, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\n# The benchmark opens no browser.\nexit 0\n")
        os.chmod(opener, 0o755)
        self.env = dict(os.environ)
        self.env["CELVANO_DATA_DIR"] = data_dir
        self.env["PATH"] = fake_bin + os.pathsep + self.env.get("PATH", "")
        for key in ("CELVANO_DB", "CELVANO_NETWORK", "CELVANO_HOST", "CELVANO_OWNER_PASSWORD"):
            self.env.pop(key, None)

    def check(self):
        out = subprocess.run([self.binary, "--check"], env=self.env, capture_output=True, text=True, timeout=600)
        text = (out.stdout + out.stderr).strip()
        if out.returncode != 0 or "CHECK-OK" not in out.stdout:
            raise SystemExit(f"celvano --check failed on {self.data_dir}: {text}")
        return text

    def start(self):
        self.port = free_port()
        env = dict(self.env, CELVANO_PORT=str(self.port))
        self.log_path = os.path.join(self.data_dir, "server.log")
        self.log_file = open(self.log_path, "w")
        self.proc = subprocess.Popen([self.binary], env=env, stdout=self.log_file, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        deadline = time.time() + 120
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise SystemExit(f"the program stopped at start-up:\n{open(self.log_path).read()}")
            with open(self.log_path) as f:
                m = re.search(r"using port (\d+) instead", f.read())
            if m:
                self.port = int(m.group(1))
            try:
                status, _ = self.get("/api/health", timeout=2)
                if status == 200:
                    return
            except OSError:
                pass
            time.sleep(0.2)
        raise SystemExit("the program did not answer /api/health within 120 s")

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def get(self, path, timeout=120, headers=None):
        """Status and body as sent (urllib decodes nothing; without headers
        it asks for the plain answer)."""
        status, _, body = self.request(path, timeout, headers)
        return status, body

    def request(self, path, timeout=120, headers=None):
        """Status, headers and body as sent."""
        req = urllib.request.Request(self.url(path), headers=headers or {})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def post(self, path, body, timeout=120):
        req = urllib.request.Request(self.url(path), data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def get_json(self, path):
        status, body = self.get(path)
        if status != 200:
            raise RuntimeError(f"GET {path} answered {status}: {body[:200]!r}")
        return json.loads(body)

    def memory(self):
        """VmHWM and VmRSS of the program, in MB."""
        out = {}
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(("VmHWM:", "VmRSS:")):
                    key, value = line.split(":", 1)
                    out[key] = int(value.split()[0]) / 1024.0
        return out

    def stop(self):
        if not self.proc or self.proc.poll() is not None:
            return
        for sig, wait in ((signal.SIGINT, 10), (signal.SIGTERM, 5), (signal.SIGKILL, 5)):
            try:
                self.proc.send_signal(sig)
            except ProcessLookupError:
                break
            try:
                self.proc.wait(timeout=wait)
                break
            except subprocess.TimeoutExpired:
                continue
        self.log_file.close()


# --------------------------------------------------------------------------
# The shop's own view of itself, through the sqlite3 shell.

def sql_rows(db, sql):
    out = subprocess.run(["sqlite3", "-json", db, sql], capture_output=True, text=True, check=True).stdout
    return json.loads(out) if out.strip() else []


def sql_value(db, sql):
    out = subprocess.run(["sqlite3", db, sql], capture_output=True, text=True, check=True).stdout.strip()
    return out


def paired_with_sqlite(prog, path, db, sql, headers=None):
    """The endpoint (one client, keep-alive, whole answer read) and
    `sqlite3 -json <db> <sql>` (rows written out) timed alternately; medians
    of both and of the ratio of each pair."""
    conn = http.client.HTTPConnection("127.0.0.1", prog.port, timeout=600)
    endpoint, shell, ratios = [], [], []
    answer_bytes = 0
    started = time.perf_counter()
    while len(ratios) < PAIR_MAX:
        t0 = time.perf_counter()
        conn.request("GET", path, headers={**BROWSER_HEADERS, **(headers or {})})
        resp = conn.getresponse()
        encoding = resp.getheader("Content-Encoding", "")
        answer_bytes = 0
        while True:
            chunk = resp.read(1 << 20)
            if not chunk:
                break
            answer_bytes += len(chunk)
        t1 = time.perf_counter()
        subprocess.run(["sqlite3", "-json", db, sql], stdout=subprocess.DEVNULL, check=True)
        t2 = time.perf_counter()
        endpoint.append(t1 - t0)
        shell.append(t2 - t1)
        ratios.append((t1 - t0) / (t2 - t1))
        if len(ratios) >= PAIR_MIN and time.perf_counter() - started > PAIR_MAX_SECONDS:
            break
    conn.close()
    shell_bytes = len(subprocess.run(["sqlite3", "-json", db, sql], capture_output=True, check=True).stdout)
    return {"pairs": len(ratios), "endpoint_ms": statistics.median(endpoint) * 1000,
            "sqlite3_ms": statistics.median(shell) * 1000, "ratio": statistics.median(ratios),
            "endpoint_bytes": answer_bytes, "endpoint_encoding": encoding, "sqlite3_bytes": shell_bytes}


# The same rows the list endpoints answer, the plain way: what SQLite itself
# needs to produce them as JSON.
SQL_PHONES_IN_STOCK = "SELECT * FROM phones WHERE status='In Stock' ORDER BY id DESC"
SQL_PHONES_ALL = "SELECT * FROM phones ORDER BY id DESC"
SQL_SALES = (
    "SELECT s.*, (SELECT json_group_array(json_object('id', i.id, 'sale_id', i.sale_id, 'phone_id', i.phone_id, "
    "'brand', i.brand, 'model', i.model, 'imei1', i.imei1, 'price', i.price, 'color', i.color, "
    "'storage', i.storage, 'grade', i.grade)) FROM sale_items i WHERE i.sale_id = s.id) AS items, "
    "ROUND(COALESCE((SELECT SUM(amount) FROM payments p WHERE p.sale_id = s.id), 0), 2) AS paid, "
    "ROUND(s.total - COALESCE((SELECT SUM(amount) FROM payments p WHERE p.sale_id = s.id), 0), 2) AS balance, "
    "COALESCE((SELECT username FROM users u WHERE u.id = s.user_id), 'Owner') AS sold_by "
    "FROM sales s ORDER BY s.id DESC")
# Due: total - payments - refunds of returns (a refund is not owed again).
SQL_DUES = (
    "SELECT s.*, ROUND(COALESCE(p.paid, 0), 2) AS paid, "
    "ROUND(s.total - COALESCE(p.paid, 0) - COALESCE(r.refunds, 0), 2) AS balance, "
    "COALESCE(u.username, 'Owner') AS sold_by FROM sales s "
    "LEFT JOIN (SELECT sale_id, SUM(amount) AS paid FROM payments GROUP BY sale_id) p ON p.sale_id = s.id "
    "LEFT JOIN (SELECT sale_id, SUM(ROUND(refund_amount, 2)) AS refunds FROM returns WHERE refund_amount > 0.004 "
    "GROUP BY sale_id) r ON r.sale_id = s.id LEFT JOIN users u ON u.id = s.user_id "
    "WHERE ROUND(s.total - COALESCE(p.paid, 0) - COALESCE(r.refunds, 0), 2) > 0.005 ORDER BY s.date, s.id")


# The rows the supplier list sums, read once: every phone's supplier, cost,
# status and day, every purchase bill and every shipment.
SQL_SUPPLIER_ROWS = (
    "SELECT supplier, purchase_price, status, purchase_date, created_at FROM phones UNION ALL "
    "SELECT (SELECT name FROM suppliers s WHERE s.id = p.supplier_id), total, '', date, '' FROM purchases p UNION ALL "
    "SELECT supplier, total, status, date, '' FROM shipments")
# The tables the cash view sums, each summed once in one statement.
SQL_CASH_SUMS = (
    "SELECT (SELECT total(amount) FROM payments) AS payments, "
    "(SELECT total(advance) + total(final_cost) FROM repairs) AS repairs, "
    "(SELECT total(amount) FROM drawer) AS drawer, (SELECT total(amount) FROM expenses) AS expenses, "
    "(SELECT total(amount) FROM capital) AS capital, (SELECT total(amount) FROM capital_repayments) AS repaid, "
    "(SELECT total(amount) FROM stock_payments) AS stock, (SELECT total(total) FROM sales) AS sales, "
    "(SELECT total(refund_amount) FROM returns) AS refunds")

# What the accounts sum, each table read once in one SELECT: the figure the
# dashboard, the statements with the trial balance, the reports and the
# insights are held against.
SQL_ACCOUNT_SUMS = (
    "SELECT (SELECT count(*) + total(purchase_price) + total(sale_price) FROM phones) AS phones, "
    "(SELECT total(total) + total(profit) + total(vat_amount) + total(subtotal) + total(discount) FROM sales) AS sales, "
    "(SELECT total(price) FROM sale_items) AS items, (SELECT total(amount) FROM payments) AS payments, "
    "(SELECT total(refund_amount) FROM returns) AS refunds, "
    "(SELECT total(advance) + total(final_cost) FROM repairs) AS repairs, "
    "(SELECT total(amount) FROM expenses) AS expenses, (SELECT total(amount) FROM drawer) AS drawer, "
    "(SELECT total(amount) FROM capital) AS capital, (SELECT total(amount) FROM capital_repayments) AS repaid, "
    "(SELECT total(amount) FROM stock_payments) AS stock, (SELECT total(amount) FROM phone_repairs) AS phone_repairs, "
    "(SELECT total(amount) FROM phone_discounts) AS discounts, (SELECT total(diff) FROM closings) AS closings")


def staff_headers(prog):
    """Signs a staff member in (made for the run) and gives the header that
    carries the session."""
    status, body = prog.post("/api/users", {"username": "bench-staff", "password": "bench-staff-1", "role": "staff"})
    if status not in (200, 400):
        raise RuntimeError(f"POST /api/users answered {status}: {body[:200]!r}")
    status, body = prog.post("/api/login", {"username": "bench-staff", "password": "bench-staff-1"})
    if status != 200:
        raise RuntimeError(f"POST /api/login answered {status}: {body[:200]!r}")
    return {"X-Token": json.loads(body)["token"]}


def sql_customers(q):
    if not q:
        return "SELECT * FROM customers ORDER BY total_spent DESC LIMIT 100"
    like = "%" + q.replace("'", "''") + "%"
    return f"SELECT * FROM customers WHERE name LIKE '{like}' OR phone LIKE '{like}' ORDER BY total_spent DESC LIMIT 100"


def sql_invoices(frm, to):
    return (
        "SELECT s.id, s.invoice_no, s.date, s.customer_name, s.payment_method, s.total, s.profit, "
        "ROUND(COALESCE((SELECT SUM(amount) FROM payments p WHERE p.sale_id = s.id), 0), 2) AS paid, "
        "(SELECT COUNT(*) FROM sale_items si WHERE si.sale_id = s.id) AS n, "
        "ROUND(s.total - COALESCE((SELECT SUM(amount) FROM payments p WHERE p.sale_id = s.id), 0) - "
        "COALESCE((SELECT SUM(ROUND(refund_amount, 2)) FROM returns r WHERE r.sale_id = s.id AND refund_amount > 0.004), 0), 2) AS due "
        f"FROM sales s WHERE s.date >= '{frm}' AND substr(s.date, 1, 10) <= '{to}' "
        "ORDER BY s.date DESC, s.id DESC LIMIT 600")


# --------------------------------------------------------------------------
# Measuring.

def run_wrk(prog, path, clients, seconds, args=(), stop_after=None, headers=None):
    cmd = ["wrk", "-t1", f"-c{clients}", f"-d{seconds}s", "--timeout", "60s", "-s", WRK_SCRIPT, prog.url(path)]
    for name, value in (headers or {}).items():
        cmd[1:1] = ["-H", f"{name}: {value}"]
    if args:
        cmd += ["--"] + list(args)
    env = dict(os.environ)
    if stop_after:
        env["WRK_STOP_AFTER"] = str(stop_after)
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    lines = []
    for line in proc.stdout:
        lines.append(line)
        if line.startswith("BENCH-STOP"):
            proc.send_signal(signal.SIGINT)  # wrk then reports what it measured so far
    err = proc.stderr.read()
    proc.wait()
    for line in lines:
        if line.startswith("BENCH-JSON "):
            r = json.loads(line[len("BENCH-JSON "):])
            secs = r["duration_us"] / 1e6
            errors = sum(r["errors"].values())
            return {
                "clients": clients,
                "requests": r["requests"],
                "seconds": round(secs, 2),
                "p50_ms": r["p50_us"] / 1000, "p95_ms": r["p95_us"] / 1000, "p99_ms": r["p99_us"] / 1000,
                "mean_ms": r["mean_us"] / 1000, "max_ms": r["max_us"] / 1000,
                "req_per_s": r["requests"] / secs if secs > 0 else 0,
                "mb_per_s": r["bytes"] / secs / 1e6 if secs > 0 else 0,
                "errors": errors, "error_kinds": r["errors"],
            }
    raise RuntimeError(f"wrk gave no result for {path}:\n{''.join(lines)}\n{err}")


def probe(prog, path, tries=3, headers=None):
    """Median seconds of a few requests as the browser sends them (also warms
    the caches), the answer's size on the wire and its Content-Encoding, and
    its status when it is not 200."""
    times = []
    size, encoding = 0, ""
    for _ in range(tries):
        t0 = time.perf_counter()
        status, answer_headers, body = prog.request(path, headers={**BROWSER_HEADERS, **(headers or {})})
        times.append(time.perf_counter() - t0)
        size, encoding = len(body), answer_headers.get("Content-Encoding", "")
        if status != 200:
            return None, size, encoding, status
    return statistics.median(times), size, encoding, 200


def wrk_seconds(one_request_s, clients):
    want = WRK_TARGET_REQUESTS * one_request_s / max(1, min(clients, os.cpu_count() or 1))
    return int(min(WRK_MAX_SECONDS, max(WRK_MIN_SECONDS, math.ceil(want * 1.2))))


# --------------------------------------------------------------------------
# One size.

def luhn_complete(d14):
    total = 0
    for i, ch in enumerate(reversed(d14)):
        d = int(ch)
        if i % 2 == 0:
            d *= 2
            if d > 9:
                d -= 9
        total += d
    return d14 + str((10 - total % 10) % 10)


def sellable_ids(db):
    rows = sql_value(db, (
        "SELECT p.id FROM phones p WHERE p.status = 'In Stock' AND p.sale_price > 0 AND p.sale_price - p.purchase_price "
        "- COALESCE((SELECT SUM(amount) FROM phone_repairs r WHERE r.phone_id = p.id), 0) "
        "+ COALESCE((SELECT SUM(amount) FROM phone_discounts d WHERE d.phone_id = p.id), 0) >= 0 ORDER BY p.id"))
    return [int(x) for x in rows.split()]


def top_up_stock(prog, db, needed):
    """Phones for the sale runs, added through the program's own bulk call
    when the shop has fewer priced phones in stock than the runs sell."""
    have = sellable_ids(db)
    missing = needed - len(have)
    added = 0
    serial = 0
    while missing > 0:
        n = min(500, missing)
        imeis = []
        for _ in range(n):
            serial += 1
            imeis.append(luhn_complete("869" + f"{serial:011d}"))
        status, body = prog.post("/api/phones/bulk", {
            "brand": "Apple", "model": "iPhone 15", "storage": "128GB", "color": "Black", "condition": "New",
            "purchase_price": 2900, "sale_price": 3299, "supplier": "Gulf Tech Distribution",
            "quantity": n, "imeis": imeis})
        if status != 200:
            raise RuntimeError(f"bulk add for the sale runs answered {status}: {body[:300]!r}")
        missing -= n
        added += n
    return added


def agreement(prog, db, frm, to):
    """The program's answers against the database it serves."""
    problems = []

    def expect(what, got, want):
        if got != want:
            problems.append(f"{what}: the program says {got}, the database {want}")

    def expect_money(what, got, want, slack=0.011):
        if abs(got - want) > slack:
            problems.append(f"{what}: the program says {got}, the database {want}")

    def phones():
        in_stock = prog.get_json("/api/phones?status=In%20Stock")
        expect("phones in stock", len(in_stock),
               int(sql_value(db, "SELECT COUNT(*) FROM phones WHERE status='In Stock'")))
        every = prog.get_json("/api/phones")
        expect("phones", len(every), int(sql_value(db, "SELECT COUNT(*) FROM phones")))
        if every:
            expect("newest phone first", every[0]["id"], int(sql_value(db, "SELECT MAX(id) FROM phones")))
        sold = [p for p in every if p["status"] == "Sold"]
        expect("sold phones with sold_at", sum(1 for p in sold if p["sold_at"]), len(sold))

    def lookups():
        first = sql_rows(db, "SELECT id, code, imei1 FROM phones WHERE imei1 != '' ORDER BY id LIMIT 1")[0]
        by_code = prog.get_json("/api/phones/code/" + urllib.parse.quote(first["code"], safe=""))
        expect("lookup by code", by_code["id"], first["id"])
        by_imei = prog.get_json("/api/phones/code/" + first["imei1"])
        expect("lookup by IMEI", by_imei["id"], first["id"])

    def bills():
        sales = prog.get_json("/api/sales")
        expect("bills", len(sales), int(sql_value(db, "SELECT COUNT(*) FROM sales")))
        expect("bill items", sum(len(s["items"]) for s in sales),
               int(sql_value(db, "SELECT COUNT(*) FROM sale_items")))
        expect_money("money paid on bills", sum(s["paid"] for s in sales),
                     float(sql_value(db, "SELECT COALESCE(SUM(amount), 0) FROM payments")), 0.05)

    def dues():
        expect("bills with money owing", len(prog.get_json("/api/dues")), len(sql_rows(db, SQL_DUES)))

    def customers():
        cust = sql_rows(db, "SELECT id, phone FROM customers ORDER BY total_spent DESC LIMIT 1")
        if cust:
            found = prog.get_json("/api/customers?q=" + cust[0]["phone"])
            expect("customer by phone", [c["id"] for c in found], [cust[0]["id"]])

    def report():
        answer = prog.get_json(f"/api/sale_reports?kind=invoices&from={frm}&to={to}")
        rows = sql_rows(db, sql_invoices(frm, to))
        expect("bills in the month's report", answer["totals"]["count"], len(rows))
        expect_money("month's report total", answer["totals"]["total"], sum(r["total"] for r in rows))
        expect_money("month's report due", answer["totals"]["due"], sum(r["due"] for r in rows),
                     0.011 * max(1, len(rows)))

    for check in (phones, lookups, bills, dues, customers, report):
        try:
            check()
        except (RuntimeError, KeyError, IndexError, ValueError) as e:
            problems.append(f"{check.__name__}: {e}")
    return problems


def last_full_month():
    first_this = datetime.date.today().replace(day=1)
    last_prev = first_this - datetime.timedelta(days=1)
    return last_prev.replace(day=1).isoformat(), last_prev.isoformat()


def generate_shop(prog, generator, size, seed, result):
    """Fills the program's empty data folder with a generated shop of `size`,
    which the program and SQLite must then take as sound."""
    db = os.path.join(prog.data_dir, "inventory.db")
    prog.check()
    t0 = time.perf_counter()
    gen = subprocess.run([generator, "--db", db, "--size", size, "--seed", str(seed)], capture_output=True,
                         text=True)
    if gen.returncode != 0:
        raise SystemExit(f"the generator failed:\n{gen.stdout}{gen.stderr}")
    result["generate_seconds"] = round(time.perf_counter() - t0, 1)
    log(gen.stdout.strip())
    # The program must take the generated file as its own.
    result["check"] = prog.check()
    quick = sql_value(db, "PRAGMA quick_check")
    if quick != "ok":
        raise SystemExit(f"the generated database fails quick_check: {quick}")
    result["database_mb"] = round(os.path.getsize(db) / 1e6, 1)


def shop_only(size, binary, generator, seed):
    """A generated shop in a new data folder that is kept, for the browser
    benchmark (bench/browser.mjs): its last output line is `SHOP <folder>`."""
    data_dir = tempfile.mkdtemp(prefix=f"celvano-bench-{size}-")
    prog = Program(binary, data_dir)
    result = {}
    try:
        generate_shop(prog, generator, size, seed, result)
    except BaseException:
        shutil.rmtree(data_dir, ignore_errors=True)
        raise
    log(f"database {result['database_mb']} MB, generated in {result['generate_seconds']} s")
    log(f"SHOP {data_dir}")


def purchase_bills(prog, units, repeats):
    """POST /api/purchases with one line of `units` phones, each with a new
    IMEI, `repeats` times; each bill is one request and one transaction."""
    status, body = prog.post("/api/suppliers", {"name": "Bench Supplier " + str(time.time_ns())})
    entry = {"name": f"purchase bill of {units} phones", "method": "POST", "path": "/api/purchases", "kind": "write",
             "runs": []}
    if status != 200:
        entry["not_served"] = status
        return entry
    supplier = json.loads(body)["id"]
    times = []
    for n in range(repeats):
        imeis = [luhn_complete(f"35{n:03d}{i:09d}") for i in range(units)]
        t0 = time.perf_counter()
        status, raw = prog.post("/api/purchases", {
            "supplier_id": supplier, "bill_no": f"BENCH-{n}", "payment_source": "Drawer",
            "lines": [{"brand": "Bench", "model": "Phone", "quantity": units, "imeis": imeis,
                       "purchase_price": 100, "sale_price": 150}]})
        times.append((time.perf_counter() - t0) * 1000)
        if status != 200 or json.loads(raw).get("units") != units:
            entry["not_served"] = status
            return entry
    times.sort()
    entry["runs"].append({"clients": 1, "requests": repeats, "p50_ms": statistics.median(times),
                          "p95_ms": times[-1], "p99_ms": times[-1], "req_per_s": 1000 / statistics.mean(times),
                          "errors": 0})
    log(f"  {entry['name']:<24} {repeats} bills: median {statistics.median(times):.1f} ms, slowest {times[-1]:.1f} ms")
    return entry


RESTORE_MASTER = "bench-master-code"
BODY_LIMIT = 12582912  # the program's request body limit


def restore_code(prog, db):
    """A restore code of the whole shop made (POST /api/vault/export) and
    loaded back into the same program (POST /api/vault/import), each timed
    once, with the program's peak memory after each; the rows the load
    writes must be the rows the shop had when the code was made."""
    entry = {"name": "restore code", "method": "POST", "path": "/api/vault/export", "kind": "restore", "runs": []}
    status, body = prog.post("/api/vault/setup", {"password": RESTORE_MASTER})
    if status != 200:
        entry["not_served"] = status
        return entry
    tables = [r["name"] for r in sql_rows(db, "SELECT name FROM sqlite_master WHERE type='table' AND name <> 'vault' "
                                              "AND name NOT LIKE 'sqlite%' ORDER BY name")]
    counts = {t: int(sql_value(db, f'SELECT COUNT(*) FROM "{t}"')) for t in tables}
    t0 = time.perf_counter()
    status, body = prog.post("/api/vault/export", {"password": RESTORE_MASTER}, timeout=600)
    entry["export_ms"] = round((time.perf_counter() - t0) * 1000, 1)
    entry["peak_mb_after_export"] = round(prog.memory()["VmHWM"], 1)
    if status != 200:
        entry["not_served"] = status
        return entry
    made = json.loads(body)
    code = made["code"]
    load_body = json.dumps({"password": RESTORE_MASTER, "code": code})
    entry["code_bytes"] = len(code)
    entry["import_body_bytes"] = len(load_body)
    entry["fits_body_limit"] = len(load_body) <= BODY_LIMIT
    entry["tables"] = made["tables"]
    entry["phones"] = made["phones"]
    entry["rows"] = sum(counts.values())
    del made, body
    log(f"  {'restore code':<24} export {entry['export_ms']:.0f} ms, code {len(code)} bytes "
        f"({entry['rows']} rows in {entry['tables']} tables), peak {entry['peak_mb_after_export']:.1f} MB")
    if not entry["fits_body_limit"]:
        log(f"  {'':<24} the code is over the request limit of {BODY_LIMIT} bytes: not loaded")
        return entry
    t0 = time.perf_counter()
    status, answer = prog.post("/api/vault/import", {"password": RESTORE_MASTER, "code": code}, timeout=600)
    entry["import_ms"] = round((time.perf_counter() - t0) * 1000, 1)
    entry["peak_mb_after_import"] = round(prog.memory()["VmHWM"], 1)
    if status != 200:
        entry["import_status"] = status
        entry["import_error"] = answer[:300].decode(errors="replace")
        log(f"  {'':<24} import answered {status}: {entry['import_error']}")
        return entry
    restored = json.loads(answer)["restored"]
    entry["rows_restored_match"] = restored == counts
    log(f"  {'':<24} import {entry['import_ms']:.0f} ms, peak {entry['peak_mb_after_import']:.1f} MB; rows written "
        + ("match the shop" if entry["rows_restored_match"] else f"DIFFER: {restored} against {counts}"))
    return entry


def bench_size(size, binary, generator, keep, seed, code, only=None):
    log(f"\n=== {size} ===")
    data_dir = tempfile.mkdtemp(prefix=f"celvano-bench-{size}-")
    db = os.path.join(data_dir, "inventory.db")
    prog = Program(binary, data_dir)
    result = {"size": size, "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
              "machine": machine(), **code}
    try:
        generate_shop(prog, generator, size, seed, result)
        counts = {}
        for table in ("phones", "sales", "sale_items", "payments", "returns", "customers", "loyalty_tx",
                      "stock_payments", "drawer", "phone_events", "repairs", "expenses", "capital",
                      "capital_repayments", "closings"):
            counts[table] = int(sql_value(db, f"SELECT COUNT(*) FROM {table}"))
        counts["phones_in_stock"] = int(sql_value(db, "SELECT COUNT(*) FROM phones WHERE status='In Stock'"))
        counts["bills_due"] = len(sql_rows(db, SQL_DUES))
        result["shop"] = counts
        log(f"database {result['database_mb']} MB; " + ", ".join(f"{k} {v}" for k, v in counts.items()))

        prog.start()
        result["rss_at_start_mb"] = round(prog.memory()["VmRSS"], 1)
        frm, to = last_full_month()
        year = datetime.date.today().year - 1

        # Lists the lookups walk: codes and IMEIs spread over the whole shop.
        sample = sql_rows(db, "SELECT code, imei1 FROM phones WHERE imei1 != '' ORDER BY random() LIMIT 1000")
        codes_file = os.path.join(data_dir, "codes.txt")
        imeis_file = os.path.join(data_dir, "imeis.txt")
        with open(codes_file, "w") as f:
            f.write("\n".join("/api/phones/code/" + urllib.parse.quote(r["code"], safe="") for r in sample) + "\n")
        with open(imeis_file, "w") as f:
            f.write("\n".join("/api/phones/code/" + r["imei1"] for r in sample) + "\n")
        top_customer = sql_rows(db, "SELECT phone FROM customers ORDER BY random() LIMIT 1")
        customer_phone = top_customer[0]["phone"] if top_customer else "050"

        endpoints = [
            # name, path, kind, sqlite3 equivalent, wrk arguments
            ("health", "/api/health", "floor", None, ()),
            ("phones in stock", "/api/phones?status=In%20Stock", "list", SQL_PHONES_IN_STOCK, ()),
            ("phones (all)", "/api/phones", "list", SQL_PHONES_ALL, ()),
            ("lookup by code", "/api/phones/code/%2300001", "lookup", None, ("paths", codes_file)),
            ("lookup by IMEI", "/api/phones/code/" + sample[0]["imei1"], "lookup", None, ("paths", imeis_file)),
            ("sales (all bills)", "/api/sales", "list", SQL_SALES, ()),
            ("dues", "/api/dues", "list", SQL_DUES, ()),
            ("customers ?q=", "/api/customers?q=", "list", sql_customers(""), ()),
            ("customers ?q=ali", "/api/customers?q=ali", "list", sql_customers("ali"), ()),
            ("customers ?q=<phone>", "/api/customers?q=" + customer_phone, "list", sql_customers(customer_phone), ()),
            ("sale report, a month", f"/api/sale_reports?kind=invoices&from={frm}&to={to}", "report",
             sql_invoices(frm, to), ()),
            ("suppliers with their figures", "/api/suppliers", "list", SQL_SUPPLIER_ROWS, ()),
            ("cash view, a year", f"/api/cash?from={year}-01-01&to={year}-12-31", "list", SQL_CASH_SUMS, ()),
            ("dashboard", "/api/dashboard", "list", SQL_ACCOUNT_SUMS, ()),
            ("dashboard as staff", "/api/dashboard", "list", SQL_ACCOUNT_SUMS, (), "staff"),
            ("accounts, a year with the trial balance", f"/api/accounts?from={year}-01-01&to={year}-12-31", "list",
             SQL_ACCOUNT_SUMS, ()),
            ("reports", "/api/reports", "list", SQL_ACCOUNT_SUMS, ()),
            ("insights", "/api/insights", "list", SQL_ACCOUNT_SUMS, ()),
        ]
        if only:
            endpoints = [e for e in endpoints if e[0] in only]
        rows = []
        hwm = {}
        staff = None
        for name, path, kind, sql, args, *who in endpoints:
            headers = None
            if who and who[0] == "staff":
                staff = staff or staff_headers(prog)
                headers = staff
            one, size_bytes, encoding, status = probe(prog, path if not args else open(args[1]).readline().strip(),
                                                      headers=headers)
            entry = {"name": name, "method": "GET", "path": path, "kind": kind, "answer_bytes": size_bytes,
                     "answer_encoding": encoding, "runs": []}
            if status != 200:
                entry["not_served"] = status
                log(f"  {name:<24} answered {status}: not measured")
                rows.append(entry)
                continue
            for clients in (1, 4):
                secs = wrk_seconds(one, clients)
                r = run_wrk(prog, path, clients, secs, args, headers=headers)
                entry["runs"].append(r)
                log(f"  {name:<24} c{clients}  {r['requests']:>6} req  p50 {r['p50_ms']:9.2f}  p95 {r['p95_ms']:9.2f}"
                    f"  p99 {r['p99_ms']:9.2f} ms  {r['req_per_s']:8.1f}/s" + (f"  errors {r['errors']}" if r["errors"] else ""))
            if sql:
                pair = paired_with_sqlite(prog, path, db, sql, headers)
                entry["sqlite3"] = pair
                entry["ratio"] = pair["ratio"]
                log(f"  {'':<24} in {pair['pairs']} pairs: endpoint {pair['endpoint_ms']:.2f} ms, sqlite3 -json "
                    f"{pair['sqlite3_ms']:.2f} ms ({pair['endpoint_bytes']} bytes {pair['endpoint_encoding'] or 'plain'} "
                    f"and {pair['sqlite3_bytes']} bytes); ratio {pair['ratio']:.2f}")
            hwm[name] = round(prog.memory()["VmHWM"], 1)
            entry["peak_mb_after"] = hwm[name]
            rows.append(entry)

        # The program's answers against the database, once the reads are
        # measured (reading every list here would blur their memory figures).
        problems = agreement(prog, db, frm, to) if not only else []
        result["agreement"] = problems or (["not checked (--only)"] if only else ["ok"])
        log("answers agree with the database" if not problems else "DISAGREEMENT:\n  " + "\n  ".join(problems))
        result["peak_mb_after_agreement"] = round(prog.memory()["VmHWM"], 1)

        # Writes last: they change the shop. A purchase bill of 500 new
        # phones, a few times over.
        if not only or "purchase bill of 500 phones" in only:
            rows.append(purchase_bills(prog, 500, BILL_REPEATS))
            hwm["purchase bill of 500 phones"] = rows[-1]["peak_mb_after"] = round(prog.memory()["VmHWM"], 1)

        # Each sale request sells a phone nobody sold before.
        entry = {"name": "sale of one phone", "method": "POST", "path": "/api/sales", "kind": "sale", "runs": []}
        status, body = prog.post("/api/sales", {}) if not only or "sale of one phone" in only else (None, None)
        if status is None:
            pass
        elif status == 404:
            entry["not_served"] = status
            log(f"  {'sale of one phone':<24} answered {status}: not measured")
        else:
            entry["stock_added_for_the_run"] = top_up_stock(prog, db, 2 * (SALE_REQUESTS + 8))
            ids = sellable_ids(db)
            bills_before = int(sql_value(db, "SELECT COUNT(*) FROM sales"))
            for n, clients in enumerate((1, 4)):
                chunk = ids[n * (SALE_REQUESTS + 8):(n + 1) * (SALE_REQUESTS + 8)]
                ids_file = os.path.join(data_dir, f"sell-{clients}.txt")
                with open(ids_file, "w") as f:
                    f.write("\n".join(str(i) for i in chunk) + "\n")
                r = run_wrk(prog, "/api/sales", clients, 300, ("sell", ids_file), stop_after=SALE_REQUESTS)
                entry["runs"].append(r)
                log(f"  {'sale of one phone':<24} c{clients}  {r['requests']:>6} req  p50 {r['p50_ms']:9.2f}"
                    f"  p95 {r['p95_ms']:9.2f}  p99 {r['p99_ms']:9.2f} ms  {r['req_per_s']:8.1f}/s"
                    + (f"  errors {r['errors']}" if r["errors"] else ""))
            entry["bills_made"] = int(sql_value(db, "SELECT COUNT(*) FROM sales")) - bills_before
        hwm["sale of one phone"] = round(prog.memory()["VmHWM"], 1)
        entry["peak_mb_after"] = hwm["sale of one phone"]
        rows.append(entry)

        mem = prog.memory()
        result["peak_memory_mb"] = round(mem["VmHWM"], 1)
        result["endpoints"] = rows

        # Restore codes last, on the program started afresh: its peak memory
        # is then theirs alone.
        if not only or "restore code" in only:
            prog.stop()
            prog.start()
            result["restore"] = restore_code(prog, db)
        result["machine"]["load_at_end"] = [round(x, 2) for x in os.getloadavg()]
    finally:
        prog.stop()
        if keep:
            log(f"data folder kept: {data_dir}")
        else:
            shutil.rmtree(data_dir, ignore_errors=True)
    result["targets"] = targets(result)
    return result


def targets(result):
    out = []
    for e in result.get("endpoints", []):
        c4 = next((r for r in e["runs"] if r["clients"] == 4), None)
        if e["kind"] in ("lookup", "sale") and c4:
            ok = c4["p50_ms"] < TARGET_LOOKUP_P50_MS and c4["p99_ms"] < TARGET_LOOKUP_P99_MS
            out.append({"what": f"{e['name']}: 4 clients p50 < {TARGET_LOOKUP_P50_MS:g} ms, p99 < {TARGET_LOOKUP_P99_MS:g} ms",
                        "value": f"p50 {c4['p50_ms']:.2f} ms, p99 {c4['p99_ms']:.2f} ms", "holds": ok})
        if e["kind"] == "list" and "ratio" in e:
            out.append({"what": f"{e['name']}: within {TARGET_LIST_RATIO:g}x sqlite3 -json",
                        "value": f"{e['ratio']:.2f}x ({e['sqlite3']['endpoint_ms']:.1f} vs {e['sqlite3']['sqlite3_ms']:.1f} ms)",
                        "holds": e["ratio"] <= TARGET_LIST_RATIO})
    for e in result.get("endpoints", []):
        if "not_served" in e:
            out.append({"what": f"{e['name']}: served", "value": f"answered {e['not_served']}", "holds": False})
    r = result.get("restore")
    if r and "not_served" not in r:
        out.append({"what": "restore code: fits the request body limit",
                    "value": f"{r['import_body_bytes']} of {BODY_LIMIT} bytes", "holds": r["fits_body_limit"]})
        if "peak_mb_after_import" in r:
            out.append({"what": f"restore code made and loaded: peak memory < {TARGET_PEAK_MB:g} MB",
                        "value": f"{r['peak_mb_after_import']:.1f} MB",
                        "holds": r["peak_mb_after_import"] < TARGET_PEAK_MB and r.get("rows_restored_match", False)})
    if "peak_memory_mb" in result:
        out.append({"what": f"peak memory < {TARGET_PEAK_MB:g} MB", "value": f"{result['peak_memory_mb']:.1f} MB",
                    "holds": result["peak_memory_mb"] < TARGET_PEAK_MB})
    return out


# --------------------------------------------------------------------------
# Output.

def answer_size(e):
    """The answer's size on the wire and its coding ("204510 zstd")."""
    if "answer_bytes" not in e:
        return ""
    return f"{e['answer_bytes']} {e.get('answer_encoding') or 'plain'}"


def table(result, markdown=False):
    head = ["endpoint", "clients", "requests", "p50 ms", "p95 ms", "p99 ms", "req/s", "errors", "paired ms",
            "sqlite3 ms", "ratio", "peak MB", "answer bytes"]
    lines = []
    for e in result["endpoints"]:
        if "not_served" in e:
            lines.append([e["name"], "", "", f"answered {e['not_served']}", "", "", "", "", "", "", "", "", ""])
        for r in e["runs"]:
            first = r["clients"] == 1
            lines.append([
                e["name"] if first else "", str(r["clients"]), str(r["requests"]), f"{r['p50_ms']:.2f}",
                f"{r['p95_ms']:.2f}", f"{r['p99_ms']:.2f}", f"{r['req_per_s']:.1f}", str(r["errors"]),
                f"{e['sqlite3']['endpoint_ms']:.2f}" if first and "sqlite3" in e else "",
                f"{e['sqlite3']['sqlite3_ms']:.2f}" if first and "sqlite3" in e else "",
                f"{e['ratio']:.2f}" if first and "ratio" in e else "",
                f"{e['peak_mb_after']:.0f}" if not first else "",
                answer_size(e) if first else ""])
    if markdown:
        out = ["| " + " | ".join(head) + " |", "|" + "|".join("---" for _ in head) + "|"]
        out += ["| " + " | ".join(l) + " |" for l in lines]
        return "\n".join(out)
    widths = [max([len(h)] + [len(l[i]) for l in lines]) for i, h in enumerate(head)]
    fmt = lambda cells: "  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(cells, widths)))
    return "\n".join([fmt(head), fmt(["-" * w for w in widths])] + [fmt(l) for l in lines])


def summary(result, markdown=False):
    shop = result.get("shop", {})
    text = [f"{result['size']}: {shop.get('phones', 0)} phones ({shop.get('phones_in_stock', 0)} in stock), "
            f"{shop.get('sales', 0)} bills, {shop.get('customers', 0)} customers, {shop.get('repairs', 0)} repair jobs, "
            f"{shop.get('bills_due', 0)} bills due; database {result.get('database_mb', 0)} MB"]
    text.append(table(result, markdown))
    text.append(f"peak memory (VmHWM) {result.get('peak_memory_mb', 0):.1f} MB; answers agree: "
                + "; ".join(result.get("agreement", [])))
    r = result.get("restore")
    if r and "export_ms" in r:
        text.append(f"restore code: made in {r['export_ms']:.0f} ms ({r.get('code_bytes', 0)} bytes), "
                    + (f"loaded in {r['import_ms']:.0f} ms, " if "import_ms" in r else "not loaded, ")
                    + f"peak {r.get('peak_mb_after_import', r['peak_mb_after_export']):.1f} MB on a fresh start")
    for t in result["targets"]:
        text.append(("- " if markdown else "  ") + ("holds" if t["holds"] else "MISSES") + f": {t['what']} -> {t['value']}")
    return "\n".join(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("sizes", nargs="*", default=["small"], help="small, medium, large or all; or import alone")
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "celvano"))
    ap.add_argument("--generator", default=os.path.join(ROOT, "build", "bench", "celvano-generate"))
    ap.add_argument("--out", default=HERE, help="folder for results-<size>.json")
    ap.add_argument("--seed", type=int, default=20240601)
    ap.add_argument("--keep", action="store_true", help="keep the generated data folders")
    ap.add_argument("--shop-only", action="store_true",
                    help="generate one shop, keep its data folder and print `SHOP <folder>`; measure nothing")
    ap.add_argument("--only", metavar="NAME", action="append",
                    help="measure only the named endpoint (as the tables name it); may be given again")
    ap.add_argument("--markdown", metavar="JSON", nargs="+", help="print the tables of saved results as Markdown")
    a = ap.parse_args()
    if a.markdown:
        for path in a.markdown:
            with open(path) as f:
                print(summary(json.load(f), markdown=True) + "\n")
        return
    if a.sizes == ["import"]:
        # The spreadsheet import against the sqlite3 shell's .import (bench/import_bench.py).
        import import_bench
        if not shutil.which("sqlite3"):
            raise SystemExit("sqlite3 is missing: run scripts/install-deps.sh")
        import_bench.run(Program, a.bin, a.out, log)
        return
    sizes = SIZES if "all" in a.sizes else a.sizes
    for s in sizes:
        if s not in SIZES:
            raise SystemExit(f"unknown size {s!r}: small, medium, large or all")
    if a.shop_only:
        if len(sizes) != 1:
            raise SystemExit("--shop-only makes one shop: name one size")
        shop_only(sizes[0], a.bin, a.generator, a.seed)
        return
    for tool in ("wrk", "sqlite3"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is missing: run scripts/install-deps.sh")
    # The code measured: the checkout as the program was built from it.
    code = commit()
    code["program_built"] = datetime.datetime.fromtimestamp(os.path.getmtime(a.bin)).strftime("%Y-%m-%d %H:%M:%S")
    log(f"measuring {a.bin} built {code['program_built']} at commit {code['commit']}"
        + (f" with {code['uncommitted_changes']} files changed since" if code["uncommitted_changes"] else ""))
    results = []
    for s in sizes:
        r = bench_size(s, a.bin, a.generator, a.keep, a.seed, code, a.only)
        path = os.path.join(a.out, f"results-{s}" + ("-only" if a.only else "") + ".json")
        with open(path, "w") as f:
            json.dump(r, f, indent=2)
            f.write("\n")
        results.append(r)
        log("\n" + summary(r))
        log(f"written {path}")
    log("\nnote: latencies are wall-clock on a machine shared with other work; "
        f"load average now {', '.join(f'{x:.2f}' for x in os.getloadavg())} on {os.cpu_count()} cores.")


if __name__ == "__main__":
    main()
