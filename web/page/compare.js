// The comparison of the image shown, OLD (the open image, or the new image that its changes
// make), with another, NEW: the library compares them part by part (src/comparison.h, through
// the glue); this reads NEW and both tails, a block at a time and in the background, and shows
// the differences, the maps of both images and the bytes of each difference, stepping from one
// difference to the next.

import { api, bufferSize, fileName, layout, mainNumber, mod, offsetText, putName, shown, slot } from './glue.js';
import { byteCount, elements, state } from './state.js';
import { button } from './controls.js';
import { columns, lineBytes } from './bytes.js';
import { placeSpans, svg } from './map.js';

const {
  compareArea, compareInput, compareStatus, compareProgressLine, compareProgress, compareCancel, compareView, compareHeader,
  previousDifference, nextDifference, stopComparing, differencesBody, compareMap, compareBytes, compareBytesTitle, compareLines,
} = elements;

// The comparison under way or shown, or null:
//   file       NEW
//   tailsDone  whether the tails are compared to their ends
//   parts      the document's parts, each with its cells as the text shows them and all its runs
//   stops      each run of each part in order, as [part, run], or [part, -1] for a moved part
//   at         the stop shown, or -1
let comparing = null;
// How many lines of each side the view shows from a difference's line on.
const linesShown = 8;

const say = (text) => {
  compareStatus.textContent = text;
};

// OLD is the image shown: as opened, or the new image that the changes make, which keeps the
// image file's tail past the buffer.
const oldIsNew = () => state.shown !== state.opened;
const oldLength = () => (oldIsNew() ? state.newLength + (state.newTail ? state.size - bufferSize : 0) : state.size);
const tailOf = (file, length) => (length > bufferSize ? file.slice(bufferSize, length) : null);

async function readBlock(tail, at, length) {
  if (!tail || at >= tail.size) {
    return new Uint8Array(0);
  }
  return new Uint8Array(await tail.slice(at, at + length).arrayBuffer());
}

// Reads NEW's first bytes, and compares the buffers, then the tails.
export async function compareWith(file) {
  if (!state.session) {
    return;
  }
  const run = { file, tailsDone: false, parts: [], stops: [], at: -1 };
  comparing = run;
  let head;
  try {
    head = new Uint8Array(await file.slice(0, bufferSize).arrayBuffer());
  } catch {
    if (comparing === run) {
      say(`can't read ${shown(file.name)}`);
      comparing = null;
    }
    return;
  }
  if (comparing !== run) {
    return;
  }
  mod.HEAPU8.set(head, api.compareBeginLoad());
  putName(slot.compared, file.name);
  api.compare(head.length);
  show(run, api.compareDocument(0, oldLength(), file.size));
  compareView.hidden = false;
  const oldTail = tailOf(state.image, state.size);
  const newTail = tailOf(file, file.size);
  const total = Math.max(oldTail?.size ?? 0, newTail?.size ?? 0);
  // Only a file that fills the buffer has a tail; one that fills it exactly has a tail of no bytes.
  if (total > 0) {
    say(`The buffers are compared; comparing the tails, ${byteCount(total)}.`);
    compareProgress.value = 0;
    compareProgressLine.hidden = false;
    const block = api.tailBlock();
    for (let at = 0; at < total; at += block) {
      let blocks;
      try {
        blocks = await Promise.all([readBlock(oldTail, at, block), readBlock(newTail, at, block)]);
      } catch {
        if (comparing === run) {
          compareProgressLine.hidden = true;
          say(`The tails are not compared: can't read ${at < (oldTail?.size ?? 0) ? api.shownName(slot.image) : shown(file.name)}.`);
        }
        return;
      }
      if (comparing !== run || run.cancelled) {
        return;
      }
      const place = api.tailBlocks();
      mod.HEAPU8.set(blocks[0], place);
      mod.HEAPU8.set(blocks[1], place + block);
      api.compareTail(blocks[0].length, blocks[1].length);
      compareProgress.value = Math.min(1, (at + block) / total);
    }
    compareProgressLine.hidden = true;
  }
  run.tailsDone = true;
  show(run, api.compareDocument(1, 0, 0));
}

