// Changes and packing: files taken as replacements, and the new image packed from them, as
// tovrak-pack would pack it.

import { api, bufferSize, fileName, fileNumber, mainNumber, mainSize, mod, shown, slot } from './glue.js';
import { announce, elements, state } from './state.js';
import { imageStillReads, readListing, render, showRefusal } from './listing.js';
import { rowControls } from './table.js';

// Reads what of a replacement file any region could hold: no region is longer than the buffer.
async function readReplacement(file) {
  try {
    return { file, bytes: new Uint8Array(await file.slice(0, bufferSize).arrayBuffer()), error: false };
  } catch {
    return { file, bytes: null, error: true };
  }
}

// Takes files as replacements for the image open now: for file number, or each for the file it
// is named after, the others left out and named. Should another image be opened meanwhile, the
// files are dropped with the image they were meant for.
export async function replace(files, number) {
  const session = state.session;
  if (!session) {
    return;
  }
  const taken = [];
  const left = [];
  const read = [];
  for (const file of files) {
    const k = number ?? fileNumber(file.name);
    if (k < 0) {
      left.push(shown(file.name));
    } else {
      read.push([k, await readReplacement(file)]);
      taken.push(fileName(k));
    }
  }
  if (state.session !== session) {
    return;
  }
  for (const [k, replacement] of read) {
    state.replacements.set(k, replacement);
  }
  const messages = [];
  if (taken.length > 0 && update()) {
    messages.push(`${taken.join(', ')} replaced; the new image is offered.`);
  }
  if (left.length > 0) {
    messages.push(`Left out, as neither main.x nor a region's file: ${left.join(', ')}.`);
  }
  announce(messages.join(' '));
}

// Takes the image's own file k back, and moves the focus to the row's Replace, as the Reset
// button that had it is gone; for a file that no row holds, to Replace files.
export function reset(k) {
  state.replacements.delete(k);
  const accepted = update();
  (rowControls(k)?.replaceInput ?? elements.replaceInput).focus();
  announce(`${fileName(k)} is the image's own again${accepted ? '; the new image is offered' : ''}.`);
}

// Packs the replacements into the opened image, as tovrak-pack would, and shows the outcome.
// Returns whether the new image is offered.
export function update() {
  state.packs += 1;
  const refusal = api.packBegin();
  if (refusal) {
    showRefusal(refusal);
    return false;
  }
  const regions = [];
  for (let k = 0; k < mainNumber; k++) {
    if (api.spanValid(k) === 1) {
      regions.push(k);
    }
  }
  const main = state.replacements.get(mainNumber);
  if (main) {
    if (main.error) {
      showRefusal("can't read main.x");
      return false;
    }
    if (main.file.size === mainSize) {
      mod.HEAPU8.set(main.bytes, api.mainPlace());
    }
    const message = api.packMain(main.file.size);
    if (message) {
      showRefusal(message);
      return false;
    }
  }
  for (const k of regions) {
    const replacement = state.replacements.get(k);
    if (!replacement) {
      api.placeOriginal(k);
      continue;
    }
    if (replacement.error) {
      showRefusal(`can't read ${fileName(k)}`);
      return false;
    }
    const count = Math.min(replacement.bytes.length, api.slotRoom());
    if (count > 0) {
      mod.HEAPU8.set(replacement.bytes.subarray(0, count), api.slotPlace());
    }
    api.placed(k, replacement.file.size);
  }
  // A file of a region that the image lacks would be dropped: the lowest that holds bytes.
  let stray = -1;
  for (const [k, replacement] of state.replacements) {
    if (k !== mainNumber && !regions.includes(k) && replacement.file.size > 0 && (stray < 0 || k < stray)) {
      stray = k;
    }
  }
  // Unchanged files give the image again: its own listing, under its own name.
  const changed = state.replacements.size > 0;
  const packRefusal = api.packFinish(stray, changed ? 1 : 0);
  if (packRefusal) {
    showRefusal(packRefusal);
    return false;
  }
  state.refusal = '';
  state.shown = changed ? readListing(api.listing()) : state.opened;
  state.newLength = api.newLength();
  state.newTail = api.newTail() === 1;
  render();
  if (state.newTail) {
    checkTail();
  }
  return true;
}

// A new image that takes its tail from the image file is offered only while that file reads.
async function checkTail() {
  const { session, packs } = state;
  const reads = await imageStillReads();
  if (!reads && state.session === session && state.packs === packs) {
    showRefusal(`can't read ${api.shownName(slot.image)}`);
  }
}
