#ifndef CMF2INC_REPORT_REPORT_ASSETS_H_
#define CMF2INC_REPORT_REPORT_ASSETS_H_

// The report page's style sheet and script, inlined into every page so that
// it needs nothing from anywhere else.

#include <string_view>

namespace cmf2inc {

inline constexpr std::string_view kReportStyle = R"css(
:root{font-family:system-ui,-apple-system,"Segoe UI",sans-serif;font-size:15px;line-height:1.4;color:#1d1d1f;background:#fafafa}
body{margin:0 auto;padding:.5rem 1.5rem 3rem;max-width:1500px}
h1{font-size:1.45rem;margin:.6rem 0 .2rem;overflow-wrap:anywhere}
h2{font-size:1.1rem;margin:1.5rem 0 .5rem;padding-bottom:.15rem;border-bottom:1px solid #d8d8d8}
p.lead{margin:.2rem 0 .8rem;color:#555}
p.summary{margin:.4rem 0 .8rem;padding:.45rem .8rem;font-size:1.05rem;background:#fff;border:1px solid #d8d8d8;border-left:4px solid #5b8def}
table{border-collapse:collapse;font-variant-numeric:tabular-nums;margin:.3rem 0}
th,td{padding:.12rem .6rem;border-bottom:1px solid #e6e6e6;text-align:left;vertical-align:top}
th{font-weight:600;background:#f0f0f2}
.n{text-align:right}
.facts{display:grid;grid-template-columns:max-content 1fr;gap:.1rem 1.2rem;margin:.3rem 0}
.facts dt{color:#555}.facts dd{margin:0}
.columns{display:flex;flex-wrap:wrap;gap:0 2.5rem}
.controls{display:flex;flex-wrap:wrap;align-items:center;gap:.4rem 1rem;margin:.4rem 0}
.controls audio{width:min(520px,100%)}
.controls button{font:inherit;padding:.1rem .6rem}
#roll-status{font-size:.85rem;color:#444;min-height:1.3em;font-variant-numeric:tabular-nums}
.roll-frame{display:inline-flex;max-width:100%;box-sizing:border-box;border:1px solid #c8c8c8;background:#fff}
.keys{flex:none;margin-top:17px;border-right:1px solid #c8c8c8;font-size:9px;fill:#555}
.roll-scroll{flex:0 1 auto;min-width:0;overflow-x:auto;overflow-y:hidden}
.roll-inner{position:relative}
.ruler{position:relative;height:16px;border-bottom:1px solid #ddd;font-size:10px;color:#555;white-space:nowrap}
.ruler span{position:absolute;top:1px;padding-left:2px}
#roll{display:block;cursor:crosshair}
.key-black{fill:#f1f1f4}.key-none{fill:#fbeaea}.key-drum{fill:#eef5ee}
.barline{stroke:#c4c4c4;stroke-width:1px;vector-effect:non-scaling-stroke}
.note{fill:none;stroke-width:1.25px;vector-effect:non-scaling-stroke}
.c0{stroke:#1f3b8c}.c1{stroke:#b23a00}.c2{stroke:#1b6e36}.c3{stroke:#8a1c6a}
.c4{stroke:#6b5200}.c5{stroke:#00707a}.c6{stroke:#5a2ea6}.c7{stroke:#8c2f2f}
.c8{stroke:#3a6600}.c9{stroke:#a3006d}.c10{stroke:#00528a}.c11{stroke:#7a4a00}
.c12{stroke:#2f5f5f}.c13{stroke:#6a3d00}.c14{stroke:#4a4a8c}.c15{stroke:#444}
.bar{stroke:none}
.hit{stroke:none;fill:#d0453a}
.b0{fill:#5b8def}.b1{fill:#3fbf7f}.b2{fill:#f2a541}.b3{fill:#c77dde}
.lost{vector-effect:non-scaling-stroke;stroke-width:1.25px}
[data-reason=left-out-program]{fill:rgba(214,39,40,.38);stroke:#d62728;stroke-dasharray:4 2}
[data-reason=left-out-note]{fill:rgba(255,127,14,.42);stroke:#e36c00;stroke-dasharray:4 2}
[data-reason=in-no-block]{fill:rgba(110,110,110,.4);stroke:#444;stroke-dasharray:2 2}
[data-reason=replaced-in-its-step]{fill:rgba(23,190,207,.45);stroke:#0f8c99;stroke-dasharray:1 2}
[data-reason=left-out-no-record]{fill:rgba(140,86,75,.4);stroke:#8c564b;stroke-dasharray:4 2}
[data-reason=left-out-drum]{fill:rgba(188,189,34,.42);stroke:#8f9000;stroke-dasharray:4 2}
[data-reason=left-out-cut]{fill:rgba(60,60,60,.25);stroke:#222;stroke-dasharray:1 3}
[data-reason=cut-short]{stroke:#d62728;stroke-width:3px}
.cursor{position:absolute;top:0;bottom:0;left:0;width:2px;margin-left:-1px;background:#e0115f;pointer-events:none}
.cursor-swatch{stroke:#e0115f;stroke-width:2px}
.legend{list-style:none;padding:0;margin:.6rem 0;columns:2 460px;font-size:.9rem}
.legend li{margin:.1rem 0;break-inside:avoid}
.swatch{vertical-align:middle;background:#fff;border:1px solid #e0e0e0}
.swatch .note,.swatch .lost,.swatch .barline{vector-effect:none}
.bytes{font-family:ui-monospace,monospace;font-size:.85rem;color:#555}
ul.warnings li{margin:.15rem 0}
.no{color:#b00020;font-weight:600}.yes{color:#1b6e36;font-weight:600}
)css";

inline constexpr std::string_view kReportScript = R"js(
"use strict";
(function () {
  const data = JSON.parse(document.getElementById("report-data").textContent);
  const scroll = document.getElementById("roll-scroll");
  const inner = document.getElementById("roll-inner");
  const roll = document.getElementById("roll");
  const ruler = document.getElementById("ruler");
  const cursor = document.getElementById("cursor");
  const audio = document.getElementById("sound");
  const status = document.getElementById("roll-status");
  const zoomLevel = document.getElementById("zoom-level");
  const barlines = document.getElementById("barlines");
  const rowCount = roll.viewBox.baseVal.height;
  const rowPixels = Number(roll.dataset.rowPixels);
  const topNote = Number(roll.dataset.topNote);
  const firstRow = Number(roll.dataset.firstRow);
  const drumRow = Number(roll.dataset.drumRow);
  const drums = ["bass drum", "snare", "tom", "cymbal", "hi-hat"];
  const names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
  const reasons = {
    "left-out-program": "left out: its channel's program is 15 or more",
    "left-out-note": "left out: its note is 128 or more",
    "in-no-block": "in no block: its voice ends on program 4 or more",
    "replaced-in-its-step": "replaced in its step by a later note of its voice",
    "left-out-no-record": "left out by --fit: no record for its program",
    "left-out-drum": "left out by --fit: a drum of rhythm mode",
    "left-out-cut": "left out by --fit: after the song's cut",
    "cut-short": "cut short here by a take-over of its voice",
  };
  let pixelsPerStep = data.pixelsPerStep;
  let seconds = 0;  // where the cursor stands

  function noteName(row) {
    if (drumRow >= 0 && row >= drumRow) return "the " + drums[row - drumRow];
    if (row < firstRow) return "notes of 128 and more";
    const note = topNote - (row - firstRow);
    return names[note % 12] + (Math.floor(note / 12) - 1) + " (" + note + ")";
  }

  // The roll's step that the sound plays at `at` seconds: with --loops
  // the sound plays the loop again after the song, the cursor with it.
  function rollStep(at) {
    const step = at * data.stepsPerSecond;
    const loop = data.steps - data.loopStart;
    const looped = data.steps + data.loops * loop;
    if (data.loops === 0 || loop <= 0 || step < data.steps) return step;
    if (step >= looped) return data.steps + step - looped;
    return data.loopStart + (step - data.steps) % loop;
  }

  function placeCursor() {
    const x = rollStep(seconds) * pixelsPerStep;
    cursor.style.left = x + "px";
    return x;
  }

  // Keeps the cursor in view while the sound plays.
  function follow(x) {
    const left = scroll.scrollLeft;
    if (x < left || x > left + scroll.clientWidth - 24) {
      scroll.scrollLeft = x - scroll.clientWidth / 4;
    }
  }

  // The bar lines and numbers from a screen before the view to a screen
  // after it; every 4th or 16th (and so on) where they would crowd.
  let drawn = "";
  function drawGrid() {
    const bar = 32 * pixelsPerStep;
    let lineEvery = 1;
    while (bar * lineEvery < 6) lineEvery *= 4;
    let numberEvery = 1;
    while (bar * numberEvery < 28) numberEvery *= 4;
    const view = scroll.clientWidth;
    const bars = Math.floor(data.span / 32);
    const first = Math.max(0, Math.floor((scroll.scrollLeft - view) / bar));
    const last = Math.min(bars, Math.ceil((scroll.scrollLeft + 2 * view) / bar));
    const key = [pixelsPerStep, first, last].join(" ");
    if (key === drawn) return;
    drawn = key;
    const lines = [];
    for (let b = first - first % lineEvery; b <= last; b += lineEvery) {
      const line = document.createElementNS("http://www.w3.org/2000/svg", "line");
      line.setAttribute("class", "barline");
      line.setAttribute("x1", b * 32);
      line.setAttribute("x2", b * 32);
      line.setAttribute("y1", 0);
      line.setAttribute("y2", rowCount);
      lines.push(line);
    }
    barlines.replaceChildren(...lines);
    const numbers = [];
    for (let b = first - first % numberEvery; b <= last; b += numberEvery) {
      if (b * 32 >= data.span) break;
      const number = document.createElement("span");
      number.style.left = (b * bar) + "px";
      number.textContent = b + 1;
      numbers.push(number);
    }
    ruler.replaceChildren(...numbers);
  }

  function zoom(wanted, anchor) {
    const fit = scroll.clientWidth / data.span;
    const next = Math.max(Math.min(fit, 0.5), Math.min(64, wanted));
    const anchorStep = (scroll.scrollLeft + anchor) / pixelsPerStep;
    pixelsPerStep = next;
    const width = Math.ceil(data.span * next);
    inner.style.width = width + "px";
    roll.setAttribute("width", width);
    scroll.scrollLeft = anchorStep * next - anchor;
    drawGrid();
    zoomLevel.textContent = (next >= 1 ? next.toFixed(1) : next.toFixed(3)) +
                            " px per step";
    placeCursor();
  }

  function stepAt(event) {
    return (event.clientX - roll.getBoundingClientRect().left) / pixelsPerStep;
  }

  function describe(event) {
    const box = roll.getBoundingClientRect();
    const step = (event.clientX - box.left) / pixelsPerStep;
    const row = Math.floor((event.clientY - box.top) / rowPixels);
    let text = "step " + step.toFixed(1) + " (bar " + (Math.floor(step / 32) + 1) +
               ", " + (step / data.stepsPerSecond).toFixed(2) + " s), " +
               noteName(row);
    const target = event.target;
    const classes = target.classList;
    const from = Number(target.getAttribute("x"));
    const to = from + Number(target.getAttribute("width"));
    if (classes.contains("hit")) {
      text += ": hit in block 0 at step " + from;
    } else if (classes.contains("bar")) {
      const block = target.className.baseVal.match(/b(\d)/)[1];
      const voice = target.className.baseVal.match(/v(\d)/)[1];
      text += ": played by voice " + voice + " in block " + block +
              ", steps " + from + " to " + to.toFixed(1);
    } else if (classes.contains("lost")) {
      text += ": " + reasons[target.dataset.reason];
    } else if (classes.contains("note")) {
      // Numbered 1 to 16, as the messages and MIDI tools number them.
      const channel = Number(target.className.baseVal.match(/c(\d+)/)[1]);
      text += ": the song's note on channel " + (channel + 1) +
              (channel === data.drumChannel ? " (drums)" : "") + ", steps " +
              from.toFixed(2) + " to " + to.toFixed(2);
      const sounds = target.dataset.sounds;
      if (sounds) {
        const [plain, kept] = sounds.split(" ").map(Number);
        text += "; the listing sounds it " + plain.toFixed(1) +
                " steps (" + kept.toFixed(1) + " with --releases), the song " +
                (to - from).toFixed(1);
      }
    }
    return text;
  }

  roll.addEventListener("mousemove", (event) => {
    status.textContent = describe(event);
  });
  roll.addEventListener("click", (event) => {
    const at = Math.max(0, stepAt(event) / data.stepsPerSecond);
    if (audio) {
      audio.currentTime = at;
    } else {
      seconds = at;
      placeCursor();
    }
  });
  scroll.addEventListener("scroll", drawGrid, {passive: true});
  scroll.addEventListener("wheel", (event) => {
    if (!event.ctrlKey) return;
    event.preventDefault();
    const anchor = event.clientX - scroll.getBoundingClientRect().left;
    zoom(pixelsPerStep * (event.deltaY < 0 ? 1.25 : 0.8), anchor);
  }, {passive: false});
  document.getElementById("zoom-in").addEventListener("click", () => {
    zoom(pixelsPerStep * 2, scroll.clientWidth / 2);
  });
  document.getElementById("zoom-out").addEventListener("click", () => {
    zoom(pixelsPerStep / 2, scroll.clientWidth / 2);
  });
  document.getElementById("zoom-fit").addEventListener("click", () => {
    zoom(scroll.clientWidth / data.span, 0);
  });

  if (audio) {
    const frame = () => {
      seconds = audio.currentTime;
      follow(placeCursor());
      if (!audio.paused) requestAnimationFrame(frame);
    };
    audio.addEventListener("play", () => requestAnimationFrame(frame));
    for (const kind of ["pause", "seeked", "timeupdate", "ended"]) {
      audio.addEventListener(kind, () => {
        seconds = audio.currentTime;
        placeCursor();
      });
    }
  }
  zoom(pixelsPerStep, 0);
})();
)js";

}  // namespace cmf2inc

#endif  // CMF2INC_REPORT_REPORT_ASSETS_H_