// Reads part i's runs, all of them, from the glue: [offset, length] pairs.
function readRuns(i) {
  const place = api.compareRuns(i);
  const values = new DataView(mod.HEAPU8.buffer, place, api.resultSize());
  const runs = [];
  for (let at = 0; at < values.byteLength; at += 16) {
    runs.push([values.getFloat64(at, true), values.getFloat64(at + 8, true)]);
  }
  return runs;
}

// Shows the comparison that the document gives: its header, its differences, the maps, and the
// difference that was shown before, if it is still there.
function show(run, documentText) {
  const compared = JSON.parse(documentText);
  const cells = api.compareCells().split('\n').slice(0, -1).map((line) => line.split('\t'));
  run.parts = compared.parts.map((part, i) => ({ ...part, cells: cells[i], runs: readRuns(i) }));
  run.stops = run.parts.flatMap((part, i) => (part.runs.length === 0 ? [[i, -1]] : part.runs.map((_, r) => [i, r])));
  const text = api.compareText().split('\n');
  const closing = text[text.length - 2];
  compareHeader.textContent = `${text[0]}\n${text[1]}\n${closing}`;
  differencesBody.replaceChildren(
    ...run.parts.map((part, i) => {
      const row = document.createElement('tr');
      for (const cell of part.cells) {
        const td = document.createElement('td');
        td.textContent = cell;
        row.append(td);
      }
      const view = button('View', () => showStop(run, run.stops.findIndex(([p]) => p === i), ''));
      view.setAttribute('aria-label', `View the differences of ${partName(part)}`);
      const td = document.createElement('td');
      td.append(view);
      row.append(td);
      return row;
    }),
  );
  drawMaps(run);
  previousDifference.disabled = nextDifference.disabled = run.stops.length === 0;
  if (!run.tailsDone) {
    return;
  }
  say(run.parts.length > 0 ? `${closing}.` : `${closing}: nothing to step through.`);
  if (run.at >= 0 && run.at < run.stops.length) {
    showStop(run, run.at, '', { focus: false });
  } else {
    compareBytes.hidden = true;
  }
}

// The part as the page names it: its file's name, as the library names files, or what it is.
function partName(part) {
  switch (part.part) {
    case 'main':
      return fileName(mainNumber);
    case 'table':
      return 'the region table';
    case 'loose':
      return 'the loose bytes';
    case 'tail':
      return 'the tail';
    default:
      return fileName(parseInt(part.part, 16));
  }
}

