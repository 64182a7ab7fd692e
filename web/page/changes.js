// Changes and packing: files taken as replacements, and the new image packed from them by the
// library, as tovrak-pack would pack them from a folder. The pack's checks, its order and its
// refusals are the library's; the script only reads the chosen files, as only a browser can, and
// hands them to the glue as they are chosen.

import { ask, bufferSize, call, fileNumber, give, shown } from './glue.js';
import { announce, changedFiles, elements, state } from './state.js';
import { imageStillReads, render, showRefusal } from './listing.js';
import { fillTable, newName, rowControls, rowsShowEdits, showRowMessage } from './table.js';

// The pack of edits that waits for the keys to rest (see packEdits), or null, and when the last
// key came: one timer waits, set again when it ends too soon, rather than one for each key.
const editsRest = 250;
let editsPack = null;
let lastEdit = 0;

// Reads what of a replacement file any region could hold: no region is longer than the buffer.
async function readReplacement(file) {
  try {
    return { file, bytes: new Uint8Array(await file.slice(0, bufferSize).arrayBuffer()), error: false };
  } catch {
    return { file, bytes: null, error: true };
  }
}

// Shows a refusal or an error beside the control that the user acted on: file k's row, Replace
// files ('files') or Apply a patch ('patch'); every other such message goes.
export function showNear(where, text) {
  elements.tableBody.querySelectorAll('.message').forEach((message) => {
    message.textContent = '';
  });
  elements.replaceMessage.textContent = '';
  elements.patchMessage.textContent = '';
  if (where === 'files') {
    elements.replaceMessage.textContent = text;
  } else if (where === 'patch') {
    elements.patchMessage.textContent = text;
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
// for a refusal to be shown beside: a row's file number, 'files', 'patch', or none for a drop on
// the page.
export async function replace(files, number, where = number) {
  const session = state.session;
  if (!session) {
    return;
  }
  const left = [];
  // Each file taken: its number, its name as the listing names it, and what of it was read.
  const read = [];
  for (const file of files) {
    const k = number ?? fileNumber(file.name);
    if (k < 0) {
      left.push(shown(file.name));
    } else {
      const name = number === undefined ? file.name : state.opened.rows.find((row) => row.number === k).file_name;
      read.push({ k, name, replacement: await readReplacement(file) });
    }
  }
  if (state.session !== session) {
    return;
  }
  const messages = [];
  const { edited: withEdits } = ask('tovrak_changes');
  const edited = [...new Map(read.filter(({ k }) => withEdits.includes(k)).map(({ k, name }) => [k, name])).values()];
  if (edited.length > 0) {
    const names = edited.join(', ');
    const drop = await askToDropEdits(`${names} ${edited.length === 1 ? 'has' : 'have'} edits. Taking the file chosen throws them away.`);
    if (state.session !== session) {
      return;
    }
    if (!drop) {
      for (let i = read.length - 1; i >= 0; i--) {
        if (withEdits.includes(read[i].k)) {
          read.splice(i, 1);
        }
      }
      messages.push(`${names} kept ${edited.length === 1 ? 'its' : 'their'} edits; the file chosen was not taken.`);
    }
  }
  for (const { k, replacement } of read) {
    const { file, bytes, error } = replacement;
    if (!error) {
      give('tovrak_choice_place', [k, bytes.length], bytes);
    }
    // Any copy of k goes with it: one with no step left is dropped without asking, as it is the
    // file as it was.
    state.editGeneration += call('tovrak_choose', [k, file.size, error ? 0 : 1], file.name);
  }
  const taken = read.map(({ name }) => name);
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

// Takes the image's own file k, called name, back, and moves the focus to the row's Replace, as
// the Reset button that had it is gone; for a file that no row holds, to Replace files.
export function reset(k, name) {
  state.editGeneration += call('tovrak_reset', [k]);
  const accepted = update();
  showNear(k, accepted ? '' : state.refusal);
  (rowControls(k)?.replaceButton ?? rowControls(k)?.tr ?? elements.replaceInput).focus();
  const offered = accepted && changedFiles() > 0 ? '; the new image is offered' : '';
  announce(`${name} is the image's own again${offered}.${accepted ? '' : ` ${state.refusal}`}`);
}

// Packs the changes into the opened image, as tovrak-pack would, and shows the outcome. Returns
// whether the new image is offered.
export function update() {
  clearTimeout(editsPack);
  editsPack = null;
  state.packedGeneration = state.editGeneration;
  state.packs += 1;
  // No file holds it until it is saved.
  state.shown = ask('tovrak_pack', [], `${newName()} (not saved)`);
  state.changes = ask('tovrak_changes');
  state.refusal = state.shown.refusal ?? '';
  render();
  if (state.refusal !== '') {
    return false;
  }
  if (state.shown.new_tail) {
    checkTail();
  }
  return true;
}

// The new image, saved: named as it is.
export function showNewImageSaved() {
  state.shown = ask('tovrak_name_new_image', [], newName());
  elements.listing.textContent = state.shown.text;
}

// Edits are packed once the keys have rested for a moment, not at each keystroke: a pack lists
// the whole image, and typing must stay quick. Whatever saves or shows the new image packs
// what is pending first (packEdits).
function packOnceRested() {
  const rested = performance.now() - lastEdit;
  if (rested < editsRest) {
    editsPack = setTimeout(packOnceRested, editsRest - rested);
    return;
  }
  editsPack = null;
  packEdits();
}

document.addEventListener('tovrak-edited', () => {
  // The new image can be asked for at once: its download packs first.
  elements.downloadNew.disabled = changedFiles() === 0;
  // A file edited now, or no longer: its row's Reset and downloads from this key on.
  if (!rowsShowEdits(state.changes.edited)) {
    fillTable(ask('tovrak_listing'));
  }
  lastEdit = performance.now();
  if (editsPack === null) {
    editsPack = setTimeout(packOnceRested, editsRest);
  }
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
    showRefusal(`can't read ${shown(state.name)}`);
  }
}
