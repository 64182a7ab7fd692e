// Opening an image, and showing the listing of the image shown: its text, table, map and bytes.

import { api, bufferSize, mainNumber, mod, offsetText, putName, shown, slot } from './glue.js';
import { announce, elements, state } from './state.js';
import { update } from './changes.js';
import { drawMap } from './map.js';
import { buildTable, fillTable, newName, renderStrays } from './table.js';
import { refreshByteView, resetByteView } from './bytes.js';

const shortKind = { end_of_table: 'end', out_of_range: 'out' };

// The listing of the image shown, from the glue: its document's rows, its text, and, for the
// map and the downloads, its loose bytes and which files a split writes.
export function readListing(documentText) {
  const listed = JSON.parse(documentText);
  const rows = listed.rows.map((row) => {
    const number = row.region === 'main' ? mainNumber : parseInt(row.region, 16);
    return {
      kind: shortKind[row.kind] ?? row.kind,
      number,
      name: row.region,
      start: row.start,
      end: row.end,
      startText: offsetText(row.start),
      endText: offsetText(row.end),
      crc: row.crc32,
      file: row.file,
      written: row.kind === 'main' || (row.kind === 'valid' && api.written(number) === 1),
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

// Opens file as the image, afresh: every replacement is dropped. An opening that another
// overtakes while it reads is dropped too.
export async function openImage(file) {
  state.opening = file;
  let head;
  try {
    head = new Uint8Array(await file.slice(0, bufferSize + 1).arrayBuffer());
  } catch {
    if (state.opening === file) {
      state.opening = null;
      showRefusal(`can't read ${shown(file.name)}`);
    }
    return;
  }
  if (state.opening !== file) {
    return;
  }
  state.opening = null;
  const loaded = Math.min(head.length, bufferSize);
  mod.HEAPU8.set(head.subarray(0, loaded), api.beginLoad());
  state.image = file;
  state.session = {};
  state.size = file.size;
  state.name = file.name;
  state.replacements.clear();
  putName(slot.image, file.name);
  putName(slot.newImage, newName());
  resetByteView();
  state.opened = readListing(api.open(loaded, file.size, file.size > bufferSize ? 1 : 0));
  buildTable(state.opened);
  elements.imageView.hidden = false;
  update();
  announce(`${api.shownName(slot.image)} is open.`);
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
  elements.downloadNew.disabled = state.refusal !== '';
}
