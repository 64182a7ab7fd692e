// The byte view: the bytes of a region, of main.x, of the table or of a run of loose bytes, as
// the lines of a canonical hex dump with the image's offsets; go to an offset; find bytes or
// text anywhere in the buffer; a cursor, with the numbers that the bytes at it read as; and
// editing main.x and the region files. The library makes the lines, searches, names what holds
// a byte, reads the numbers and keeps the edited copies and their history; this only keeps the
// lines in sight in the page, as a long region has tens of thousands, and turns keys into steps.
// Each step is told to the page by a tovrak-edited event, for the changed files to be packed.

import { api, fileName, layout, mainNumber, mod, offsetText, putName, result, slot } from './glue.js';
import { byteCount, elements, state } from './state.js';

const {
  byteView, byteViewTitle, byteClose, gotoInput, byteScroll, byteSpacer, byteLines, findInput, findNext, bytesStatus,
  byteCursor, pasteCatcher, inspector, tableEntry, tableEntryText, goToRegion, editSwitch, readOnlyNote, editMode, editKeys, undoButton,
  redoButton,
} = elements;

// The holders' kinds, as the glue numbers them.
const holderKinds = ['table', 'main', 'region', 'loose', 'unheld'];
// The bytes of a line of the dump, and where byte j of a line has its hex digits and its
// character, each [begin, end) in the line's text, as the library lays the lines out.
export const lineBytes = api.dumpLayout(0, 0);
export const columns = Array.from({ length: lineBytes }, (_, j) => [
  [api.dumpLayout(1, j), api.dumpLayout(2, j)],
  [api.dumpLayout(3, j), api.dumpLayout(4, j)],
]);

// The view open, or null: what it shows (target), the file it is for editing (part: main.x's
// number or a region's, null for what no file holds), the image offsets that it spans, its line
// count, the bytes marked, the line height it was laid out for, and the control that opened
// it, for the focus to go back to. The cursor is an index into the view, the selection runs from
// anchor to the cursor (none while anchor is null), column is where typing goes ('hex' or
// 'text'), and pending is the first hex digit typed of a byte, or null.
let view = null;
// Whether the keys edit, where the view is of a file; and whether typing inserts.
let editing = false;
let inserting = false;
// Where the last match began: the next search starts just after it.
let lastMatch = -1;
// The lines drawn: the first, and each line's element with the key of what it shows.
let drawnFirst = -1;
let drawnLines = [];

function say(text) {
  bytesStatus.textContent = text;
}

function holderAt(offset) {
  const name = api.holder(offset);
  return { name, kind: holderKinds[api.holderPart(0)], number: api.holderPart(1), start: api.holderPart(2), end: api.holderPart(3) };
}

// The file that target is, for editing: main.x or a region's, or null.
const partOf = (target) => (target.kind === 'main' ? mainNumber : target.kind === 'region' ? target.number : null);
// Whether file k has an edited copy, which its view then shows.
const hasCopy = (k) => k !== null && api.editLength(k) >= 0;
// Where file k's bytes end when it has a copy: its length from start on.
const copyEnd = (k, start, end) => (hasCopy(k) ? start + api.editLength(k) : end);

// Where target's bytes lie in the image shown and what they are called, or null when it has
// none there now. An edited file shows its copy from where the image shown has it, or, when its
// copy no longer makes a valid region there, from where the image as opened had it.
function resolve(target, listing) {
  switch (target.kind) {
    case 'main':
      return { start: layout.main[0], end: copyEnd(mainNumber, ...layout.main), name: 'main.x', title: 'Bytes of main.x' };
    case 'table':
      return { start: layout.table[0], end: layout.table[1], name: 'the region table', title: 'Bytes of the region table' };
    case 'region': {
      const valid = (rows) => rows?.find((r) => r.kind === 'valid' && r.number === target.number);
      const row = valid(listing.rows) ?? (hasCopy(target.number) ? valid(state.opened?.rows) : undefined);
      const name = fileName(target.number);
      return row ? { start: row.start, end: copyEnd(target.number, row.start, row.end), name, title: `Bytes of ${name}` } : null;
    }
    case 'loose': {
      const run = listing.loose.find(([start]) => start === target.start);
      return run ? { start: run[0], end: run[1], name: `the loose bytes at ${run[2]}`, title: `Loose bytes at ${run[2]}` } : null;
    }
    default: {
      const held = holderAt(target.start);
      const at = offsetText(held.start);
      return held.kind === 'unheld' ? { start: held.start, end: held.end, name: `the bytes no region holds at ${at}`, title: `Bytes no region holds at ${at}` } : null;
    }
  }
}

