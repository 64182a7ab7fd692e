// The byte view: the bytes of a file, of the table, of a run of loose bytes or of bytes that no
// part holds, as the lines of a canonical hex dump with the image's offsets. The glue says what
// a view's key names in the image shown and makes its lines; this keeps the lines in sight in
// the page, as a long region has tens of thousands, scrolls them, and marks the bytes found,
// selected, changed and under the cursor. It also shows the controls of editing for a view of a
// file; the editing itself is byte_edit.js's.

import { ask, facts } from './glue.js';
import { elements } from './state.js';
import { clearCursor, setText, showCursor } from './byte_cursor.js';

const {
  byteView, byteViewTitle, byteClose, byteScroll, byteSpacer, byteLines, findInput, bytesStatus, goToRegion, editSwitch,
  readOnlyNote, editMode, editKeys, undoButton, redoButton,
} = elements;

// The bytes of a line of the dump, and where byte j of a line has its hex digits and its
// character, each [begin, end) in the line's text, as the library lays the lines out.
export const lineBytes = facts.line_bytes;
export const columns = facts.columns;

// The view open, or null: its document from the glue (its key, where its bytes begin and end,
// its line count, its name and title, the file it is for editing, whether that has a copy, why
// its length is fixed or its bytes read only), and what the page keeps of it: the bytes marked,
// the line height it was laid out for, the control that opened it, for the focus to go back to,
// the cursor (an index into the view), the selection's anchor (none while null), the column that
// typing goes to ('hex' or 'text'), and the first hex digit typed of a byte, or null.
export let view = null;
// Whether the keys edit, where the view is of a file; and whether typing inserts.
export const editor = { editing: false, inserting: false };
// The lines drawn: the first, and each line's element with the key of what it shows.
export let drawnFirst = -1;
let drawnLines = [];

export function say(text) {
  bytesStatus.textContent = text;
}

// Whether the view is of a file that editing changes now.
export const editingFile = () => editor.editing && view.file !== null;
// Whether typing inserts here: never in a file whose length is fixed, whatever the mode.
export const insertsHere = () => editor.inserting && view.fixed_length === null;
const typing = () => (editingFile() ? { column: view.column, inserts: insertsHere() } : null);

// The panel shows at most this many lines at a time, fewer for a shorter view.
const panelLines = 24;
export const lineHeight = () => parseFloat(getComputedStyle(byteLines).lineHeight);
export const linesInSight = () => Math.max(1, Math.floor(byteScroll.clientHeight / lineHeight()));
// The line at the top of the panel.
export const topLine = () => Math.min(view.lines - 1, Math.floor((byteScroll.scrollTop + 1) / lineHeight()));
// The top line that End brings: the last lines fill the panel.
const lastTop = () => Math.max(0, view.lines - linesInSight());
export const viewLength = () => view.end - view.start;
// The last place the cursor can be: past the last byte of a file whose length can change, where
// bytes are added, while editing it; on the last byte otherwise.
export const lastCursor = () => Math.max(0, viewLength() - (editingFile() && view.fixed_length === null ? 0 : 1));

// The panel as tall as the view's lines, up to panelLines of them, with room for a scroll bar;
// and room below the last line, when they do not all fit, for any line to come to the top. Laid
// out again when the text's size changes.
export function setHeight() {
  const height = lineHeight();
  view.lineHeight = height;
  byteScroll.style.height = `${Math.min(view.lines, panelLines) * height}px`;
  byteScroll.style.height = `${Math.min(view.lines, panelLines) * height + byteScroll.offsetHeight - byteScroll.clientHeight}px`;
  const inSight = linesInSight();
  byteSpacer.style.height = `${(view.lines > inSight ? view.lines + inSight - 1 : view.lines) * height}px`;
}

export function scrollToLine(line) {
  byteScroll.scrollTop = line * lineHeight();
  draw();
}

