// The comparison of the image shown, OLD (the open image, or the new image that its changes
// make), with another, NEW: the library compares them part by part (src/lib/comparison.h,
// through the glue), and its documents say what differs; this reads NEW and both tails, a block
// at a time and in the background, and shows the differences, the maps of both images and the
// bytes of each difference, stepping from one difference to the next.

import { ask, bufferSize, bytesOf, call, facts, give, mod, offsetText, shown } from './glue.js';
import { byteCount, elements, state } from './state.js';
import { button } from './controls.js';
import { offer } from './table.js';
import { placeSpans, svg } from './map.js';

const {
  compareArea, compareInput, compareStatus, compareProgressLine, compareProgress, compareCancel, compareView, compareHeader,
  previousDifference, nextDifference, stopComparing, differencesBody, compareMap, compareBytes, compareBytesTitle, compareLines,
  downloadPatch, downloadPatchWhy, downloadParts, downloadPartsWhy, downloadPatched,
} = elements;

// The comparison under way or shown, or null:
//   file       NEW
//   tailsDone  whether the tails are compared to their ends
//   parts      the document's parts: each with its name, change, cells, runs and lines
//   stops      each run of each part in order, as [part, run], or [part, -1] for a moved part
//   at         the stop shown, or -1
//   view       the part and the line that the lines show
let comparing = null;
// How many lines of each side the view shows from a difference's line on.
const linesShown = 8;
const differencesColumns = [...differencesBody.parentElement.tHead.rows[0].cells].map((cell) => cell.textContent);

const say = (text) => {
  compareStatus.textContent = text;
};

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
  give('tovrak_compare_place', [], head);
  const compared = ask('tovrak_compare', [head.length, file.size], file.name);
  show(run, compared);
  compareView.hidden = false;
  // OLD's tail is the image file's: the new image that its changes make keeps it.
  const oldTail = tailOf(state.image, state.size);
  const newTail = tailOf(file, file.size);
  const total = Math.max(oldTail?.size ?? 0, newTail?.size ?? 0);
  // Only a file that fills the buffer has a tail; one that fills it exactly has a tail of no bytes.
  if (total > 0) {
    say(`The buffers are compared; comparing the tails, ${byteCount(total)}.`);
    compareProgress.value = 0;
    compareProgressLine.hidden = false;
    const block = facts.tail_block;
    for (let at = 0; at < total; at += block) {
      // Each side on its own: a failure names its file.
      const read = await Promise.allSettled([readBlock(oldTail, at, block), readBlock(newTail, at, block)]);
      if (comparing !== run || run.cancelled) {
        return;
      }
      const failed = read.findIndex((side) => side.status === 'rejected');
      if (failed >= 0) {
        compareProgressLine.hidden = true;
        say(`The tails are not compared: can't read ${shown(failed === 0 ? state.name : file.name)}.`);
        show(run, ask('tovrak_compare_cancel'));
        return;
      }
      const blocks = read.map((side) => side.value);
      const place = call('tovrak_tail_place');
      mod.HEAPU8.set(blocks[0], place);
      mod.HEAPU8.set(blocks[1], place + block);
      call('tovrak_compare_tail', [blocks[0].length, blocks[1].length]);
      compareProgress.value = Math.min(1, (at + block) / total);
    }
    compareProgressLine.hidden = true;
  }
  run.tailsDone = true;
  show(run, ask('tovrak_compare_finish'));
}

// Shows the comparison that the document gives: its header, its differences, the maps, and the
// difference that was shown before, if it is still there.
function show(run, compared) {
  run.parts = compared.parts;
  run.stops = run.parts.flatMap((part, i) => (part.runs.length === 0 ? [[i, -1]] : part.runs.map((_, r) => [i, r])));
  run.keptRuns = compared.kept_runs;
  compareHeader.textContent = `${compared.header}${compared.closing}`;
  differencesBody.replaceChildren(
    ...run.parts.map((part, i) => {
      const row = document.createElement('tr');
      for (const [k, cell] of part.cells.entries()) {
        const td = document.createElement('td');
        td.textContent = cell;
        // Shown before it on a narrow screen.
        td.dataset.column = differencesColumns[k];
        row.append(td);
      }
      const view = button('View', () => showStop(run, run.stops.findIndex(([p]) => p === i), ''));
      view.setAttribute('aria-label', `View the differences of ${part.name}`);
      const td = document.createElement('td');
      td.append(view);
      row.append(td);
      return row;
    }),
  );
  drawMaps(run, compared.maps);
  showPatches(run, compared.patches);
  previousDifference.disabled = nextDifference.disabled = run.stops.length === 0;
  if (!run.tailsDone) {
    return;
  }
  say(run.parts.length > 0 ? `${compared.closing}.` : `${compared.closing}: nothing to step through.`);
  if (run.at >= 0 && run.at < run.stops.length) {
    showStop(run, run.at, '', { focus: false });
  } else {
    compareBytes.hidden = true;
  }
}

// The patches of the two images, each offered once it can be made, or off with the reason why
// not in tovrak-diff's words; and the patched image, when NEW is the one that a patch made.
function showPatches(run, patches) {
  downloadPatch.disabled = !patches.whole;
  downloadPatchWhy.textContent = patches.whole ? '' : `No patch: ${patches.whole_why}.`;
  downloadParts.disabled = !patches.whole || patches.parts_why !== '';
  downloadPartsWhy.textContent = downloadParts.disabled ? `No patch by parts: ${patches.whole ? patches.parts_why : patches.whole_why}.` : '';
  downloadPatched.hidden = !run.file.patched;
}

