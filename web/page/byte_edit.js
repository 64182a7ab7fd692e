// Editing in the byte view: the Edit switch, the keys that move the cursor, select, type,
// insert, delete, paste, undo and redo, each turned into a call of the glue, which makes the
// step and says where the cursor goes and what to say; the library keeps the copies and their
// history. Each step is told to the page by a tovrak-edited event, for the changed files to be
// packed.

import { ask, give } from './glue.js';
import { elements, state } from './state.js';
import {
  cursorShown, draw, editingFile, editor, ensureCopy, insertsHere, lastCursor, lineBytes, linesInSight, say, scrollKey,
  scrollToLine, selection, showEditControls, takeView, topLine, view, viewBytes,
} from './byte_view.js';

const { byteScroll, editSwitch, pasteCatcher, undoButton, redoButton } = elements;

editSwitch.addEventListener('click', () => {
  editor.editing = !editor.editing;
  view.pending = null;
  // The copy is taken now, not at the first key, which then only makes its step.
  const copied = !editor.editing || ensureCopy();
  view.cursor = Math.min(view.cursor, lastCursor());
  showEditControls();
  draw();
  cursorShown();
  if (copied) {
    say(editor.editing ? `Editing ${view.name}.` : `${view.name} is no longer being edited.`);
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
    scrollToLine(Math.min(line - inSight + 1, Math.max(0, view.lines - inSight)));
  } else {
    draw();
  }
  cursorShown();
}

// Moves the cursor to i; with extend, the selection runs from where it was.
export function moveCursor(i, extend) {
  if (extend && view.anchor === null) {
    view.anchor = view.cursor;
  } else if (!extend) {
    view.anchor = null;
  }
  view.cursor = Math.max(0, Math.min(i, lastCursor()));
  view.pending = null;
  cursorInSight();
}

// Shows what an edit of the glue did: the view's file after its step, done, undone or redone,
// with the cursor where the glue puts it, and its message.
function shownAfter(result) {
  state.changes = result.changes;
  if (!result.done) {
    if (result.message) {
      say(result.message);
    }
    return false;
  }
  takeView(result.view);
  Object.assign(view, { anchor: null, pending: null, mark: null });
  view.cursor = Math.max(0, Math.min(result.cursor, lastCursor()));
  showEditControls();
  cursorInSight();
  state.editGeneration += 1;
  document.dispatchEvent(new CustomEvent('tovrak-edited'));
  if (result.message) {
    say(result.message);
  }
  return true;
}

// Where typing goes: the selection, or the cursor alone.
const place = () => selection() ?? [view.cursor, view.cursor];

// Puts bytes where the cursor or the selection is, as the glue puts them; fill, for a key
// typed, fills a selection with its byte.
function put(bytes, fill) {
  if (!ensureCopy()) {
    return false;
  }
  give('tovrak_edit_place', [bytes.length], bytes);
  return shownAfter(ask('tovrak_edit_put', [...place(), insertsHere() ? 1 : 0, fill ? 1 : 0]));
}

// Deletes the selection, or the byte at the cursor (forward) or before it.
function remove(forward) {
  if (ensureCopy()) {
    shownAfter(ask('tovrak_edit_delete', [...place(), forward ? 1 : 0]));
  }
}

// Undoes or redoes the last step, of whichever file it was, and shows that file at it.
export function undoOrRedo(undo) {
  const result = ask(undo ? 'tovrak_undo' : 'tovrak_redo');
  if (!result.done) {
    say(result.message);
    return;
  }
  if (!view || view.key !== result.view.key) {
    viewBytes(result.view.key, { focus: false });
  }
  shownAfter(result);
}

undoButton.addEventListener('click', () => undoOrRedo(true));
redoButton.addEventListener('click', () => undoOrRedo(false));

const hexDigit = /^[0-9a-fA-F]$/;

// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y: the whole history, editing or not, as the buttons.
function historyKey(event) {
  const lower = event.key.toLowerCase();
  if (!event.ctrlKey || event.altKey || event.metaKey || (lower !== 'z' && lower !== 'y')) {
    return false;
  }
  undoOrRedo(lower === 'z' && !event.shiftKey);
  return true;
}

// Ctrl with a key: undo, redo, the ends of the file, and paste; the others are the browser's.
function controlKey(event) {
  if (historyKey(event)) {
    return true;
  }
  if (event.key === 'Home' || event.key === 'End') {
    moveCursor(event.key === 'Home' ? 0 : lastCursor(), event.shiftKey);
  } else {
    if (event.key.toLowerCase() === 'v') {
      catchPaste();
    }
    return false;
  }
  return true;
}

// The keys that move the cursor, or select with Shift.
function moveKey(event) {
  const line = view.cursor - (view.cursor % lineBytes);
  const page = lineBytes * Math.max(1, linesInSight() - 1);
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
  if (!(event.key in moves)) {
    return false;
  }
  moveCursor(moves[event.key], event.shiftKey);
  return true;
}

// Insert switches the mode, where the file's length can change.
function switchMode() {
  if (view.fixed_length !== null) {
    say(view.fixed_length);
    return;
  }
  editor.inserting = !editor.inserting;
  view.cursor = Math.min(view.cursor, lastCursor());
  showEditControls();
  draw();
  cursorShown();
  say(editor.inserting ? 'Insert: typing adds bytes.' : 'Overwrite: typing replaces bytes.');
}

// The other keys while editing: Tab between the columns, Insert, deleting, Escape, and typing.
function typeKey(event) {
  const { key, shiftKey: shift } = event;
  if (key === 'Tab' && (shift ? view.column === 'text' : view.column === 'hex')) {
    view.column = shift ? 'hex' : 'text';
    view.pending = null;
    draw();
    cursorShown();
  } else if (key === 'Insert') {
    switchMode();
  } else if (key === 'Delete' || key === 'Backspace') {
    remove(key === 'Delete');
  } else if (key === 'Escape' && (view.pending !== null || view.anchor !== null)) {
    view.pending = null;
    view.anchor = null;
    draw();
    cursorShown();
  } else if (key.length === 1 && view.column === 'hex' && hexDigit.test(key)) {
    typeDigit(key.toLowerCase());
  } else if (key.length === 1 && view.column === 'text' && key >= ' ' && key <= '~') {
    put(new Uint8Array([key.charCodeAt(0)]), true);
  } else {
    return false;
  }
  return true;
}

// The keys while editing. Keys with Alt or Meta, Ctrl with any other key, and Tab out of the
// view are the browser's.
function editKey(event) {
  if (event.altKey || event.metaKey) {
    return;
  }
  const handled = event.ctrlKey ? controlKey(event) : moveKey(event) || typeKey(event);
  if (handled) {
    event.preventDefault();
  }
}

byteScroll.addEventListener('keydown', (event) => {
  if (view && editingFile()) {
    editKey(event);
  } else if (view && historyKey(event)) {
    event.preventDefault();
  } else {
    scrollKey(event);
  }
});

// A hex digit typed: the first waits, shown in the cursor's place, and the second puts the byte.
function typeDigit(digit) {
  if (view.pending === null) {
    view.pending = digit;
    draw();
    cursorShown();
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
  if (ensureCopy()) {
    shownAfter(ask('tovrak_edit_paste', [...place(), insertsHere() ? 1 : 0], text));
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
  if (view && editingFile()) {
    pasteText(event.clipboardData?.getData('text/plain') ?? '');
  }
});

byteScroll.addEventListener('paste', (event) => {
  if (!view || !editingFile()) {
    return;
  }
  event.preventDefault();
  pasteText(event.clipboardData?.getData('text/plain') ?? '');
});