// The panel shows at most this many lines at a time, fewer for a shorter view.
const panelLines = 24;
const lineHeight = () => parseFloat(getComputedStyle(byteLines).lineHeight);
const linesInSight = () => Math.max(1, Math.floor(byteScroll.clientHeight / lineHeight()));
// The line at the top of the panel.
const topLine = () => Math.min(view.lines - 1, Math.floor((byteScroll.scrollTop + 1) / lineHeight()));
// The top line that End brings: the last lines fill the panel.
const lastTop = () => Math.max(0, view.lines - linesInSight());

// The panel as tall as the view's lines, up to panelLines of them, with room for a scroll bar
// across; and room for every line, and, when they do not all fit, below the last for the panel
// less a line, so that any line, the closing one too, can be brought to the top. Laid out again
// whenever the text's size changes, as the lines' height does with it.
function setHeight() {
  const height = lineHeight();
  view.lineHeight = height;
  byteScroll.style.height = `${Math.min(view.lines, panelLines) * height}px`;
  byteScroll.style.height = `${Math.min(view.lines, panelLines) * height + byteScroll.offsetHeight - byteScroll.clientHeight}px`;
  const inSight = linesInSight();
  byteSpacer.style.height = `${(view.lines > inSight ? view.lines + inSight - 1 : view.lines) * height}px`;
}

function scrollToLine(line) {
  byteScroll.scrollTop = line * lineHeight();
  draw();
}

const viewLength = () => view.end - view.start;
// The selection, [from, to) in the view, or null.
function selection() {
  if (view.anchor === null || view.anchor === view.cursor) {
    return null;
  }
  return [Math.min(view.anchor, view.cursor), Math.max(view.anchor, view.cursor)];
}

// One line, its bytes that are marked, selected, changed or under the cursor in elements of
// their own, in both columns: found or gone to in a mark each, the others in a span of their
// classes, neighbouring bytes alike in one span. Changed digits are followed by the word for
// screen readers. flags holds a 1 for each changed byte of the line.
function decoratedLine(text, lineIndex, flags) {
  const length = viewLength();
  const chosen = selection();
  const cuts = [];
  for (let j = 0; j < lineBytes; j++) {
    const i = lineIndex * lineBytes + j;
    if (i > length) {
      break;
    }
    const classes = [];
    let found = false;
    if (i < length) {
      found = view.mark !== null && view.start + i >= view.mark[0] && view.start + i < view.mark[1];
      if (chosen && i >= chosen[0] && i < chosen[1]) {
        classes.push('selected');
      }
      if (flags?.[j] === '1') {
        classes.push('changed');
      }
    }
    const cursor = i === view.cursor;
    if (!found && classes.length === 0 && !cursor) {
      continue;
    }
    columns[j].forEach(([begin, end], column) => {
      const own = [...classes];
      if (cursor) {
        own.push('cursor');
        if (editing && view.column === (column === 0 ? 'hex' : 'text')) {
          own.push('active');
        }
      }
      const kind = `${found} ${own.join(' ')}`;
      const last = cuts.findLast((cut) => cut.column === column);
      // A mark of what was found or gone to stays one to a byte, as it always was.
      if (last && last.j === j - 1 && last.kind === kind && !found && !cursor && !last.own.includes('cursor')) {
        last.end = end;
        last.j = j;
      } else {
        cuts.push({ begin, end, found, own, kind, column, j });
      }
    });
  }
  cuts.sort((a, b) => a.begin - b.begin);
  // The place after a file's last byte, where bytes are added, may fall on the closing line.
  const line = text.padEnd(cuts.at(-1)?.end ?? 0);
  const nodes = [];
  let at = 0;
  for (const { begin, end, found, own, column } of cuts) {
    nodes.push(line.slice(at, begin));
    const element = document.createElement(found ? 'mark' : 'span');
    element.className = own.join(' ');
    const pending = column === 0 && own.includes('cursor') && view.pending !== null;
    element.textContent = pending ? `${view.pending}_` : line.slice(begin, end);
    nodes.push(element);
    if (column === 0 && own.includes('changed')) {
      const word = document.createElement('span');
      word.className = 'visually-hidden';
      word.textContent = ' changed';
      nodes.push(word);
    }
    at = end;
  }
  nodes.push(line.slice(at));
  return nodes;
}