// The selection, [from, to) in the view, or null.
export function selection() {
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
        if (editor.editing && view.column === (column === 0 ? 'hex' : 'text')) {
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

// Puts the lines in sight, and one more, in the page, as the glue makes them: of the file's
// copy when it has one, and otherwise of the image shown.
export function draw() {
  if (!view) {
    return;
  }
  const first = topLine();
  const { lines } = ask('tovrak_view_lines', [first, linesInSight() + 1]);
  const cursorLine = Math.floor(view.cursor / lineBytes);
  const chosen = selection();
  const clip = (range, from) => (range ? [Math.max(range[0], from), Math.min(range[1], from + lineBytes)] : []);
  const keys = lines.map(({ text, changed }, i) => {
    const lineIndex = first + i;
    const from = lineIndex * lineBytes;
    const marked = view.mark && view.start + from < view.mark[1] && view.start + from + lineBytes > view.mark[0] && view.start + from < view.end;
    const inSelection = chosen && from < chosen[1] && from + lineBytes > chosen[0];
    if (!marked && !inSelection && lineIndex !== cursorLine && changed === null) {
      return { text, key: text };
    }
    const cursor = lineIndex === cursorLine ? [view.cursor, editor.editing, view.column, view.pending] : [];
    const key = [text, ...clip(view.mark, view.start + from), ...clip(chosen, from), ...cursor, changed].join('\u0000');
    return { text, key, lineIndex, changed };
  });
  // Each line is an element of its own, drawn again only when what it shows has changed: a key
  // typed changes a line or two of those in sight.
  if (drawnLines.length !== keys.length || !byteLines.contains(drawnLines[0]?.element ?? null)) {
    drawnLines = keys.map(() => ({ key: null, element: document.createElement('span') }));
    byteLines.replaceChildren(...drawnLines.map((line) => line.element));
  }
  keys.forEach(({ text, key, lineIndex, changed }, i) => {
    const line = drawnLines[i];
    if (line.key !== key) {
      line.key = key;
      line.element.replaceChildren(...(lineIndex === undefined ? [text] : decoratedLine(text, lineIndex, changed)).filter((node) => node !== ''), '\n');
    }
  });
  byteLines.style.top = `${first * lineHeight()}px`;
  byteLines.classList.toggle('insert', editingFile() && insertsHere());
  drawnFirst = first;
}

// Says where the cursor is, as its words and the inspector tell it.
export function cursorShown() {
  if (!view) {
    return;
  }
  showCursor(view, selection(), typing());
  // In sight sideways too: on a narrow screen the text column lies past the box's edge.
  const mark = byteLines.querySelector('.cursor.active');
  if (mark) {
    const box = byteScroll.getBoundingClientRect();
    const at = mark.getBoundingClientRect();
    byteScroll.scrollLeft += Math.max(0, at.right - box.right + 8) - Math.max(0, box.left - at.left + 8);
  }
}

// The Edit switch where the view is of a file; otherwise a note that its bytes are read only.
export function showEditControls() {
  const editable = view.file !== null;
  editSwitch.hidden = !editable;
  editSwitch.setAttribute('aria-pressed', String(editor.editing && editable));
  readOnlyNote.hidden = editable;
  setText(readOnlyNote, view.read_only ?? '');
  editMode.hidden = !(editor.editing && editable);
  setText(editMode, insertsHere() ? 'Insert: typing adds bytes.' : 'Overwrite: typing replaces bytes.');
  editKeys.hidden = !(editor.editing && editable);
  const focused = document.activeElement;
  undoButton.disabled = view.undo === 0;
  redoButton.disabled = view.redo === 0;
  // A focused button disabled hands the focus on, not to the page.
  if ((focused === undoButton || focused === redoButton) && focused.disabled) {
    const other = focused === undoButton ? redoButton : undoButton;
    (other.disabled ? byteScroll : other).focus();
  }
}

// Takes the new document of the view open, as an edit or a pack changes it: its bytes where
// they lie now, its length and line count, and the history. Lays the panel out again when the
// line count changed.
export function takeView(document) {
  const grew = document.lines !== view.lines;
  Object.assign(view, document);
  if (grew) {
    setHeight();
  }
}

// Takes a copy of the view's file for editing, once: false, saying why, when it has none.
export function ensureCopy() {
  if (view.copy) {
    return true;
  }
  const begun = ask('tovrak_edit_begin');
  if (!begun.done) {
    say(begun.message);
    return false;
  }
  takeView(begun.view);
  view.cursor = Math.min(view.cursor, lastCursor());
  return true;
}

// What the focus goes back to when the view closes: the control that opened it, or the one drawn
// in its place since (a mark of the map, a loose run's button), by its key or label.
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
// the row of the file it showed, or to Find.
function giveFocusBack(opener, file) {
  const row = file !== null && file !== undefined ? elements.tableBody.querySelector(`tr[data-number="${file}"]`) : null;
  const to = [findOpener(opener), row].find((element) => element && element.getClientRects().length > 0) ?? findInput;
  to.focus();
}

// Opens the view of the bytes that key names in the image shown, replacing any other; with
// mark, those bytes are marked and the line of the first is brought to the top. With focus, the
// lines take the focus, for the keys to scroll them.
export function viewBytes(key, { mark = null, focus = true } = {}) {
  const where = ask('tovrak_view', [], key);
  if (!where.found) {
    return;
  }
  const opener = focus ? openerOf(document.activeElement) : view?.opener;
  say('');
  view = {
    ...where, mark, opener, lineHeight: 0, cursor: mark ? mark[0] - where.start : 0, anchor: null, column: view?.column ?? 'hex',
    pending: null,
  };
  byteViewTitle.textContent = where.title;
  byteScroll.setAttribute('aria-label', `Lines of ${where.name}`);
  byteView.hidden = false;
  if (editingFile()) {
    ensureCopy();
  }
  showEditControls();
  setHeight();
  scrollToLine(mark ? Math.floor((mark[0] - where.start) / lineBytes) : 0);
  cursorShown();
  if (focus) {
    byteScroll.focus();
  }
}

// Shows the view open in the image shown now: the same bytes where they lie now, or no view
// when it has none.
export function refreshByteView() {
  if (!view) {
    return;
  }
  const where = ask('tovrak_view', [], view.key);
  if (!where.found) {
    const { opener, file } = view;
    const hadFocus = byteView.contains(document.activeElement);
    closeByteView();
    if (hadFocus) {
      giveFocusBack(opener, file);
    }
    return;
  }
  const moved = where.start !== view.start || where.end !== view.end;
  const line = topLine();
  Object.assign(view, where);
  showEditControls();
  if (moved) {
    say('');
    view.mark = null;
    view.cursor = Math.min(view.cursor, lastCursor());
    view.anchor = view.anchor === null ? null : Math.min(view.anchor, lastCursor());
    byteViewTitle.textContent = where.title;
    setHeight();
    scrollToLine(Math.min(line, lastTop()));
  } else {
    draw();
  }
  cursorShown();
}

export function closeByteView() {
  if (view) {
    say('');
  }
  clearCursor();
  view = null;
  drawnFirst = -1;
  byteView.hidden = true;
  byteLines.replaceChildren();
  drawnLines = [];
}

// A change of the text's size changes the lines' height: the panel is laid out again.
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

// The keys that scroll the lines while not editing: the arrows a line, Page Up and Page Down a
// panel less a line, Home and End to the first and the last lines.
export function scrollKey(event) {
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
}

byteClose.addEventListener('click', () => {
  const { opener, file } = view ?? {};
  closeByteView();
  giveFocusBack(opener, file);
});

goToRegion.addEventListener('click', () => viewBytes(goToRegion.dataset.view));
