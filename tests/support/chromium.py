"""Debian's chromium, headless, driven through chromium-driver by selenium
(python3-selenium): the browser of the report's tests and its benchmark."""

import os
import shutil
import tempfile

INSTALL_HINT = ("Debian: apt-get install chromium chromium-driver "
                "python3-selenium")


def find_chromium():
    """The chromium program, or None when it is not installed."""
    return shutil.which("chromium")


class Browser:
    """One headless chromium with a profile of its own, removed on quit."""

    def __init__(self, width=1400, height=1000):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        driver_path = shutil.which("chromedriver")
        if driver_path is None:
            raise RuntimeError("chromedriver is not installed (" +
                               INSTALL_HINT + ")")
        self.profile = tempfile.mkdtemp(prefix="cmf2inc-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = find_chromium()
        for argument in [
                "--headless=new", "--disable-gpu", "--no-first-run",
                "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + self.profile,
                "--autoplay-policy=no-user-gesture-required",
                "--window-size=%d,%d" % (width, height), "--hide-scrollbars"]:
            options.add_argument(argument)
        # Chromium's sandbox cannot start as root; nobody else needs this.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        try:
            # The path keeps selenium from looking for a driver elsewhere.
            self.driver = webdriver.Chrome(service=Service(driver_path),
                                           options=options)
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, path):
        """Loads a file by its file:// URL and waits for its load event."""
        self.driver.get("file://" + os.path.abspath(path))

    def console_errors(self):
        """The console's errors since the last call (uncaught exceptions
        and failed loads included)."""
        return [entry["message"] for entry in self.driver.get_log("browser")
                if entry["level"] == "SEVERE"]

    def run(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def run_async(self, script, *arguments):
        """Runs `script`, which calls arguments[arguments.length - 1] with
        its result."""
        return self.driver.execute_async_script(script, *arguments)
