// The listing of the image shown: read from the library, and shown as its text, table, map and
// bytes; and whether the image's file still reads.

import { api, bufferSize, mainNumber, mod, offsetText } from './glue.js';
import { changedFiles, elements, state } from './state.js';
import { drawMap } from './map.js';
import { fillTable, renderStrays } from './table.js';
import { refreshByteView } from './bytes.js';

// The listing of the image shown, from the glue: its document's rows, each with the cells that
// the text listing gives it, its text, and, for the map and the downloads, its loose bytes and
// which files a split writes.
export function readListing(documentText) {
  const listed = JSON.parse(documentText);
  const cells = api.listingCells().split('\n').map((line) => line.split('\t'));
  const rows = listed.rows.map((row, i) => {
    const number = row.region === 'main' ? mainNumber : parseInt(row.region, 16);
    return {
      kind: row.kind,
      number,
      name: row.region,
      start: row.start,
      end: row.end,
      startText: cells[i][1],
      endText: cells[i][2],
      crc: row.crc32,
      file: row.file,
      cells: cells[i],
      written: api.written(number) === 1,
    };
  });
  const place = api.loose();
  const runs = new DataView(mod.HEAPU8.buffer, place, api.resultSize());
  const loose = [];
  for (let at = 0; at < runs.byteLength; at += 8) {
    const [start, end] = [runs.getUint32(at, true), runs.getUint32(at + 4, true)];
    loose.push([start, end, offsetText(start), offsetText(end)]);
  }
  return { text: api.listingText(), rows, loose };
}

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
  api.restore();
  state.refusal = message;
  state.shown = state.opened;
  render();
}

// Shows the listing shown, and the buffer that holds its image.
export function render() {
  const listing = state.shown;
  elements.refusal.textContent = state.refusal;
  elements.listing.textContent = listing.text;
  fillTable(listing);
  renderStrays();
  drawMap(listing);
  refreshByteView(listing);
  // Until a file is changed, the new image would be the image itself.
  const disable = state.refusal !== '' || changedFiles() === 0;
  if (disable && document.activeElement === elements.downloadNew) {
    elements.replaceInput.focus();
  }
  elements.downloadNew.disabled = disable;
  // For what shows the image shown beside another, such as a comparison with it.
  document.dispatchEvent(new CustomEvent('tovrak-shown'));
}
