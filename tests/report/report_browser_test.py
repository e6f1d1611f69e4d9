#!/usr/bin/python3
"""The report of cmf2inc-preview in a real browser, headless chromium.

It loads the demo song's report and the report of a song that loses notes
in every way (cmf-songgen losses) from file:// URLs and checks: no console
error and nothing loaded from anywhere else; one outline per note of the
song and one bar per note the listing plays, counted by this test from the
song and the listing themselves; a mark with its reason for every lost
note; the embedded sound as long as the WAV; the cursor moving while it
plays, and in the demo's report with --loops=1 going back to the song's
start in the sound's second pass. It saves a screenshot of the demo's
report.

usage: report_browser_test.py PREVIEW CONVERTER SONGGEN DEMO.CMF SCREENSHOT

Exits 77 (skipped) when chromium is not installed, and fails then under CI
(CI=true).
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

# The helper is imported from the source tree, which stays as it is.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "support"))
import chromium  # noqa: E402

SKIPPED = 77
TICKS_PER_STEP = 6
REASONS = ["left-out-program", "left-out-note", "in-no-block",
           "replaced-in-its-step", "left-out-no-record", "left-out-drum",
           "left-out-cut", "cut-short"]
# The losses only a listing made with --fit has.
FIT_REASONS = ["left-out-no-record", "left-out-drum", "left-out-cut"]


class Failures:
    def __init__(self):
        self.lines = []

    def check(self, condition, what):
        if not condition:
            self.lines.append(what)
        return condition

    def equal(self, got, wanted, what):
        return self.check(got == wanted,
                          "%s: %r, wanted %r" % (what, got, wanted))


def read_variable_length(data, at):
    value = 0
    while True:
        byte = data[at]
        at += 1
        value = value << 7 | (byte & 0x7F)
        if byte < 0x80:
            return value, at


def song_note_ons(path):
    """The song's note ons, as (tick, channel, note, program), read here
    from the CMF file's event stream."""
    data = open(path, "rb").read()
    at = struct.unpack_from("<H", data, 8)[0]
    programs = list(range(16))  # channel c starts on program c
    notes = []
    tick = 0
    status = 0
    while at < len(data):
        delta, at = read_variable_length(data, at)
        tick += delta
        if data[at] & 0x80:
            status = data[at]
            at += 1
        kind, channel = status >> 4, status & 0x0F
        if status == 0xFF:
            meta = data[at]
            length, at = read_variable_length(data, at + 1)
            at += length
            if meta == 0x2F:
                break
        elif kind == 0x9:
            if data[at + 1] > 0:
                notes.append((tick, channel, data[at], programs[channel]))
            at += 2
        elif kind in (0x8, 0xA, 0xB, 0xE):
            at += 2
        elif kind == 0xC:
            programs[channel] = data[at]
            at += 1
        elif kind == 0xD:
            at += 1
        else:
            raise ValueError("%s: event 0x%02X" % (path, status))
    return notes


def listing_voice_events(path):
    """The voice events of the four data blocks of a MASM listing, counted
    here from its DB rows."""
    text = open(path, encoding="latin-1").read()
    data = text[text.index("CMF_Data0:"):text.index("CMF_Offsets:")]
    events = 0
    for block in re.split(r"^CMF_Data\d:\r?$", data, flags=re.M)[1:]:
        codes = [int(byte, 16) for line in block.splitlines()
                 if line.strip().startswith("DB")
                 for byte in re.findall(r"\b0?([0-9A-F]{2})h\b", line)]
        at = 0
        while at < len(codes):
            kind = codes[at] >> 4
            if kind < 9:
                events += 1
                at += 3 if codes[at + 1] & 0x80 else 2
            elif kind == 0xE:
                at += 2
            elif kind == 0xF:
                break
            else:
                at += 1
    return events


def wav_seconds(path):
    with wave.open(path) as sound:
        return sound.getnframes() / sound.getframerate()


