"""The carrier page walk of walk_bench.cpp, done with Selenium's Python
bindings, step for step as src/core/site/carrier_walk.cpp does it, followed by
the run loop's clean-up (closing the extra windows).

Usage: selenium_walk.py DRIVER_URL SAFER_URL OPEN_DATA_URL CHROME_ARGS_JSON COMMANDS
Opens a session on the ChromeDriver at DRIVER_URL, prepares the query page
and prints "READY". Then reads MC numbers from the file COMMANDS (a named
pipe), one a line, and walks each as it comes, printing one line
"RESULT {json}" per carrier: the seconds it took, every WebDriver command
with its seconds, the officer lookup's seconds, the record and the log
lines. Quits the browser at the end of COMMANDS.
"""

import json
import sys
import time
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import NoSuchElementException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

WAIT_LIMIT = 30
SIMPLE_SEARCH_TITLE = "Safety Measurement System - Simple Search"
OFFICER_RESOURCE_PATH = "/resource/az4n-8mr2.json"

# Selenium's command names, as the C++ side names the same commands.
COMMAND_NAMES = {
    "findElement": "FindElement",
    "findElements": "FindElements",
    "findChildElement": "FindElementFromElement",
    "findChildElements": "FindElementsFromElement",
    "getElementText": "GetElementText",
    "getElementProperty": "GetElementProperty",
    "isElementEnabled": "IsElementEnabled",
    "w3cExecuteScript": "ExecuteScript",
    "clickElement": "ElementClick",
    "clearElement": "ElementClear",
    "sendKeysToElement": "ElementSendKeys",
    "w3cGetWindowHandles": "GetWindowHandles",
    "w3cGetCurrentWindowHandle": "GetWindowHandle",
    "switchToWindow": "SwitchToWindow",
    "close": "CloseWindow",
    "getTitle": "GetTitle",
    "get": "NavigateTo",
}


class Skip(Exception):
    pass


def registration_xpath(column, label):
    return f"//ul[@class='{column}']//li[label[contains(text(),'{label}')]]/span"


def piece_after_x(text):
    first = text.find("X")
    if first < 0:
        return None
    nxt = text.find("X", first + 1)
    return (text[first + 1:] if nxt < 0 else text[first + 1:nxt]).strip()


def safe_int_conversion(text, log):
    digits = text.replace(",", "").strip()
    if not digits:
        return 0
    body = digits[1:] if digits[0] in "+-" else digits
    if body and all("0" <= c <= "9" for c in body):
        return int(digits)
    log("Invalid integer value found in table. Skipping.")
    return None


def fetch_officer_names(open_data_url, dot_number, legal_name, log):
    dot = ""
    try:
        dot = dot_number.replace(".0", "").strip()
        if not dot or dot == "N/A":
            return "", ""
        query = urllib.parse.urlencode({"dot_number": dot})
        with urllib.request.urlopen(f"{open_data_url}{OFFICER_RESOURCE_PATH}?{query}",
                                    timeout=10) as reply:
            if reply.status != 200:
                return "", ""
            data = json.loads(reply.read())
        if not data:
            return "", ""
        record = data[0]
        if record.get("legal_name", "").strip().upper() != legal_name.strip().upper():
            return "", ""
        name = (record.get("company_officer_1") or "").strip()
        if not name:
            return "", ""
        return name.title(), name.split(" ")[0].title()
    except Exception as e:  # noqa: BLE001 - every failure is a warning line
        log(f"API Warning for DOT {dot}: {e}")
        return "", ""


