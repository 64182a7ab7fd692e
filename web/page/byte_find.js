// Going to an offset in the byte view, and finding bytes or text anywhere in the buffer: the
// glue reads the offset typed and what to find, and names what holds a match; this opens the
// view of it with the match marked.

import { ask } from './glue.js';
import { elements, state } from './state.js';
import { closeByteView, cursorShown, lineBytes, say, scrollToLine, topLine, view, viewBytes } from './byte_view.js';

const { gotoInput, findInput, findNext } = elements;

// Where the last match began: the next search starts just after it.
let lastMatch = -1;

// For an image opened afresh: no view, and the next search from the start.
export function resetByteView() {
  closeByteView();
  lastMatch = -1;
  say('');
}

function goTo() {
  if (!view) {
    return;
  }
  const where = ask('tovrak_go_to', [], gotoInput.value);
  if (where.message) {
    say(where.message);
    return;
  }
  view.mark = [where.at, where.at + 1];
  Object.assign(view, { cursor: where.at - view.start, anchor: null, pending: null });
  const line = Math.floor((where.at - view.start) / lineBytes);
  scrollToLine(line);
  cursorShown();
  // Near the end the panel stops short of bringing the line to the top.
  say(topLine() === line ? `${where.at_text} is at the top` : `${where.at_text} is marked`);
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
  const from = lastMatch + 1;
  const found = ask('tovrak_find', [from], findInput.value);
  if (!found.found) {
    say('not found');
    return;
  }
  lastMatch = found.at;
  viewBytes(found.view, { mark: [found.at, found.at + found.length], focus: false });
  say(`found at ${found.at_text} in ${found.holder}${found.again ? ', from the start again' : ''}`);
}

findNext.addEventListener('click', find);
findInput.addEventListener('keydown', (event) => {
  if (event.key === 'Enter') {
    event.preventDefault();
    find();
  }
});