def check_page(browser, song, page, wav, listing, failures):
    name = os.path.basename(song)
    browser.open(page)
    failures.equal(browser.console_errors(), [], name + ": console errors")

    # Nothing but the page itself and data: URIs.
    outside = browser.run("""
        const names = [];
        for (const e of document.querySelectorAll("[src], [href]")) {
          const url = e.getAttribute("src") || e.getAttribute("href");
          if (!url.startsWith("data:") && !url.startsWith("#")) names.push(url);
        }
        for (const e of performance.getEntriesByType("resource")) {
          if (!e.name.startsWith("data:")) names.push(e.name);
        }
        return names;""")
    failures.equal(outside, [], name + ": loads from elsewhere")

    data = browser.run(
        "return JSON.parse(document.getElementById('report-data').textContent)")
    counts = browser.run("""
        const roll = document.getElementById("roll");
        const lost = {};
        for (const mark of roll.querySelectorAll(".lost")) {
          lost[mark.dataset.reason] = (lost[mark.dataset.reason] || 0) + 1;
        }
        return {notes: roll.querySelectorAll(".note").length,
                bars: roll.querySelectorAll(".bar").length, lost: lost};""")

    # Every note of the song is outlined; every note the listing plays, a
    # bar: the page, its data and this test's own counts agree.
    note_ons = song_note_ons(song)
    failures.equal(counts["notes"], len(note_ons), name + ": note outlines")
    failures.equal(data["songNotes"], len(note_ons), name + ": songNotes")
    played = listing_voice_events(listing)
    failures.equal(counts["bars"], played, name + ": bars")
    failures.equal(data["bars"], played, name + ": data's bars")
    failures.equal(data["playedNotes"], played, name + ": playedNotes")

    # What the listing plays and loses stands near the top: above the roll,
    # on the first screen, as one line in the words of cmf2inc -v.
    summary = browser.run("""
        const top = (e) => e.getBoundingClientRect().top + window.scrollY;
        const summary = document.getElementById("summary");
        return {text: summary.textContent, top: top(summary),
                bottom: summary.getBoundingClientRect().bottom + window.scrollY,
                roll: top(document.getElementById("roll")),
                screen: window.innerHeight};""")
    lost = len(note_ons) - played
    said = "The listing plays %d of %d notes" % (played, len(note_ons))
    if lost > 0:
        said += " (%d %%); %d left out: " % (played * 100 // len(note_ons),
                                              lost)
    failures.check(summary["text"].startswith(said),
                   "%s: the summary says %r, not %r" % (name, summary["text"],
                                                         said))
    failures.check(summary["bottom"] <= summary["roll"],
                   "%s: the summary ends at %d px, below the roll's top at %d" %
                   (name, summary["bottom"], summary["roll"]))
    failures.check(summary["bottom"] <= min(300, summary["screen"]),
                   "%s: the summary ends %d px down, past the first screen" %
                   (name, summary["bottom"]))

    # The line under the roll names the channel of the outline under the
    # pointer as the messages do, 1 to 16.
    said = browser.run("""
        const outline = document.querySelector("#roll .note");
        outline.scrollIntoView({block: "center", inline: "center"});
        const box = outline.getBoundingClientRect();
        outline.dispatchEvent(new MouseEvent("mousemove", {
            bubbles: true, clientX: box.left + 1,
            clientY: box.top + box.height / 2}));
        return document.getElementById("roll-status").textContent;""")
    channel = note_ons[0][1] + 1
    failures.check("the song's note on channel %d," % channel in said,
                   "%s: the first outline says %r, not channel %d" %
                   (name, said, channel))

    # The bar lines and numbers are drawn for the part in view only: some
    # at every zoom, on multiples of 32 steps, bar 1 first, never one per
    # bar of a long song.
    for zoom in ("zoom-in", "zoom-fit"):
        grid = browser.run("""
            document.getElementById(arguments[0]).click();
            const lines = document.querySelectorAll("#barlines line");
            const numbers = document.querySelectorAll("#ruler span");
            return {lines: lines.length, numbers: numbers.length,
                    xs: Array.from(lines, (l) => Number(l.getAttribute("x1"))),
                    first: numbers.length ? numbers[0].textContent : ""};""",
            zoom)
        failures.check(0 < grid["lines"] <= 2000,
                       "%s, %s: %d bar lines" % (name, zoom, grid["lines"]))
        failures.check(all(x % 32 == 0 for x in grid["xs"]),
                       "%s, %s: bar lines off the grid" % (name, zoom))
        failures.check(grid["numbers"] > 0 and grid["first"] == "1",
                       "%s, %s: bar numbers begin with %r" %
                       (name, zoom, grid["first"]))

    # A mark for every lost note, by its reason.
    for reason in REASONS:
        failures.equal(counts["lost"].get(reason, 0), data["lost"][reason],
                       "%s: marks of %s" % (name, reason))
    failures.equal(
        data["songNotes"],
        data["playedNotes"] + sum(data["lost"][reason]
                                  for reason in REASONS
                                  if reason != "cut-short"),
        name + ": notes played and lost")
    left_out = {
        "left-out-program": [(tick, note) for tick, _, note, program
                             in note_ons if program >= 15],
        "left-out-note": [(tick, note) for tick, _, note, program
                          in note_ons if program < 15 and note >= 128]}
    for reason, notes in left_out.items():
        failures.equal(data["lost"][reason], len(notes),
                       "%s: %s, counted from the song" % (name, reason))
        marks = browser.run("""
            const roll = document.getElementById("roll");
            return Array.from(roll.querySelectorAll(
                ".lost[data-reason='" + arguments[0] + "']"),
                (mark) => [Number(mark.getAttribute("x")),
                           Number(mark.getAttribute("y"))]);""", reason)
        top, first = browser.run(
            "const d = document.getElementById('roll').dataset;"
            "return [Number(d.topNote), Number(d.firstRow)];")
        for tick, note in notes:
            row = 0 if note >= 128 else first + top - note
            failures.check(
                any(abs(x - tick / TICKS_PER_STEP) < 0.001 and y == row
                    for x, y in marks),
                "%s: no %s mark for note %d at tick %d" % (name, reason, note,
                                                            tick))
    loss_table = browser.run("""
        const rows = {};
        for (const row of document.querySelectorAll("[data-reason-count]")) {
          rows[row.dataset.reasonCount] =
              Number(row.lastElementChild.textContent.replace(/,/g, ""));
        }
        return rows;""")
    failures.equal(loss_table, data["lost"], name + ": the losses table")

    # The sound: as long as the WAV, and the cursor follows it.
    duration = browser.run_async("""
        const done = arguments[arguments.length - 1];
        const audio = document.getElementById("sound");
        if (audio.readyState >= 1) done(audio.duration);
        audio.addEventListener("loadedmetadata", () => done(audio.duration));
        audio.addEventListener("error", () => done(-1));""")
    seconds = wav_seconds(wav)
    failures.check(abs(duration - seconds) < 0.03,
                   "%s: the sound lasts %.3f s, the WAV %.3f s" %
                   (name, duration, seconds))
    before = browser.run("return document.getElementById('cursor').offsetLeft")
    started = browser.run_async("""
        const done = arguments[arguments.length - 1];
        document.getElementById("sound").play().then(
            () => done("playing"), (error) => done(String(error)));""")
    failures.equal(started, "playing", name + ": play()")
    # A busy machine may start the sound late: wait up to 5 s for it.
    for _ in range(50):
        time.sleep(0.1)
        now, after = browser.run("""
            return [document.getElementById("sound").currentTime,
                    document.getElementById("cursor").offsetLeft];""")
        if now > 0.2 and after > before:
            break
    browser.run("document.getElementById('sound').pause()")
    failures.check(now > 0.2, "%s: played only %.3f s" % (name, now))
    failures.check(after > before,
                   "%s: the cursor stayed at %d (was %d)" % (name, after,
                                                             before))
    failures.equal(browser.console_errors(), [],
                   name + ": console errors after playing")
    return data