class Walk:
    def __init__(self, driver, wait, original, open_data_url, mc):
        self.d = driver
        self.wait = wait
        self.original = original
        self.open_data_url = open_data_url
        self.mc = mc
        self.lines = []
        self.lookup_seconds = 0.0

    def log(self, line):
        self.lines.append(line)

    def skip(self, what):
        return Skip(f"MC Number {self.mc}: {what}")

    def text(self, xpath):
        return self.d.find_element(By.XPATH, xpath).text

    def run(self):
        try:
            return self.walk()
        except Skip as s:
            self.log(str(s))
        except Exception as e:  # noqa: BLE001
            self.log(f"Fatal error on {self.mc}: {e}")
        return None

    def walk(self):
        self.open_snapshot()
        record = {"MC Number": f"MC {self.mc:07d}"}
        self.read_snapshot(record)
        self.open_registration()
        raw_legal_name = self.read_legal_name()
        try:
            self.read_registration(record, raw_legal_name)
        except Skip:
            raise
        except Exception as e:  # noqa: BLE001
            raise Skip(f"Error during data extraction: {e}")
        self.log(f"Data Extracted for MC Number {self.mc}")
        return record

    def open_snapshot(self):
        d = self.d
        query = self.wait.until(EC.presence_of_element_located(
            (By.CSS_SELECTOR, "input[name='query_string']")))
        query.clear()
        query.send_keys(str(self.mc))
        submit = self.wait.until(EC.element_to_be_clickable((By.CSS_SELECTOR, "input[type='SUBMIT']")))
        before = d.window_handles
        submit.send_keys(Keys.CONTROL + Keys.ENTER)
        self.wait.until(EC.new_window_is_opened(before))
        result = next((h for h in d.window_handles if h not in before), None)
        if result is None:
            raise RuntimeError("no new result window")
        d.switch_to.window(result)
        try:
            self.wait.until(lambda drv: len(drv.window_handles) > 1)
        except Exception:  # noqa: BLE001
            raise self.skip("Timed out waiting for page load. Skipping.")

    def read_snapshot(self, record):
        d = self.d
        try:
            record["USDOT Status"] = self.text(
                "//th[contains(., 'USDOT Status:')]/following-sibling::td").strip()
            record["Operating Authority Status"] = self.text(
                "//th[contains(., 'Operating Authority Status:')]/following-sibling::td[1]"
            ).strip().split("\n")[0]
            record["Entity Type"] = self.text(
                "//th[contains(., 'Entity Type:')]/following-sibling::td[1]").strip()
        except NoSuchElementException:
            raise self.skip("Required elements not found. Skipping.")
        try:
            record["MCS-150 Form Date"] = self.text(
                "//th[contains(., 'MCS-150 Form Date:')]/following-sibling::td[1]").strip()
        except Exception:  # noqa: BLE001
            record["MCS-150 Form Date"] = "N/A"
        try:
            d.find_element(By.XPATH, "//b[contains(text(), 'Other Information for this Carrier')]")
            sms = d.find_element(By.LINK_TEXT, "SMS Results")
        except NoSuchElementException:
            raise self.skip("Required elements not found. Skipping.")
        sms.click()
        if d.title == SIMPLE_SEARCH_TITLE:
            raise self.skip("Required elements not found. Skipping.")

    def open_registration(self):
        d = self.d
        link_by = (By.LINK_TEXT, "Carrier Registration Details")
        try:
            self.wait.until(EC.presence_of_element_located(link_by))
            link = self.wait.until(EC.element_to_be_clickable(link_by))
        except Exception:  # noqa: BLE001
            raise self.skip("Timed out waiting for Registration link. Skipping.")
        try:
            link.click()
            return
        except Exception:  # noqa: BLE001
            pass
        try:
            d.execute_script("arguments[0].scrollIntoView();", link)
        except NoSuchElementException:
            raise self.skip("Required elements not found. Skipping.")
        try:
            link.click()
        except Exception:  # noqa: BLE001
            raise Skip(f"MC Number {self.mc} Skipped. Cannot click Carrier Registration Details link.")

    def read_legal_name(self):
        try:
            return self.wait.until(EC.presence_of_element_located(
                (By.XPATH, registration_xpath("col1", "Legal Name:")))).text
        except Exception:  # noqa: BLE001
            raise self.skip("Timed out waiting for Legal Name. Skipping.")

    def read_registration(self, record, raw_legal_name):
        d = self.d
        record["Legal Name"] = raw_legal_name  # normalised on the C++ side; compared raw
        record["Telephone"] = self.text(registration_xpath("col1", "Telephone:"))
        record["Email"] = self.text(registration_xpath("col1", "Email:"))
        try:
            text = self.text(registration_xpath("col1", "Address:"))
            record["Address"] = " ".join(text.split())
        except Exception:  # noqa: BLE001
            record["Address"] = "N/A"
        dot = self.text(registration_xpath("col1", "U.S. DOT#:"))
        record["U.S DOT"] = dot
        started = time.perf_counter()
        full, first = fetch_officer_names(self.open_data_url, dot, raw_legal_name, self.log)
        self.lookup_seconds = time.perf_counter() - started
        record["Carrier Full Name"] = full
        record["Carrier Name"] = first
        for field in ("Vehicle Miles Traveled", "VMT Year", "Power Units", "DUNS Number",
                      "Drivers", "Carrier Operation", "Passenger", "HM", "HHG", "New Entrant"):
            record[field] = self.text(registration_xpath("col2", field + ":"))
        operation = d.find_element(
            By.XPATH, "//ul[@class='opClass']//li[contains(@class,'checked')]").text
        classification = piece_after_x(operation)
        if classification is None:
            raise RuntimeError(f'the checked operation classification "{operation}" has no X mark')
        record["Operation Classification"] = classification
        record["Cargo Info"] = self.read_vehicle_table()
        pieces = []
        for item in d.find_elements(
                By.XPATH, "//ul[@class='cargo']//li[contains(@class, 'checked')]"):
            piece = piece_after_x(item.text)
            pieces.append("Unknown" if piece is None else piece)
        record["Cargo Classifications"] = ", ".join(pieces)

    def read_vehicle_table(self):
        table = self.d.find_element(By.XPATH, "//table[contains(., 'Vehicle Type')]")
        rows = table.find_elements(By.TAG_NAME, "tr")
        phrases = []
        for row in rows[1:]:
            vtype = row.find_element(By.CLASS_NAME, "vehType").text
            cells = row.find_elements(By.TAG_NAME, "td")
            counts = []
            for i in range(3):
                if i >= len(cells):
                    raise RuntimeError(f'vehicle row "{vtype}" has {len(cells)} count cells')
                value = safe_int_conversion(cells[i].text, self.log)
                if value is None:
                    break
                counts.append(value)
            if len(counts) < 3:
                continue
            for label, n in zip(("Owned", "Term Leased", "Trip Leased"), counts):
                if n > 0:
                    phrases.append(f"{vtype}: {label} - {n}")
        return ", ".join(phrases)


