"""Seeds for the fuzz targets that read binary files: a run journal of ours
and a ChromeDriver archive laid out as the download site's."""
import io
import os
import sqlite3
import sys
import zipfile

out = sys.argv[1]

journal_dir = os.path.join(out, "journal_fuzz")
os.makedirs(journal_dir, exist_ok=True)
path = os.path.join(journal_dir, "journal")
db = sqlite3.connect(path)
db.executescript(
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE numbers(mc INTEGER PRIMARY KEY, outcome TEXT NOT NULL, record TEXT);")
db.executemany("INSERT INTO meta VALUES(?, ?)", [
    ("schema", "quellvar run journal 1"), ("start_mc", "100"), ("count", "5"),
    ("folder", "/tmp/out"), ("filename", "leads"), ("version", "1.0"),
    ("started", "2026-12-17T15:00:00Z"), ("reported", "1")])
record = '["MC 0000100"' + ',null' * 25 + ']'
db.executemany("INSERT INTO numbers VALUES(?, ?, ?)", [
    (100, "record", record), (101, "skipped", None), (102, "failed", None)])
db.commit()
db.close()

unzip_dir = os.path.join(out, "unzip_fuzz")
os.makedirs(unzip_dir, exist_ok=True)
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("chromedriver-linux64/", "")
    archive.writestr("chromedriver-linux64/chromedriver", b"#!/bin/sh\necho ChromeDriver\n")
    archive.writestr("chromedriver-linux64/LICENSE.chromedriver", "license text")
with open(os.path.join(unzip_dir, "driver.zip"), "wb") as f:
    f.write(buffer.getvalue())
