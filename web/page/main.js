// The page: opens an image, shows its listing, map, table and bytes, offers its files, edits
// them, and packs replaced and edited files back into it. Every rule of the format comes from
// the image library in src/lib through the module's glue (web/glue/), whose documents say what
// to show; no rule lives in the page's script, which only reads files, moves bytes, draws and
// answers the keys. Its modules, which esbuild puts together into the page, each import only
// those above it:
//
//   glue.js         the glue's calls and documents, and the layout's facts
//   state.js        what the page knows of the open image, and its fixed elements
//   controls.js     buttons and file choosers
//   byte_cursor.js  the byte view's cursor in words, and the inspector of the bytes at it
//   byte_view.js    the byte view and its lines, scrolling, and the controls of editing
//   byte_edit.js    editing: the keys, the steps, undo and redo
//   byte_pointer.js the byte view's clicks and drags
//   byte_find.js    go to an offset, and find bytes or text
//   table.js        the table of regions, and the downloads' names and saving
//   map.js          the map of the buffer, and the loose bytes' list
//   listing.js      showing the listing of the image shown
//   changes.js      replacement files and edits, and packing them into a new image
//   compare.js      comparing the image shown with another, and stepping through the differences
//   patches.js      applying a patch to the open image
//   main.js         opening an image, and the page's own choosers, drops and downloads

import { ask, bufferSize, bytesOf, facts, give, shown } from './glue.js';
import { announce, elements, state, unsavedEdits } from './state.js';
import './byte_pointer.js';
import { resetByteView } from './byte_find.js';
import { buildTable, newName, offer, splitName } from './table.js';
import { imageStillReads, showRefusal } from './listing.js';
import { askToDropEdits, packEdits, replace, reset, showNewImageSaved, update } from './changes.js';
import { compareWith, stopComparison } from './compare.js';
import { applyPatch, isPatch } from './patches.js';

const { imageInput, replaceInput, downloadAll, downloadNew } = elements;

document.getElementById('report').textContent = `Report a fault to ${facts.report}.`;

// Opens file as the image, afresh: every replacement and every edit is dropped, the edits only
// once the user agrees when they are not saved. An opening that another overtakes while it
// reads is dropped too. A file that cannot be read is said beside the chooser,
// and leaves the image open, its changes and its new image as they were.
async function openImage(file) {
  state.opening = file;
  let head;
  try {
    head = new Uint8Array(await file.slice(0, bufferSize + 1).arrayBuffer());
  } catch {
    if (state.opening !== file) {
      return;
    }
    state.opening = null;
    const message = `can't read ${shown(file.name)}`;
    if (state.session) {
      elements.openMessage.textContent = message;
      announce(message);
    } else {
      showRefusal(message);
    }
    return;
  }
  if (state.opening !== file) {
    return;
  }
  if (unsavedEdits() && !(await askToDropEdits(`Opening ${shown(file.name)} throws away the edits, which are not saved.`))) {
    if (state.opening === file) {
      state.opening = null;
      announce('The edits are kept; the image was not opened.');
    }
    return;
  }
  if (state.opening !== file) {
    return;
  }
  state.opening = null;
  elements.openMessage.textContent = '';
  elements.replaceMessage.textContent = '';
  give('tovrak_open_place', [], head.subarray(0, bufferSize));
  state.image = file;
  state.session = {};
  state.size = file.size;
  state.name = file.name;
  state.editGeneration = 0;
  state.savedGeneration = 0;
  state.packedGeneration = 0;
  resetByteView();
  state.opened = ask('tovrak_open', [Math.min(head.length, bufferSize), file.size], file.name);
  buildTable(state.opened, { replace, reset, download: downloadFile });
  elements.imageView.hidden = false;
  stopComparison();
  update();
  // Focus on what is gone goes to the listing.
  const focused = document.activeElement;
  if (focused === null || focused === document.body || !focused.checkVisibility()) {
    elements.listing.focus();
  }
  announce(`${shown(file.name)} is open.`);
}

// Each choice opens its image afresh, the same file again included: the chooser is cleared, or
// the browser would not tell of a second choice of the same file.
imageInput.addEventListener('change', () => {
  const [file] = imageInput.files;
  imageInput.value = '';
  if (file) {
    openImage(file);
  }
});
replaceInput.addEventListener('change', () => {
  const files = [...replaceInput.files];
  replaceInput.value = '';
  replace(files, undefined, 'files');
});

// A drop is one image to open, one to compare with, or files for the image open, never a guess
// between them. On the Image section, or anywhere while no image is open, one file opens as the
// image; on the Compare section, one patch is applied to the image open, and one other file is
// compared with it; anywhere else, with
// an image open, the files replace those named main.x or NN.bin, and the others are left out
// and named.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('drop-target');
});
document.addEventListener('dragleave', () => document.body.classList.remove('drop-target'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('drop-target');
  const files = [...event.dataTransfer.files];
  if (files.length === 0) {
    return;
  }
  const onOpener = event.target instanceof Element && event.target.closest('#open-area') !== null;
  const onCompare = event.target instanceof Element && event.target.closest('#compare-area') !== null;
  if (state.session && onCompare) {
    if (files.length === 1) {
      // A patch is applied; any other file is an image to compare with.
      isPatch(files[0]).then((patch) => (patch ? applyPatch(files[0]) : compareWith(files[0])));
    } else {
      announce(`Drop one image at a time to compare with it: ${files.length} files were dropped.`);
    }
  } else if (state.session && !onOpener) {
    replace(files);
  } else if (files.length === 1) {
    openImage(files[0]);
  } else {
    announce(`Drop one image at a time to open it: ${files.length} files were dropped.`);
  }
});

// File k as the page offers it, the edits packed first: what tovrak writes of the new image, or
// the file as the page has it while the new image is refused.
function downloadFile(k) {
  packEdits();
  const row = state.shown.rows.find((r) => r.number === k);
  if (row?.download) {
    offer([bytesOf('tovrak_file', [k])], row.file_name);
  }
}

// All the files of the image shown, each as downloadFile offers it.
downloadAll.addEventListener('click', () => {
  const packed = packEdits();
  const generation = state.editGeneration;
  offer([bytesOf('tovrak_split_zip')], splitName());
  if (packed) {
    state.savedGeneration = generation;
  }
});

// The new image: the buffer's bytes, then, for an image longer than the buffer, the rest of the
// image file, which the download reads from the file as it saves, checked first to still read.
// Firefox keeps such a download lazy only when the buffer's part is a blob of its own making
// (Response.blob); of an array of bytes, it would first read the whole file into memory.
downloadNew.addEventListener('click', async () => {
  if (!packEdits() || state.refusal !== '') {
    return;
  }
  const generation = state.editGeneration;
  const head = bytesOf('tovrak_new_image');
  const name = newName();
  if (!state.shown.new_tail) {
    offer([head], name);
    state.savedGeneration = generation;
    showNewImageSaved();
    return;
  }
  const { session, packs } = state;
  const [reads, headBlob] = await Promise.all([imageStillReads(), new Response(head).blob()]);
  if (state.session !== session || state.packs !== packs) {
    return;
  }
  if (!reads) {
    showRefusal(`can't read ${shown(state.name)}`);
    announce('');
    return;
  }
  offer([headBlob, state.image.slice(bufferSize)], name);
  state.savedGeneration = generation;
  showNewImageSaved();
});

// Leaving the page with edits not saved asks first.
window.addEventListener('beforeunload', (event) => {
  if (unsavedEdits()) {
    event.preventDefault();
    event.returnValue = '';
  }
});

document.documentElement.dataset.ready = 'true';