// The maps: OLD's parts above, NEW's below, on one scale, each mark wide enough to point at as
// on the image's own map, those that differ hatched and outlined, not only coloured.
function drawMaps(run) {
  for (const old of compareMap.querySelectorAll('rect.part')) {
    old.remove();
  }
  const changes = new Map(run.parts.map((part) => [part.part, part.change]));
  const marksOf = (rows) =>
    [{ name: 'table', kind: 'table', start: layout.table[0], end: layout.table[1] }, ...rows.filter((r) => r.kind === 'main' || r.kind === 'valid')]
      .map((mark) => ({ ...mark, start: Math.max(0, mark.start), end: Math.min(bufferSize, mark.end) }))
      .filter((mark) => mark.end > mark.start);
  const oldMarks = marksOf(state.shown.rows);
  const newMarks = marksOf(JSON.parse(api.comparedListing()).rows.map((row) => ({ name: row.region, kind: row.kind, start: row.start, end: row.end })));
  const { place, total } = placeSpans([...oldMarks, ...newMarks].map((mark) => [mark.start, mark.end]),
    compareMap.parentElement.clientWidth || 1000);
  compareMap.setAttribute('viewBox', `0 0 ${total} 58`);
  compareMap.style.width = `${total}px`;
  const draw = (marks, y, side) => {
    for (const mark of marks) {
      const change = changes.get(mark.name);
      const label = `${side}: ${mark.name === 'main' ? 'main.x' : mark.name === 'table' ? 'the region table' : `region ${mark.name}`}${change ? `, ${change}` : ''}`;
      const rect = svg('rect', {
        x: place(mark.start), y, width: place(mark.end) - place(mark.start), height: 24,
        class: change ? 'part differs' : 'part', role: 'img', 'aria-label': label,
      });
      const title = svg('title', {});
      title.textContent = label;
      rect.append(title);
      // A part that differs shows its differences on a click, or on Enter once it has the focus.
      const i = run.parts.findIndex((part) => part.part === mark.name);
      if (i >= 0) {
        rect.setAttribute('tabindex', '0');
        const view = () => showStop(run, run.stops.findIndex(([p]) => p === i), '');
        rect.addEventListener('click', view);
        rect.addEventListener('keydown', (event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            view();
          }
        });
      }
      compareMap.append(rect);
    }
  };
  draw(oldMarks, 2, 'OLD');
  draw(newMarks, 32, 'NEW');
}

// One side's dump line, marked where its bytes differ: each such byte's hex digits and its
// character in a mark, the hex digits followed by words for a screen reader.
function sideLine(sign, text, mask) {
  const line = document.createElement('span');
  line.className = sign === '-' ? 'old' : 'new';
  line.append(sign);
  // An offset past 32 bits takes more than eight digits and moves the rest along.
  const shift = text.indexOf(' ') - 8;
  const count = text.length - text.lastIndexOf('|', text.length - 2) - 2;
  const ranges = [];
  for (let j = 0; j < Math.min(lineBytes, count); j++) {
    if (mask[j] === '1') {
      ranges.push([columns[j][0][0] + shift, columns[j][0][1] + shift, true], [columns[j][1][0] + shift, columns[j][1][1] + shift, false]);
    }
  }
  ranges.sort((a, b) => a[0] - b[0]);
  let at = 0;
  for (const [begin, end, hex] of ranges) {
    line.append(text.slice(at, begin));
    const mark = document.createElement('mark');
    mark.textContent = text.slice(begin, end);
    line.append(mark);
    if (hex) {
      const words = document.createElement('span');
      words.className = 'visually-hidden';
      words.textContent = ' differs';
      line.append(words);
    }
    at = end;
  }
  line.append(`${text.slice(at)}\n`);
  return line;
}

// Where part's lines begin and end, counted as its runs are: from its own start for main, the
// table and a region, from the image's for loose and the tail.
function partLines(part) {
  switch (part.part) {
    case 'loose':
      return [0, bufferSize];
    case 'tail':
      return [bufferSize, bufferSize + Math.max(part.old_bytes ?? 0, part.new_bytes ?? 0)];
    default:
      return [0, Math.max(part.old_bytes ?? 0, part.new_bytes ?? 0)];
  }
}

// Shows part i's lines from line on, OLD's line above NEW's.
function showLines(run, i, line) {
  const [first, end] = partLines(run.parts[i]);
  const last = Math.max(first, Math.floor((end - 1) / lineBytes) * lineBytes - (linesShown - 1) * lineBytes);
  const from = Math.min(Math.max(first, line), Math.max(first, last));
  run.view = { part: i, line: from };
  const lines = api.compareLines(i, from, linesShown).split('\n').slice(0, -1);
  compareLines.replaceChildren(
    ...lines.flatMap((entry) => {
      const [mask, oldText, newText] = entry.split('\t');
      return [oldText && sideLine('-', oldText, mask), newText && sideLine('+', newText, mask)].filter(Boolean);
    }),
  );
  if (compareLines.childElementCount === 0) {
    compareLines.textContent = 'These bytes were not kept: of the tail, the page keeps those of its first 10 runs.';
  }
  compareBytes.hidden = false;
}