// Puts the lines in sight, and one more, in the page, as text: of the file's copy when it has
// one, and otherwise of the image shown.
function draw() {
  if (!view) {
    return;
  }
  const first = topLine();
  const count = linesInSight() + 1;
  let lines;
  let flags = [];
  if (hasCopy(view.part)) {
    const [dump, changed] = api.editLines(view.part, view.start, first, count).split('\n\n');
    lines = dump.split('\n');
    flags = changed.split('\n');
  } else {
    lines = api.dumpLines(view.start, view.end, first, count).split('\n');
    lines.pop();
  }
  const cursorLine = Math.floor(view.cursor / lineBytes);
  const chosen = selection();
  const clip = (range, from) => (range ? [Math.max(range[0], from), Math.min(range[1], from + lineBytes)] : []);
  const keys = lines.map((text, i) => {
    const lineIndex = first + i;
    const from = lineIndex * lineBytes;
    const marked = view.mark && view.start + from < view.mark[1] && view.start + from + lineBytes > view.mark[0] && view.start + from < view.end;
    const inSelection = chosen && from < chosen[1] && from + lineBytes > chosen[0];
    if (!marked && !inSelection && lineIndex !== cursorLine && !flags[i]?.includes('1')) {
      return { text, key: text };
    }
    const cursor = lineIndex === cursorLine ? [view.cursor, editing, view.column, view.pending] : [];
    const key = [text, ...clip(view.mark, view.start + from), ...clip(chosen, from), ...cursor, flags[i]].join('\u0000');
    return { text, key, lineIndex, flags: flags[i] };
  });
  // Each line is an element of its own, drawn again only when what it shows has changed: a key
  // typed changes a line or two of those in sight.
  if (drawnLines.length !== keys.length || !byteLines.contains(drawnLines[0]?.element ?? null)) {
    drawnLines = keys.map(() => ({ key: null, element: document.createElement('span') }));
    byteLines.replaceChildren(...drawnLines.map((line) => line.element));
  }
  keys.forEach(({ text, key, lineIndex, flags: changed }, i) => {
    const line = drawnLines[i];
    if (line.key !== key) {
      line.key = key;
      line.element.replaceChildren(...(lineIndex === undefined ? [text] : decoratedLine(text, lineIndex, changed)).filter((node) => node !== ''), '\n');
    }
  });
  byteLines.style.top = `${first * lineHeight()}px`;
  byteLines.classList.toggle('insert', editing && view.part !== null && insertsHere());
  drawnFirst = first;
}

// What the focus goes back to when the view closes: the control that opened it, or, when that
// control has been drawn again meanwhile (a mark of the map, a loose run's button), the one
// drawn in its place, found by the key or the label that it had.
function openerOf(element) {
  if (!(element instanceof Element) || element === document.body) {
    return null;
  }
  return { element, key: element.dataset?.key, label: element.getAttribute('aria-label') ?? element.textContent };
}

function findOpener(opener) {
  if (!opener) {
    return null;
  }
  if (opener.element.isConnected) {
    return opener.element;
  }
  const again = opener.key !== undefined
    ? document.querySelector(`#map rect[data-key="${CSS.escape(opener.key)}"]`)
    : [...document.querySelectorAll('#loose-list button')].find((b) => b.textContent === opener.label);
  return again ?? null;
}

// Gives the focus back once the view has closed under it: to the control that opened it, or to
// the row of what it showed, or to Find.
function giveFocusBack(opener, target) {
  const row = target?.number !== undefined ? elements.tableBody.querySelector(`tr[data-number="${target.number}"]`) : null;
  const to = [findOpener(opener), row].find((element) => element && element.getClientRects().length > 0) ?? findInput;
  to.focus();
}

// Opens the view of target's bytes in the image shown, replacing any other; with mark, those
// bytes are marked and the line of the first is brought to the top. With focus, the lines take
// the focus, for the keys to scroll them.
export function viewBytes(target, { mark = null, focus = true } = {}) {
  const where = resolve(target, state.shown);
  if (!where) {
    return;
  }
  const opener = focus ? openerOf(document.activeElement) : view?.opener;
  say('');
  view = {
    target, part: partOf(target), ...where, lines: api.dumpLineCount(where.start, where.end), mark, opener, lineHeight: 0,
    cursor: mark ? mark[0] - where.start : 0, anchor: null, column: view?.column ?? 'hex', pending: null,
  };
  byteViewTitle.textContent = where.title;
  byteScroll.setAttribute('aria-label', `Lines of ${where.name}`);
  byteView.hidden = false;
  if (editing && view.part !== null) {
    ensureCopy();
  }
  showEditControls();
  setHeight();
  scrollToLine(mark ? Math.floor((mark[0] - where.start) / lineBytes) : 0);
  showCursor();
  if (focus) {
    byteScroll.focus();
  }
}

