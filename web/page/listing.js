// The listing of the image shown, as the glue's document gives it, shown as its text, table, map
// and bytes; and whether the image's file still reads.

import { ask, bufferSize } from './glue.js';
import { changedFiles, elements, state } from './state.js';
import { drawMap } from './map.js';
import { fillTable, renderStrays } from './table.js';
import { refreshByteView } from './byte_view.js';

// Whether the image file still reads as it did when it was opened, as a new image that takes
// its tail from the file needs: its size the same, the tail's first and last bytes readable. A
// file changed in place with its size kept is beyond what a browser lets a page see.
export async function imageStillReads() {
  const file = state.image;
  if (file.size !== state.size) {
    return false;
  }
  try {
    const first = await file.slice(bufferSize, bufferSize + 1).arrayBuffer();
    const last = await file.slice(state.size - 1, state.size).arrayBuffer();
    return first.byteLength === 1 && last.byteLength === 1;
  } catch {
    return false;
  }
}

// Shows the refusal as the alert; the image open, if any, is shown as it was opened.
export function showRefusal(message) {
  if (!state.opened) {
    elements.refusal.textContent = message;
    return;
  }
  state.refusal = message;
  state.shown = ask('tovrak_refuse', [], message);
  render();
}

// Shows the listing shown, and the buffer that holds its image.
export function render() {
  const listing = state.shown;
  state.changes.changed = listing.changed;
  elements.refusal.textContent = state.refusal;
  elements.listing.textContent = listing.text;
  fillTable(listing);
  renderStrays(listing);
  drawMap(listing);
  refreshByteView();
  // Until a file is changed, the new image would be the image itself.
  const disable = state.refusal !== '' || changedFiles() === 0;
  if (disable && document.activeElement === elements.downloadNew) {
    elements.replaceInput.focus();
  }
  elements.downloadNew.disabled = disable;
  // For what shows the image shown beside another, such as a comparison with it.
  document.dispatchEvent(new CustomEvent('tovrak-shown'));
}