def return_to_query_window(d, original):
    handles = d.window_handles
    for handle in handles:
        if handle == original:
            continue
        try:
            d.switch_to.window(handle)
            d.close()
        except Exception:  # noqa: BLE001
            pass
    if original not in d.window_handles:
        return False
    d.switch_to.window(original)
    return True


def main():
    driver_url, safer_url, open_data_url = sys.argv[1], sys.argv[2], sys.argv[3]
    args = json.loads(sys.argv[4])
    commands_path = sys.argv[5]

    options = webdriver.ChromeOptions()
    for a in args:
        options.add_argument(a)
    d = webdriver.Remote(command_executor=driver_url, options=options)

    commands = []
    plain_execute = d.execute

    def timed_execute(command, params=None):
        started = time.perf_counter()
        try:
            return plain_execute(command, params)
        finally:
            took = time.perf_counter() - started
            text = (params or {}).get("text", "")
            commands.append([COMMAND_NAMES.get(command, command), took,
                             Keys.ENTER in text if isinstance(text, str) else False])

    d.execute = timed_execute
    try:
        wait = WebDriverWait(d, WAIT_LIMIT)
        d.get(safer_url + "/CompanySnapshot.aspx")
        wait.until(EC.element_to_be_clickable((By.CSS_SELECTOR, "input[value='MC_MX']"))).click()
        original = d.current_window_handle
        print("READY", flush=True)
        with open(commands_path) as requests:
            for line in requests:
                mc = int(line)
                commands.clear()
                started = time.perf_counter()
                walk = Walk(d, wait, original, open_data_url, mc)
                record = walk.run()
                if not return_to_query_window(d, original):
                    raise RuntimeError("the query window was lost")
                took = time.perf_counter() - started
                print("RESULT " + json.dumps({
                    "mc": mc, "seconds": took, "commands": commands, "lookup": walk.lookup_seconds,
                    "record": record, "lines": walk.lines}), flush=True)
    finally:
        d.quit()


if __name__ == "__main__":
    main()
