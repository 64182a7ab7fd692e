// The byte view: the bytes of a region, of main.x, of the table or of a run of loose bytes, as
// the lines of a canonical hex dump with the image's offsets; go to an offset; and find bytes or
// text anywhere in the buffer. The library makes the lines, searches and names what holds a
// byte; this only keeps the lines in sight in the page, as a long region has tens of thousands.

import { api, fileName, layout, offsetText, putName, slot } from './glue.js';
import { elements, state } from './state.js';

const { byteView, byteViewTitle, byteClose, gotoInput, byteScroll, byteSpacer, byteLines, findInput, findNext, bytesStatus } = elements;

// The holders' kinds, as the glue numbers them.
const holderKinds = ['table', 'main', 'region', 'loose', 'unheld'];
// The bytes of a line of the dump, and where byte j of a line has its hex digits and its
// character, each [begin, end) in the line's text, as the library lays the lines out.
export const lineBytes = api.dumpLayout(0, 0);
export const columns = Array.from({ length: lineBytes }, (_, j) => [
  [api.dumpLayout(1, j), api.dumpLayout(2, j)],
  [api.dumpLayout(3, j), api.dumpLayout(4, j)],
]);

// The view open, or null: what it shows (target), the bytes of the image shown that it spans,
// its line count, the bytes marked, the line height it was laid out for, and the control that
// opened it, for the focus to go back to.
let view = null;
// Where the last match began: the next search starts just after it.
let lastMatch = -1;
// The lines drawn: the first, and whether the view has changed since.
let drawnFirst = -1;

function say(text) {
  bytesStatus.textContent = text;
}

function holderAt(offset) {
  const name = api.holder(offset);
  return { name, kind: holderKinds[api.holderPart(0)], number: api.holderPart(1), start: api.holderPart(2), end: api.holderPart(3) };
}

// Where target's bytes lie in the image shown and what they are called, or null when it has
// none there now.
function resolve(target, listing) {
  switch (target.kind) {
    case 'main':
      return { start: layout.main[0], end: layout.main[1], name: 'main.x', title: 'Bytes of main.x' };
    case 'table':
      return { start: layout.table[0], end: layout.table[1], name: 'the region table', title: 'Bytes of the region table' };
    case 'region': {
      const row = listing.rows.find((r) => r.kind === 'valid' && r.number === target.number);
      const name = fileName(target.number);
      return row ? { start: row.start, end: row.end, name, title: `Bytes of ${name}` } : null;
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

// One line, its marked bytes' digits and characters each in a mark.
function markedLine(text, lineStart) {
  const [from, to] = view.mark;
  const cuts = [];
  for (let j = 0; j < lineBytes; j++) {
    if (lineStart + j >= from && lineStart + j < to && lineStart + j < view.end) {
      cuts.push(...columns[j]);
    }
  }
  cuts.sort((a, b) => a[0] - b[0]);
  const nodes = [];
  let at = 0;
  for (const [begin, end] of cuts) {
    nodes.push(text.slice(at, begin));
    const mark = document.createElement('mark');
    mark.textContent = text.slice(begin, end);
    nodes.push(mark);
    at = end;
  }
  nodes.push(text.slice(at));
  return nodes;
}

// Puts the lines in sight, and one more, in the page, as text.
function draw() {
  if (!view) {
    return;
  }
  const first = topLine();
  const lines = api.dumpLines(view.start, view.end, first, linesInSight() + 1).split('\n');
  lines.pop();
  const nodes = [];
  let plain = '';
  lines.forEach((line, i) => {
    const lineStart = view.start + (first + i) * lineBytes;
    if (view.mark && lineStart < view.mark[1] && lineStart + lineBytes > view.mark[0] && lineStart < view.end) {
      nodes.push(plain, ...markedLine(line, lineStart), '\n');
      plain = '';
    } else {
      plain += `${line}\n`;
    }
  });
  nodes.push(plain);
  byteLines.replaceChildren(...nodes.filter((node) => node !== ''));
  byteLines.style.top = `${first * lineHeight()}px`;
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
  view = { target, ...where, lines: api.dumpLineCount(where.start, where.end), mark, opener, lineHeight: 0 };
  byteViewTitle.textContent = where.title;
  byteScroll.setAttribute('aria-label', `Lines of ${where.name}`);
  byteView.hidden = false;
  setHeight();
  scrollToLine(mark ? Math.floor((mark[0] - where.start) / lineBytes) : 0);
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
  if (where.start !== view.start || where.end !== view.end) {
    const line = topLine();
    say('');
    Object.assign(view, where, { lines: api.dumpLineCount(where.start, where.end), mark: null });
    byteViewTitle.textContent = where.title;
    setHeight();
    scrollToLine(Math.min(line, lastTop()));
    return;
  }
  draw();
}

export function closeByteView() {
  if (view) {
    say('');
  }
  view = null;
  drawnFirst = -1;
  byteView.hidden = true;
  byteLines.replaceChildren();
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
  const line = Math.floor((at - view.start) / lineBytes);
  scrollToLine(line);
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
