// The pointer in the byte view: a click puts the cursor on a byte, in that byte's column. While
// editing, a drag selects the bytes it passes; otherwise it selects the lines' text, to copy, as
// it always did, and only a click that selects no text moves the cursor.

import { elements } from './state.js';
import { columns, cursorShown, draw, drawnFirst, editingFile, lastCursor, lineBytes, lineHeight, view, viewLength } from './byte_view.js';
import { moveCursor } from './byte_edit.js';

const { byteScroll, byteLines } = elements;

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

let dragFrom = null;
byteLines.addEventListener('mousedown', (event) => {
  if (!view || !editingFile() || event.button !== 0) {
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
  if (!view || editingFile() || !document.getSelection().isCollapsed) {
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
  cursorShown();
});
document.addEventListener('mouseup', () => {
  dragFrom = null;
});