// The name of a patch of the image shown to NEW: NEW's name, its extension that of the patch.
const patchName = (file, extension) => `${file.name.replace(/\.[^.]*$/, '')}${extension}`;

downloadPatch.addEventListener('click', () => {
  if (comparing?.tailsDone) {
    offer([bytesOf('tovrak_whole_patch')], patchName(comparing.file, '.bps'));
  }
});
downloadParts.addEventListener('click', () => {
  if (comparing?.tailsDone) {
    offer([bytesOf('tovrak_parts_patch')], patchName(comparing.file, '-parts.zip'));
  }
});
downloadPatched.addEventListener('click', () => {
  if (comparing?.file.patched) {
    offer([comparing.file], comparing.file.name);
  }
});

// The maps: OLD's parts above, NEW's below, on one scale, each mark wide enough to point at as
// on the image's own map, those that differ hatched and outlined, not only coloured.
function drawMaps(run, maps) {
  for (const old of compareMap.querySelectorAll('rect.part')) {
    old.remove();
  }
  const clipped = (marks) => marks.map((mark) => ({ ...mark, start: Math.max(0, mark.start), end: Math.min(bufferSize, mark.end) }))
    .filter((mark) => mark.end > mark.start);
  const oldMarks = clipped(maps.old);
  const newMarks = clipped(maps.new);
  const { place, total } = placeSpans([...oldMarks, ...newMarks].map((mark) => [mark.start, mark.end]),
    compareMap.parentElement.clientWidth || 1000);
  compareMap.setAttribute('viewBox', `0 0 ${total} 58`);
  compareMap.style.width = `${total}px`;
  const draw = (marks, y) => {
    for (const mark of marks) {
      const rect = svg('rect', {
        x: place(mark.start), y, width: place(mark.end) - place(mark.start), height: 24,
        class: mark.part !== null ? 'part differs' : 'part', role: 'img', 'aria-label': mark.label,
      });
      const title = svg('title', {});
      title.textContent = mark.label;
      rect.append(title);
      // A part that differs shows its differences on a click, or on Enter once it has the focus.
      if (mark.part !== null) {
        rect.setAttribute('tabindex', '0');
        const view = () => showStop(run, run.stops.findIndex(([p]) => p === mark.part), '');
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
  draw(oldMarks, 2);
  draw(newMarks, 32);
}

// One side's dump line, marked where its bytes differ: each such byte's hex digits and its
// character in a mark, the hex digits followed by words for a screen reader.
function sideLine(sign, side) {
  const line = document.createElement('span');
  line.className = sign === '-' ? 'old' : 'new';
  line.append(sign);
  const ranges = [...side.hex.map(([begin, end]) => [begin, end, true]), ...side.characters.map(([begin, end]) => [begin, end, false])];
  ranges.sort((a, b) => a[0] - b[0]);
  let at = 0;
  for (const [begin, end, hex] of ranges) {
    line.append(side.text.slice(at, begin));
    const mark = document.createElement('mark');
    mark.textContent = side.text.slice(begin, end);
    line.append(mark);
    if (hex) {
      const words = document.createElement('span');
      words.className = 'visually-hidden';
      words.textContent = ' differs';
      line.append(words);
    }
    at = end;
  }
  line.append(`${side.text.slice(at)}\n`);
  return line;
}

// Shows part i's lines from line on, OLD's line above NEW's; with fill, a full view near its end.
function showLines(run, i, line, fill) {
  const shownLines = ask('tovrak_compare_lines', [i, line, linesShown, fill ? 1 : 0]);
  run.view = { part: i, line: shownLines.from };
  compareLines.replaceChildren(
    ...shownLines.lines.flatMap(({ old, new: young }) => [old && sideLine('-', old), young && sideLine('+', young)].filter(Boolean)),
  );
  if (!shownLines.kept) {
    compareLines.textContent = `These bytes were not kept: of the tail, the page keeps those of its first ${run.keptRuns} runs.`;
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
  showLines(run, i, r >= 0 ? Math.floor(part.runs[r][0] / facts.line_bytes) * facts.line_bytes : part.lines_from, false);
  const what = r >= 0 ? `run ${r + 1} of ${part.run_count}, ${byteCount(part.runs[r][1])} at ${offsetText(part.runs[r][0])}` : part.cells[1];
  compareBytesTitle.textContent = `Differences in ${part.name}`;
  say(`${part.name}: ${what}${note}.`);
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
  const { lines_from: first, lines_end: end } = run.parts[part];
  const lineBytes = facts.line_bytes;
  const moves = { PageDown: line + linesShown * lineBytes, PageUp: line - linesShown * lineBytes, Home: first, End: end };
  if (!(event.key in moves)) {
    return;
  }
  event.preventDefault();
  showLines(run, part, Math.max(0, moves[event.key]), true);
  // A part's own offsets count from its start; loose and the tail count the image's.
  say(`${run.parts[part].name}: from ${run.parts[part].own_offsets ? 'its byte ' : ''}${offsetText(run.view.line)}.`);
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
    show(comparing, ask('tovrak_compare_cancel'));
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
// A change to the image shown is compared again with the same NEW, its tails too; the difference
// shown stays in view, by its part and run, where the change left it, or the one at its place.
document.addEventListener('tovrak-shown', () => {
  if (comparing) {
    const { file, at, stops, parts } = comparing;
    const [part, run] = stops[at] ?? [];
    compareWith(file).then(() => {
      if (comparing?.file === file && at >= 0) {
        const again = comparing.stops.findIndex(([p, r]) => comparing.parts[p].name === parts[part].name && r === run);
        showStop(comparing, again >= 0 ? again : Math.min(at, comparing.stops.length - 1), '', { focus: false });
      }
    });
  }
});
