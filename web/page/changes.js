// Changes and packing: files taken as replacements, and the new image packed from them by the
// library, as tovrak-pack would pack them from a folder. The pack's checks, its order and its
// refusals are the library's; the script only reads the chosen files, as only a browser can.

import { api, bufferSize, fileName, fileNumber, mod, shown, slot } from './glue.js';
import { announce, changedFiles, elements, state } from './state.js';
import { imageStillReads, readListing, render, showRefusal } from './listing.js';
import { rowControls, showRowMessage } from './table.js';

// The files chosen, as the library's pack asks for them by number: the length of the file for
// k, or -1 when none is chosen; and its first bytes, at most room of them, put at place in the
// module's memory, or 0 when it could not be read.
mod.pageFiles = {
  length: (k) => state.replacements.get(k)?.file.size ?? -1,
  read: (k, place, room) => {
    const { bytes, error } = state.replacements.get(k);
    if (error) {
      return 0;
    }
    mod.HEAPU8.set(bytes.subarray(0, room), place);
    return 1;
  },
};

// The pack of edits that waits for the keys to rest (see packEdits), or null.
const editsRest = 250;
let editsPack = null;

// Reads what of a replacement file any region could hold: no region is longer than the buffer.
async function readReplacement(file) {
  try {
    return { file, bytes: new Uint8Array(await file.slice(0, bufferSize).arrayBuffer()), error: false };
  } catch {
    return { file, bytes: null, error: true };
  }
}

// Shows a refusal or an error beside the control that the user acted on: file k's row, or
// Replace files ('files'); every other such message goes.
function showNear(where, text) {
  elements.tableBody.querySelectorAll('.message').forEach((message) => {
    message.textContent = '';
  });
  elements.replaceMessage.textContent = '';
  if (where === 'files') {
    elements.replaceMessage.textContent = text;
  } else if (where !== undefined) {
    showRowMessage(where, text);
  }
}

// Asks, by the page's dialog, whether to throw away the edits of the files named: resolves true
// to throw them away, false to keep them (Escape keeps them too).
export function askToDropEdits(text) {
  const { editsDialog, editsDialogText, editsKeep, editsDrop } = elements;
  editsDialogText.textContent = text;
  return new Promise((resolve) => {
    const answer = (drop) => {
      editsKeep.onclick = null;
      editsDrop.onclick = null;
      editsDialog.oncancel = null;
      editsDialog.close();
      resolve(drop);
    };
    editsKeep.onclick = () => answer(false);
    editsDrop.onclick = () => answer(true);
    editsDialog.oncancel = (event) => {
      event.preventDefault();
      answer(false);
    };
    editsDialog.showModal();
    editsKeep.focus();
  });
}

// Takes files as replacements for the image open now: for file number, or each for the file it
// is named after, the others left out and named. A file for a part with edits is taken only once
// the user agrees to throw those edits away. Should another image be opened meanwhile, the
// files are dropped with the image they were meant for. where is the control they came from,
// for a refusal to be shown beside: a row's file number, 'files', or none for a drop on the page.
export async function replace(files, number, where = number) {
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
  const messages = [];
  const edited = [...new Set(read.map(([k]) => k))].filter((k) => api.editSteps(k) > 0);
  if (edited.length > 0) {
    const names = edited.map((k) => fileName(k)).join(', ');
    const drop = await askToDropEdits(`${names} ${edited.length === 1 ? 'has' : 'have'} edits. Taking the file chosen throws them away.`);
    if (state.session !== session) {
      return;
    }
    if (!drop) {
      for (let i = read.length - 1; i >= 0; i--) {
        if (edited.includes(read[i][0])) {
          taken.splice(i, 1);
          read.splice(i, 1);
        }
      }
      messages.push(`${names} kept ${edited.length === 1 ? 'its' : 'their'} edits; the file chosen was not taken.`);
    }
  }
  for (const [k, replacement] of read) {
    // A copy with no step left is dropped without asking: it is the file as it was.
    if (api.editLength(k) >= 0) {
      api.editDrop(k);
      state.editGeneration += 1;
    }
    state.replacements.set(k, replacement);
  }
  const accepted = taken.length > 0 && update();
  if (accepted) {
    messages.push(`${taken.join(', ')} replaced; the new image is offered.`);
  } else if (taken.length > 0) {
    messages.push(state.refusal);
  }
  showNear(where, taken.length > 0 && !accepted ? state.refusal : '');
  if (left.length > 0) {
    messages.push(`Left out, as neither main.x nor a region's file: ${left.join(', ')}.`);
  }
  announce(messages.join(' '));
}

// Takes the image's own file k back, and moves the focus to the row's Replace, as the Reset
// button that had it is gone; for a file that no row holds, to Replace files.
export function reset(k) {
  state.replacements.delete(k);
  if (api.editLength(k) >= 0) {
    api.editDrop(k);
    state.editGeneration += 1;
  }
  const accepted = update();
  showNear(k, accepted ? '' : state.refusal);
  (rowControls(k)?.replaceButton ?? rowControls(k)?.tr ?? elements.replaceInput).focus();
  const offered = accepted && changedFiles() > 0 ? '; the new image is offered' : '';
  announce(`${fileName(k)} is the image's own again${offered}.${accepted ? '' : ` ${state.refusal}`}`);
}

// Packs the replacements into the opened image, as tovrak-pack would, and shows the outcome.
// Returns whether the new image is offered.
export function update() {
  clearTimeout(editsPack);
  editsPack = null;
  state.packedGeneration = state.editGeneration;
  state.packs += 1;
  // Unchanged files give the image again: its own listing, under its own name.
  const changed = changedFiles() > 0;
  const refusal = api.pack(changed ? 1 : 0);
  if (refusal) {
    showRefusal(refusal);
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

// Edits are packed once the keys have rested for a moment, not at each keystroke: a pack lists
// the whole image, and typing must stay quick. Whatever saves or shows the new image packs
// what is pending first (packEdits).
document.addEventListener('tovrak-edited', () => {
  // The new image can be asked for at once: its download packs first.
  elements.downloadNew.disabled = changedFiles() === 0;
  clearTimeout(editsPack);
  editsPack = setTimeout(() => {
    editsPack = null;
    packEdits();
  }, editsRest);
});

// Packs the edits not yet packed, if any, saying so when the pack refuses them. Returns whether
// the new image is offered.
export function packEdits() {
  if (state.packedGeneration === state.editGeneration) {
    return state.refusal === '';
  }
  const refused = state.refusal !== '';
  const accepted = update();
  if (!accepted) {
    announce(`The edits are kept, but the new image is refused: ${state.refusal}`);
  } else if (refused) {
    announce('The new image is offered again.');
  }
  return accepted;
}

// A new image that takes its tail from the image file is offered only while that file reads.
async function checkTail() {
  const { session, packs } = state;
  const reads = await imageStillReads();
  if (!reads && state.session === session && state.packs === packs) {
    showRefusal(`can't read ${api.shownName(slot.image)}`);
  }
}