// Shows stop index: the lines of its part from its run's line on.
function showStop(run, index, note, { focus = true } = {}) {
  if (index < 0) {
    return;
  }
  run.at = index;
  const [i, r] = run.stops[index];
  const part = run.parts[i];
  showLines(run, i, r >= 0 ? Math.floor(part.runs[r][0] / lineBytes) * lineBytes : partLines(part)[0]);
  const what = r >= 0 ? `run ${r + 1} of ${part.run_count}, ${byteCount(part.runs[r][1])} at ${offsetText(part.runs[r][0])}` : part.cells[1];
  compareBytesTitle.textContent = `Differences in ${partName(part)}`;
  say(`${partName(part)}: ${what}${note}.`);
  if (focus) {
    compareBytes.scrollIntoView({ block: 'start' });
  }
}

function step(by) {
  const run = comparing;
  if (!run || run.stops.length === 0) {
    return;
  }
  let index = run.at < 0 ? (by > 0 ? 0 : run.stops.length - 1) : run.at + by;
  let note = '';
  if (index >= run.stops.length) {
    index = 0;
    note = ', from the first difference again';
  } else if (index < 0) {
    index = run.stops.length - 1;
    note = ', from the last difference again';
  }
  showStop(run, index, note);
}

// The lines, once they have the focus: Page Down and Page Up move them by the lines shown, Home
// and End to the part's first and last.
compareLines.addEventListener('keydown', (event) => {
  const run = comparing;
  if (!run?.view || event.altKey || event.ctrlKey || event.metaKey) {
    return;
  }
  const { part, line } = run.view;
  const [first, end] = partLines(run.parts[part]);
  const moves = { PageDown: line + linesShown * lineBytes, PageUp: line - linesShown * lineBytes, Home: first, End: end };
  if (!(event.key in moves)) {
    return;
  }
  event.preventDefault();
  showLines(run, part, moves[event.key]);
  // A part's own offsets count from its start; loose and the tail count the image's.
  const own = !['loose', 'tail'].includes(run.parts[part].part);
  say(`${partName(run.parts[part])}: from ${own ? 'its byte ' : ''}${offsetText(run.view.line)}.`);
});

// Back to the one image.
export function stopComparison() {
  comparing = null;
  compareView.hidden = true;
  compareBytes.hidden = true;
  compareProgressLine.hidden = true;
  differencesBody.replaceChildren();
  say('');
}

previousDifference.addEventListener('click', () => step(-1));
nextDifference.addEventListener('click', () => step(1));
stopComparing.addEventListener('click', () => {
  stopComparison();
  say('The comparison is closed.');
  compareInput.focus();
});
compareCancel.addEventListener('click', () => {
  if (comparing && !comparing.tailsDone) {
    comparing.cancelled = true;
    compareProgressLine.hidden = true;
    say('The tails are not compared: cancelled. The differences shown are those of the buffers.');
    compareInput.focus();
  }
});
compareInput.addEventListener('change', () => {
  const [file] = compareInput.files;
  compareInput.value = '';
  if (file) {
    compareWith(file);
  }
});
// n and p step through the differences while the focus is in the section, outside a text box.
compareArea.addEventListener('keydown', (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey || event.target.closest('input[type="text"], textarea')) {
    return;
  }
  if (event.key === 'n' || event.key === 'p') {
    event.preventDefault();
    step(event.key === 'n' ? 1 : -1);
  }
});
// A change to the image shown, as a replacement makes, is compared again with the same NEW.
document.addEventListener('tovrak-shown', () => {
  if (comparing?.tailsDone) {
    const { file, at } = comparing;
    compareWith(file).then(() => {
      if (comparing?.file === file && at >= 0) {
        showStop(comparing, Math.min(at, comparing.stops.length - 1), '', { focus: false });
      }
    });
  }
});