// Shows the view open in the image shown now: the same region's bytes where they lie now, or no
// view when it has none.
export function refreshByteView(listing) {
  if (!view) {
    return;
  }
  const where = resolve(view.target, listing);
  if (!where) {
    const { opener, target } = view;
    const hadFocus = byteView.contains(document.activeElement);
    closeByteView();
    if (hadFocus) {
      giveFocusBack(opener, target);
    }
    return;
  }
  showEditControls();
  if (where.start !== view.start || where.end !== view.end) {
    const line = topLine();
    say('');
    Object.assign(view, where, { lines: api.dumpLineCount(where.start, where.end), mark: null });
    view.cursor = Math.min(view.cursor, lastCursor());
    view.anchor = view.anchor === null ? null : Math.min(view.anchor, lastCursor());
    byteViewTitle.textContent = where.title;
    setHeight();
    scrollToLine(Math.min(line, lastTop()));
    showCursor();
    return;
  }
  draw();
  showCursor();
}

export function closeByteView() {
  if (view) {
    say('');
  }
  byteCursor.textContent = '';
  view = null;
  drawnFirst = -1;
  byteView.hidden = true;
  byteLines.replaceChildren();
  drawnLines = [];
}

// For an image opened afresh: no view, and the next search from the start.
export function resetByteView() {
  closeByteView();
  lastMatch = -1;
  say('');
}

// A change of the text's size changes the lines' height: the panel is laid out again for it,
// with the same line at the top.
new ResizeObserver(() => {
  if (!view || byteView.hidden || lineHeight() === view.lineHeight) {
    return;
  }
  const line = Math.min(view.lines - 1, Math.floor((byteScroll.scrollTop + 1) / view.lineHeight));
  setHeight();
  scrollToLine(Math.min(line, lastTop()));
}).observe(byteLines);

byteScroll.addEventListener('scroll', () => {
  if (view && topLine() !== drawnFirst) {
    draw();
  }
});

// The keys scroll by lines, as the panel shows whole lines: the arrows one, Page Up and Page Down
// a panel less a line, Home and End to the first and the last lines.
byteScroll.addEventListener('keydown', (event) => {
  if (view && editing && view.part !== null) {
    editKey(event);
    return;
  }
  if (!view || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) {
    return;
  }
  const at = topLine();
  const page = Math.max(1, linesInSight() - 1);
  const down = Math.max(at, lastTop());
  const to = {
    ArrowDown: Math.min(at + 1, down),
    ArrowUp: at - 1,
    PageDown: Math.min(at + page, down),
    PageUp: at - page,
    Home: 0,
    End: lastTop(),
  }[event.key];
  if (to === undefined) {
    return;
  }
  event.preventDefault();
  scrollToLine(Math.max(0, to));
});

byteClose.addEventListener('click', () => {
  const { opener, target } = view ?? {};
  closeByteView();
  giveFocusBack(opener, target);
});

// An offset as typed: hex, always, as the view's offset column is, with or without 0x.
function parseOffset(text) {
  const digits = text.trim().replace(/^0x/i, '');
  return /^[0-9a-f]+$/i.test(digits) ? BigInt(`0x${digits}`) : null;
}

function goTo() {
  if (!view) {
    return;
  }
  const offset = parseOffset(gotoInput.value);
  if (offset === null) {
    say('Type an offset in hex, as the offsets show: c900 or 0xc900.');
    return;
  }
  if (offset < BigInt(view.start) || offset >= BigInt(view.end)) {
    say(`${offsetText(offset)} is not in ${view.name}`);
    return;
  }
  const at = Number(offset);
  view.mark = [at, at + 1];
  Object.assign(view, { cursor: at - view.start, anchor: null, pending: null });
  const line = Math.floor((at - view.start) / lineBytes);
  scrollToLine(line);
  showCursor();
  // Near the end the panel stops short of bringing the line to the top.
  say(topLine() === line ? `${offsetText(at)} is at the top` : `${offsetText(at)} is marked`);
}

gotoInput.addEventListener('keydown', (event) => {
  if (event.key === 'Enter') {
    event.preventDefault();
    goTo();
  }
});

