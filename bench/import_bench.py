"""The spreadsheet import measured: workbooks of 2000 rows (the most one import
takes) sent to POST /api/phones/import on an empty shop, one alone and five in
a row (10,000 rows, each import one transaction), against the sqlite3 shell's
`.import` of the same rows from CSV into a table of the same columns, timed
in the same run, alternately. The workbooks are written here as a spreadsheet
program writes them: shared strings, IMEIs and money as numbers, dates as
serial days. Used by runner.py (`bench/run.sh import`).
"""

import datetime
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time
import urllib.request
import zipfile
from xml.sax.saxutils import escape

ROWS = 2000  # the most rows one import takes
WORKBOOKS = 5
ROUNDS = 3
TARGET_RATIO = 3.0

HEADER = ["Brand", "Model", "Storage", "Colour", "IMEI", "Cost", "Sale Price", "Supplier", "Purchase Date", "Status",
          "Notes"]
COLUMNS = "brand TEXT, model TEXT, storage TEXT, color TEXT, imei1 TEXT, purchase_price REAL, sale_price REAL, " \
          "supplier TEXT, purchase_date TEXT, status TEXT, notes TEXT"
MODELS = [("Apple", "iPhone 13"), ("Apple", "iPhone 14 Pro"), ("Samsung", "Galaxy S23"), ("Samsung", "Galaxy A54"),
          ("Xiaomi", "Redmi Note 12"), ("Google", "Pixel 7")]
SERIAL_EPOCH = datetime.date(1899, 12, 30)
# The indexes the shop's phones table has on these columns, for a second
# reading of the shell: the same rows into an indexed table.
INDEXES = ["imei1", "status", "brand, status"]


def sheet_rows(first_imei):
    """ROWS phones: (texts as the sheet shows them, the same as numbers where
    the sheet holds numbers)."""
    rows = []
    for i in range(ROWS):
        brand, model = MODELS[i % len(MODELS)]
        day = datetime.date(2024, 1, 1) + datetime.timedelta(days=i % 300)
        rows.append([brand, model, ["64GB", "128GB", "256GB"][i % 3], ["Black", "Blue", "White"][i % 3],
                     f"{first_imei + i:015d}", 800 + i % 500, 1200 + i % 700,
                     ["Star Mobiles", "Gulf Traders"][i % 2], day, "In Stock" if i % 10 else "Reserved",
                     "lot note" if i % 7 == 0 else ""])
    return rows


def col(n):
    s = ""
    n += 1
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def write_xlsx(path, rows):
    strings, index = [], {}

    def sid(text):
        if text not in index:
            index[text] = len(strings)
            strings.append(text)
        return index[text]

    out = []
    for r, cells in enumerate([HEADER] + rows, start=1):
        parts = []
        for c, v in enumerate(cells):
            ref = f"{col(c)}{r}"
            if isinstance(v, datetime.date):
                parts.append(f'<c r="{ref}" s="1"><v>{(v - SERIAL_EPOCH).days}</v></c>')
            elif isinstance(v, (int, float)) or (c == 4 and r > 1):
                parts.append(f'<c r="{ref}"><v>{v}</v></c>')
            elif v != "":
                parts.append(f'<c r="{ref}" t="s"><v>{sid(v)}</v></c>')
        out.append(f'<row r="{r}">{"".join(parts)}</row>')
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="xml" ContentType="application/xml"/></Types>')
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{main}" xmlns:r="{rel}"><sheets>'
                                      '<sheet name="Stock" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/sharedStrings.xml", f'<sst xmlns="{main}" count="{len(strings)}">'
                   + "".join(f"<si><t>{escape(s)}</t></si>" for s in strings) + "</sst>")
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{main}"><sheetData>{"".join(out)}</sheetData></worksheet>')


def write_csv(path, rows):
    import csv
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(HEADER)
        for r in rows:
            w.writerow([v.isoformat() if isinstance(v, datetime.date) else v for v in r])


def post_file(prog, path, name, data, timeout=300):
    boundary = "----celvanoBench" + str(time.time_ns())
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{name}\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n").encode() + data + f"\r\n--{boundary}--\r\n".encode()
    req = urllib.request.Request(prog.url(path), data=body, method="POST",
                                 headers={"Content-Type": "multipart/form-data; boundary=" + boundary})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, json.loads(r.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read() or b"{}")


def sqlite_import(work, csv_paths, indexed=False):
    """Seconds the sqlite3 shell takes, from its start to its end, to create
    the table and `.import` each CSV into it (one transaction per file);
    indexed: with indexes like the shop's phones table has."""
    db = os.path.join(work, f"shell-{time.time_ns()}.db")
    script = f"CREATE TABLE phones_import({COLUMNS});\n"
    if indexed:
        script += "".join(f"CREATE INDEX i{n} ON phones_import({cols});\n" for n, cols in enumerate(INDEXES))
    script += "".join(
        f".import --csv --skip 1 {p} phones_import\n" for p in csv_paths)
    t0 = time.perf_counter()
    subprocess.run(["sqlite3", db], input=script, text=True, check=True, capture_output=True)
    secs = time.perf_counter() - t0
    rows = int(subprocess.run(["sqlite3", db, "SELECT COUNT(*) FROM phones_import"], capture_output=True, text=True,
                              check=True).stdout.strip())
    os.remove(db)
    if rows != ROWS * len(csv_paths):
        raise SystemExit(f"sqlite3 imported {rows} rows, not {ROWS * len(csv_paths)}")
    return secs