def check_loop_cursor(browser, page, failures):
    """In the sound's second pass, 10 steps after the seam, the cursor
    stands at the roll's step 10: the demo has no loop point, so the whole
    song plays again."""
    browser.open(page)
    data = browser.run("return JSON.parse(document.getElementById("
                       "'report-data').textContent)")
    failures.equal(data["loops"], 1, "loops: the data's loops")
    at = (data["steps"] + 10) / data["stepsPerSecond"]
    left = browser.run_async("""
        const done = arguments[arguments.length - 1];
        const audio = document.getElementById("sound");
        const seek = () => {
          audio.addEventListener("seeked", () => done(
              document.getElementById("cursor").offsetLeft), {once: true});
          audio.currentTime = arguments[0];
        };
        if (audio.readyState >= 1) seek();
        else audio.addEventListener("loadedmetadata", seek, {once: true});""",
                             at)
    wanted = 10 * data["pixelsPerStep"]
    failures.check(abs(left - wanted) <= 1,
                   "loops: the cursor at %r px in the second pass, wanted "
                   "%.1f" % (left, wanted))


def run(command, failures, folder):
    result = subprocess.run(command, capture_output=True, text=True,
                            cwd=folder)
    failures.equal(result.returncode, 0,
                   " ".join(command) + ": status (" + result.stderr.strip() +
                   ")")