// Finds the text typed, bytes or text as the library reads it, from just after the last match
// on, round the buffer once, and opens the view of what holds the match's first byte.
function find() {
  if (!state.shown) {
    return;
  }
  if (findInput.value === '') {
    say('Type the bytes or the text to find.');
    return;
  }
  putName(slot.search, findInput.value);
  const from = lastMatch + 1;
  const at = api.find(from);
  if (at < 0) {
    say('not found');
    return;
  }
  lastMatch = at;
  const again = at < from ? ', from the start again' : '';
  const length = api.findLength();
  const held = holderAt(at);
  const target = { region: { kind: 'region', number: held.number }, loose: { kind: 'loose', start: held.start } }[held.kind] ?? { kind: held.kind, start: at };
  viewBytes(target, { mark: [at, at + length], focus: false });
  say(`found at ${offsetText(at)} in ${held.name}${again}`);
}

findNext.addEventListener('click', find);
findInput.addEventListener('keydown', (event) => {
  if (event.key === 'Enter') {
    event.preventDefault();
    find();
  }
});

// The cursor and editing.

// Whether typing inserts here: main.x keeps its length, whatever the mode.
const insertsHere = () => inserting && view.part !== mainNumber;

// The last place the cursor can be: past the last byte of a region's file, where bytes are
// added, while editing it; on the last byte otherwise, as main.x keeps its length.
const lastCursor = () => Math.max(0, viewLength() - (editing && view.part !== null && view.part !== mainNumber ? 0 : 1));

// Says where the cursor is, and what the bytes there read as.
function showCursor() {
  if (!view) {
    return;
  }
  const i = view.cursor;
  const what = i >= viewLength() ? `the end of ${view.name}, where bytes are added` : `byte ${offsetText(i)} of ${view.name}`;
  const parts = [`Cursor at ${offsetText(view.start + i)}: ${what}.`];
  const chosen = selection();
  if (chosen) {
    parts.push(`${byteCount(chosen[1] - chosen[0])} selected.`);
  }
  if (editing && view.part !== null) {
    parts.push(`${view.column === 'hex' ? 'Hex' : 'Text'} column, ${insertsHere() ? 'insert' : 'overwrite'}.`);
    if (view.pending !== null) {
      parts.push(`First digit ${view.pending}, waiting for the second.`);
    }
  }
  setText(byteCursor, parts.join(' '));
  inspect();
}

// The numbers at the cursor, as the library reads them; in the table, the entry there too.
function inspect() {
  const copy = hasCopy(view.part);
  const readings = api.inspect(copy ? view.part : -1, copy ? view.cursor : view.start + view.cursor, view.end).split('\n');
  readings.pop();
  if (readings.length === 0) {
    readings.push('No byte at the cursor\t');
  }
  // The rows stay, their text changed in place, as the cursor moves at every key.
  while (inspector.rows.length > readings.length) {
    inspector.lastElementChild.remove();
  }
  while (inspector.rows.length < readings.length) {
    const tr = document.createElement('tr');
    const th = document.createElement('th');
    th.scope = 'row';
    tr.append(th, document.createElement('td'));
    inspector.append(tr);
  }
  readings.forEach((line, i) => {
    const [name, value] = line.split('\t');
    setText(inspector.rows[i].cells[0], name);
    setText(inspector.rows[i].cells[1], value);
  });
  const entry = view.target.kind === 'table' ? api.tableEntry(view.start + view.cursor) : -1;
  tableEntry.hidden = entry < 0;
  goToRegion.hidden = true;
  if (entry < 0) {
    return;
  }
  // The last entry, numbered as main.x is, after the regions, only ends the last region.
  if (entry === mainNumber) {
    tableEntryText.textContent = `Entry ${api.regionName(entry)} ends region ${api.regionName(entry - 1)} and starts none.`;
    return;
  }
  const row = state.shown.rows.find((r) => r.number === entry);
  const region = api.regionName(entry);
  if (row?.kind === 'valid') {
    tableEntryText.textContent = `Entry ${region} starts region ${region}, ${fileName(entry)}, at ${row.startText}.`;
    goToRegion.textContent = `Go to region ${region}`;
    goToRegion.dataset.number = entry;
    goToRegion.hidden = false;
  } else {
    tableEntryText.textContent = row ? `Entry ${region} starts region ${region}: ${row.file ?? row.cells[5]}.` : `Entry ${region} lies past the table's end.`;
  }
}

goToRegion.addEventListener('click', () => viewBytes({ kind: 'region', number: Number(goToRegion.dataset.number) }));