def run(Program, binary, out_dir, log):
    work = tempfile.mkdtemp(prefix="celvano-bench-import-")
    result = {"name": "import", "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
              "rows_per_workbook": ROWS, "workbooks": WORKBOOKS, "rounds": ROUNDS, "target_ratio": TARGET_RATIO}
    try:
        books = []
        for r in range(ROUNDS):
            for k in range(WORKBOOKS):
                rows = sheet_rows(350000000000000 + (r * WORKBOOKS + k) * ROWS)
                x = os.path.join(work, f"lot-{r}-{k}.xlsx")
                c = os.path.join(work, f"lot-{r}-{k}.csv")
                write_xlsx(x, rows)
                write_csv(c, rows)
                books.append((r, k, x, c))
        result["workbook_bytes"] = os.path.getsize(books[0][2])
        result["csv_bytes"] = os.path.getsize(books[0][3])
        one_prog, five_prog, one_sql, five_sql, five_indexed, refused = [], [], [], [], [], []
        for r in range(ROUNDS):
            mine = [b for b in books if b[0] == r]
            # The shell first, then the program, in every round.
            one_sql.append(sqlite_import(work, [mine[0][3]]))
            five_sql.append(sqlite_import(work, [b[3] for b in mine]))
            five_indexed.append(sqlite_import(work, [b[3] for b in mine], indexed=True))
            data_dir = os.path.join(work, f"shop-{r}")
            os.makedirs(data_dir)
            prog = Program(binary, data_dir)
            prog.check()
            prog.start()
            try:
                times = []
                for _, k, x, _ in mine:
                    with open(x, "rb") as f:
                        data = f.read()
                    t0 = time.perf_counter()
                    status, ans = post_file(prog, "/api/phones/import", os.path.basename(x), data)
                    times.append(time.perf_counter() - t0)
                    if status != 200 or ans.get("inserted") != ROWS:
                        raise SystemExit(f"the import of {x} answered {status}: {str(ans)[:300]}")
                one_prog.append(times[0])
                five_prog.append(sum(times))
                db = os.path.join(data_dir, "inventory.db")
                phones = int(subprocess.run(["sqlite3", db, "SELECT COUNT(*) FROM phones"], capture_output=True,
                                            text=True, check=True).stdout.strip())
                imports = int(subprocess.run(["sqlite3", db, "SELECT COUNT(*) FROM audit WHERE action='phone.import'"],
                                             capture_output=True, text=True, check=True).stdout.strip())
                if phones != ROWS * WORKBOOKS or imports != WORKBOOKS:
                    raise SystemExit(f"after the imports: {phones} phones, {imports} imports")
                # A sheet of 10,000 rows in one workbook is refused whole.
                big = os.path.join(work, f"big-{r}.xlsx")
                write_xlsx(big, sum((sheet_rows(360000000000000 + j * ROWS) for j in range(WORKBOOKS)), []))
                with open(big, "rb") as f:
                    data = f.read()
                t0 = time.perf_counter()
                status, ans = post_file(prog, "/api/phones/import", "big.xlsx", data)
                refused.append(time.perf_counter() - t0)
                if status != 400 or "10000 rows" not in ans.get("error", ""):
                    raise SystemExit(f"the 10,000-row workbook answered {status}: {ans}")
                result["peak_memory_mb"] = round(prog.memory()["VmHWM"], 1)
            finally:
                prog.stop()
            log(f"  round {r + 1}: 2000 rows {times[0] * 1000:.0f} ms (sqlite3 {one_sql[-1] * 1000:.0f} ms); "
                f"10,000 rows in five imports {sum(times) * 1000:.0f} ms (sqlite3 {five_sql[-1] * 1000:.0f} ms, "
                f"indexed {five_indexed[-1] * 1000:.0f} ms)")
        med = lambda xs: round(statistics.median(xs) * 1000, 1)
        result["one_workbook"] = {"program_ms": med(one_prog), "sqlite3_ms": med(one_sql),
                                  "ratio": round(statistics.median(one_prog) / statistics.median(one_sql), 2)}
        result["five_workbooks"] = {"program_ms": med(five_prog), "sqlite3_ms": med(five_sql),
                                    "ratio": round(statistics.median(five_prog) / statistics.median(five_sql), 2)}
        result["five_workbooks"]["sqlite3_indexed_ms"] = med(five_indexed)
        result["refused_10000_rows_ms"] = med(refused)
        result["runs_ms"] = {"program_one": [round(x * 1000, 1) for x in one_prog],
                             "sqlite3_one": [round(x * 1000, 1) for x in one_sql],
                             "program_five": [round(x * 1000, 1) for x in five_prog],
                             "sqlite3_five": [round(x * 1000, 1) for x in five_sql],
                             "sqlite3_five_indexed": [round(x * 1000, 1) for x in five_indexed]}
        for key in ("one_workbook", "five_workbooks"):
            result[key]["holds"] = result[key]["ratio"] <= TARGET_RATIO
        result["load_at_end"] = [round(x, 2) for x in os.getloadavg()]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    path = os.path.join(out_dir, "results-import.json")
    with open(path, "w") as f:
        json.dump(result, f, indent=2)
        f.write("\n")
    for key, label in (("one_workbook", "one workbook of 2000 rows"), ("five_workbooks", "five workbooks, 10,000 rows")):
        e = result[key]
        log(f"{label}: program {e['program_ms']} ms, sqlite3 .import {e['sqlite3_ms']} ms, ratio {e['ratio']} "
            f"({'holds' if e['holds'] else 'MISSES'} the target of {TARGET_RATIO})")
    log(f"a 10,000-row workbook refused in {result['refused_10000_rows_ms']} ms; peak memory "
        f"{result['peak_memory_mb']} MB; written {path}")
    return result