def main(arguments):
    if len(arguments) != 5:
        print(__doc__, file=sys.stderr)
        return 64
    preview, converter, songgen, demo, screenshot = [
        os.path.abspath(argument) for argument in arguments]
    if chromium.find_chromium() is None:
        # Under CI every test runs: a missing browser fails the run.
        if os.environ.get("CI") == "true":
            print("FAILED: chromium is not installed (%s)" %
                  chromium.INSTALL_HINT)
            return 1
        print("SKIPPED: chromium is not installed (%s)" %
              chromium.INSTALL_HINT)
        return SKIPPED
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("FAILED: python3-selenium is not installed (%s)" %
              chromium.INSTALL_HINT)
        return 1

    failures = Failures()
    work = tempfile.mkdtemp(prefix="report-browser-test-")
    try:
        # Run in the folder, so that the pages name the songs alone.
        shutil.copyfile(demo, os.path.join(work, "demo.cmf"))
        run([songgen, "losses", "losses.cmf"], failures, work)
        for stem in ["demo", "losses"]:
            run([preview, stem + ".cmf", stem + ".wav",
                 "--report=" + stem + ".html"], failures, work)
            run([converter, stem + ".cmf", stem + ".inc"], failures, work)
        run([preview, "demo.cmf", "--loops=1", "--report=loops.html"],
            failures, work)
        songs = [os.path.join(work, "demo.cmf"),
                 os.path.join(work, "losses.cmf")]
        if failures.lines:
            print("\n".join(failures.lines))
            return 1

        browser = chromium.Browser(width=1400, height=1400)
        try:
            for song in songs:
                stem = song[:-len(".cmf")]
                data = check_page(browser, song, stem + ".html", stem + ".wav",
                                  stem + ".inc", failures)
                if song == songs[0]:
                    failures.equal(data["lost"], dict.fromkeys(REASONS, 0),
                                   "demo: lost notes")
                    browser.open(stem + ".html")
                    browser.driver.save_screenshot(screenshot)
                else:
                    for reason in REASONS:
                        if reason in FIT_REASONS:
                            continue
                        failures.check(data["lost"][reason] > 0,
                                       "losses: no note " + reason)
            check_loop_cursor(browser, os.path.join(work, "loops.html"),
                              failures)
        finally:
            browser.quit()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures.lines:
        print("\n".join(failures.lines))
        print("FAILED: %d checks" % len(failures.lines))
        return 1
    print("passed: the demo's report and the losses' report; screenshot " +
          screenshot)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