// Sets an element's text only when it changes, so that the page lays out only what did.
function setText(element, text) {
  if (element.textContent !== text) {
    element.textContent = text;
  }
}

// The Edit switch where the view is of a file; otherwise a note that its bytes are read only.
function showEditControls() {
  const editable = view.part !== null;
  editSwitch.hidden = !editable;
  editSwitch.setAttribute('aria-pressed', String(editing && editable));
  readOnlyNote.hidden = editable;
  setText(readOnlyNote, {
    table: 'The region table is read only here: a pack writes it from the files.',
    loose: 'Loose bytes are read only: no file holds them.',
  }[view.target.kind] ?? 'These bytes are read only: no file holds them.');
  editMode.hidden = !(editing && editable);
  setText(editMode, insertsHere() ? 'Insert: typing adds bytes.' : 'Overwrite: typing replaces bytes.');
  editKeys.hidden = !(editing && editable);
  undoButton.disabled = api.history(0) === 0;
  redoButton.disabled = api.history(1) === 0;
}

editSwitch.addEventListener('click', () => {
  editing = !editing;
  view.pending = null;
  // The copy is taken now, not at the first key, which then only makes its step.
  const copied = !editing || ensureCopy();
  view.cursor = Math.min(view.cursor, lastCursor());
  showEditControls();
  draw();
  showCursor();
  if (copied) {
    say(editing ? `Editing ${view.name}.` : `${view.name} is no longer being edited.`);
  }
  byteScroll.focus();
});

// Brings the cursor's line into sight, scrolling no more than it must, and draws.
function cursorInSight() {
  const line = Math.floor(view.cursor / lineBytes);
  const top = topLine();
  const inSight = linesInSight();
  if (line < top) {
    scrollToLine(line);
  } else if (line >= top + inSight) {
    scrollToLine(Math.min(line - inSight + 1, lastTop()));
  } else {
    draw();
  }
  showCursor();
}

// Moves the cursor to i; with extend, the selection runs from where it was.
function moveCursor(i, extend) {
  if (extend && view.anchor === null) {
    view.anchor = view.cursor;
  } else if (!extend) {
    view.anchor = null;
  }
  view.cursor = Math.max(0, Math.min(i, lastCursor()));
  view.pending = null;
  cursorInSight();
}

// Takes a copy of the view's file for editing, once: false, saying why, when it has none.
function ensureCopy() {
  if (hasCopy(view.part)) {
    return true;
  }
  const begun = api.editBegin(view.part);
  if (begun !== 1) {
    say(begun === 0
      ? `${view.name} can't be edited: tovrak writes no such file, as it stops at a region out of range.`
      : `${view.name} can't be edited: the file chosen for it does not read, or is longer than any region.`);
    return false;
  }
  const where = resolve(view.target, state.shown);
  Object.assign(view, where, { lines: api.dumpLineCount(where.start, where.end) });
  view.cursor = Math.min(view.cursor, lastCursor());
  setHeight();
  return true;
}

// Replaces count bytes at offset of the view's file with bytes, as one step, and puts the cursor
// at cursor. Returns whether the copy took it.
function step(offset, count, bytes, cursor) {
  if (!ensureCopy()) {
    return false;
  }
  mod.HEAPU8.set(bytes, api.editPlace(bytes.length));
  if (api.edit(view.part, offset, count) !== 1) {
    return false;
  }
  stepShown(cursor);
  return true;
}

// Shows the view's file after a step, done, undone or redone, with the cursor at cursor.
function stepShown(cursor) {
  const where = resolve(view.target, state.shown);
  const lines = api.dumpLineCount(where.start, where.end);
  const grew = lines !== view.lines;
  Object.assign(view, where, { lines, anchor: null, pending: null, mark: null });
  if (grew) {
    setHeight();
  }
  view.cursor = Math.max(0, Math.min(cursor, lastCursor()));
  showEditControls();
  cursorInSight();
  state.editGeneration += 1;
  document.dispatchEvent(new CustomEvent('tovrak-edited'));
}

const fixedLength = () => `main.x is always ${byteCount(viewLength())}: bytes are inserted and deleted in a region's file only.`;

// Puts bytes where the cursor or the selection is: over them while overwriting, main.x's
// length kept, or in their place while inserting. A single byte typed over a selection fills it.
function put(bytes, fill) {
  const chosen = selection();
  const at = chosen ? chosen[0] : view.cursor;
  const length = viewLength();
  if (insertsHere()) {
    return step(at, chosen ? chosen[1] - chosen[0] : 0, bytes, at + bytes.length);
  }
  if (chosen && fill) {
    const count = chosen[1] - chosen[0];
    return step(at, count, new Uint8Array(count).fill(bytes[0]), chosen[1]);
  }
  if (view.part === mainNumber && at + bytes.length > length) {
    say(`That runs past main.x's end: it is always ${byteCount(length)}.`);
    return false;
  }
  return step(at, Math.min(bytes.length, length - at), bytes, at + bytes.length);
}

// Deletes the selection, or the byte at the cursor (forward) or before it.
function remove(forward) {
  if (view.part === mainNumber) {
    say(fixedLength());
    return;
  }
  const chosen = selection();
  if (chosen) {
    step(chosen[0], chosen[1] - chosen[0], new Uint8Array(0), chosen[0]);
  } else if (forward && view.cursor < viewLength()) {
    step(view.cursor, 1, new Uint8Array(0), view.cursor);
  } else if (!forward && view.cursor > 0) {
    step(view.cursor - 1, 1, new Uint8Array(0), view.cursor - 1);
  }
}

// Undoes or redoes the last step, of whichever file it was, and shows that file at it.
export function undoOrRedo(undo) {
  const k = undo ? api.undo() : api.redo();
  if (k < 0) {
    say(undo ? 'Nothing to undo.' : 'Nothing to redo.');
    return;
  }
  const offset = api.stepPart(undo ? 1 : 0, 0);
  const now = api.stepPart(undo ? 1 : 0, 1);
  if (!view || view.part !== k) {
    viewBytes(k === mainNumber ? { kind: 'main', number: k } : { kind: 'region', number: k }, { focus: false });
  }
  stepShown(offset + now);
  say(`${undo ? 'Undone' : 'Redone'}: the change at ${offsetText(offset)} of ${fileName(k)}.`);
}

undoButton.addEventListener('click', () => undoOrRedo(true));
redoButton.addEventListener('click', () => undoOrRedo(false));

const hexDigit = /^[0-9a-fA-F]$/;

// The keys while editing: moving, typing, deleting, undoing. Keys with Alt or Meta, Ctrl with
// any other key, and Tab out of the view are the browser's.
function editKey(event) {
  if (event.altKey || event.metaKey) {
    return;
  }
  const { key, shiftKey: shift } = event;
  const ctrl = event.ctrlKey;
  const line = view.cursor - (view.cursor % lineBytes);
  const page = lineBytes * Math.max(1, linesInSight() - 1);
  let handled = true;
  if (ctrl) {
    const lower = key.toLowerCase();
    if (lower === 'z') {
      undoOrRedo(!shift);
    } else if (lower === 'y') {
      undoOrRedo(false);
    } else if (key === 'Home' || key === 'End') {
      moveCursor(key === 'Home' ? 0 : lastCursor(), shift);
    } else {
      handled = false;
      if (lower === 'v') {
        catchPaste();
      }
    }
  } else if (key === 'Tab' && (shift ? view.column === 'text' : view.column === 'hex')) {
    view.column = shift ? 'hex' : 'text';
    view.pending = null;
    draw();
    showCursor();
  } else {
    const moves = {
      ArrowLeft: view.cursor - 1,
      ArrowRight: view.cursor + 1,
      ArrowUp: view.cursor - lineBytes,
      ArrowDown: view.cursor + lineBytes,
      Home: line,
      End: line + lineBytes - 1,
      PageUp: view.cursor - page,
      PageDown: view.cursor + page,
    };
    if (key in moves) {
      moveCursor(moves[key], shift);
    } else if (key === 'Insert') {
      if (view.part === mainNumber) {
        say(fixedLength());
      } else {
        inserting = !inserting;
        view.cursor = Math.min(view.cursor, lastCursor());
        showEditControls();
        draw();
        showCursor();
        say(inserting ? 'Insert: typing adds bytes.' : 'Overwrite: typing replaces bytes.');
      }
    } else if (key === 'Delete' || key === 'Backspace') {
      remove(key === 'Delete');
    } else if (key === 'Escape' && (view.pending !== null || view.anchor !== null)) {
      view.pending = null;
      view.anchor = null;
      draw();
      showCursor();
    } else if (key.length === 1 && view.column === 'hex' && hexDigit.test(key)) {
      typeDigit(key.toLowerCase());
    } else if (key.length === 1 && view.column === 'text' && key >= ' ' && key <= '~') {
      put(new Uint8Array([key.charCodeAt(0)]), true);
    } else {
      handled = false;
    }
  }
  if (handled) {
    event.preventDefault();
  }
}

// A hex digit typed: the first waits, shown in the cursor's place, and the second puts the byte.
function typeDigit(digit) {
  if (view.pending === null) {
    view.pending = digit;
    draw();
    showCursor();
    return;
  }
  const byte = parseInt(view.pending + digit, 16);
  view.pending = null;
  put(new Uint8Array([byte]), true);
}

// Pastes text, hex pairs or text as Find reads them, as typing puts them.
function pasteText(text) {
  if (text === '') {
    say('Nothing to paste: the clipboard holds no text.');
    return;
  }
  putName(slot.pasted, text);
  const bytes = result(api.pasteBytes());
  const hex = api.pasteHex() === 1;
  if (put(bytes, false)) {
    say(`Pasted ${byteCount(bytes.length)}, read as ${hex ? 'hex digit pairs' : 'text'}.`);
  }
}

// Ctrl+V: some browsers paste only into a text box, so the paste is caught in a hidden one, the
// focus handed back to the lines at once; a paste from the browser's menu comes to the lines.
function catchPaste() {
  pasteCatcher.value = '';
  pasteCatcher.focus();
  setTimeout(() => {
    if (document.activeElement === pasteCatcher) {
      byteScroll.focus();
    }
  }, 100);
}

pasteCatcher.addEventListener('paste', (event) => {
  event.preventDefault();
  byteScroll.focus();
  if (view && editing && view.part !== null) {
    pasteText(event.clipboardData?.getData('text/plain') ?? '');
  }
});

byteScroll.addEventListener('paste', (event) => {
  if (!view || !editing || view.part === null) {
    return;
  }
  event.preventDefault();
  pasteText(event.clipboardData?.getData('text/plain') ?? '');
});

// The byte at a point of the lines, and its column: { i, column }, or null between bytes.
let charWidth = 0;
function byteAt(event) {
  const box = byteLines.getBoundingClientRect();
  const padding = parseFloat(getComputedStyle(byteLines).paddingLeft);
  if (charWidth === 0 || view.lineHeight !== lineHeight()) {
    const probe = document.createElement('span');
    probe.textContent = '0'.repeat(64);
    byteLines.append(probe);
    charWidth = probe.getBoundingClientRect().width / 64;
    probe.remove();
  }
  const column = Math.floor((event.clientX - box.left - padding) / charWidth);
  const lineIndex = drawnFirst + Math.floor((event.clientY - box.top) / lineHeight());
  for (let j = 0; j < lineBytes; j++) {
    const [[hexBegin, hexEnd], [textBegin]] = columns[j];
    const inHex = column >= hexBegin && column <= hexEnd;
    if (inHex || column === textBegin) {
      const i = lineIndex * lineBytes + j;
      return i <= lastCursor() ? { i, column: inHex ? 'hex' : 'text' } : null;
    }
  }
  return null;
}

// A click puts the cursor on a byte, in that byte's column. While editing, a drag selects the
// bytes it passes; otherwise it selects the lines' text, to copy, as it always did, and only a
// click that selects no text moves the cursor.
let dragFrom = null;
byteLines.addEventListener('mousedown', (event) => {
  if (!view || !editing || view.part === null || event.button !== 0) {
    return;
  }
  const at = byteAt(event);
  if (!at) {
    return;
  }
  event.preventDefault();
  byteScroll.focus();
  view.column = at.column;
  dragFrom = at.i;
  moveCursor(at.i, false);
});
byteLines.addEventListener('click', (event) => {
  if (!view || (editing && view.part !== null) || !document.getSelection().isCollapsed) {
    return;
  }
  const at = byteAt(event);
  if (at) {
    view.column = at.column;
    moveCursor(at.i, false);
  }
});
byteLines.addEventListener('mousemove', (event) => {
  if (!view || dragFrom === null || (event.buttons & 1) === 0) {
    return;
  }
  const at = byteAt(event);
  if (!at) {
    return;
  }
  // The byte the drag began on stays selected whichever way it goes.
  view.anchor = at.i >= dragFrom ? dragFrom : dragFrom + 1;
  view.cursor = Math.min(at.i >= dragFrom ? at.i + 1 : at.i, viewLength());
  view.pending = null;
  draw();
  showCursor();
});
document.addEventListener('mouseup', () => {
  dragFrom = null;
});
