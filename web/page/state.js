// What the page knows of the open image, the page's fixed elements, and its status line.

const $ = (id) => document.getElementById(id);
export const elements = {
  imageInput: $('image-input'),
  openMessage: $('open-message'),
  replaceInput: $('replace-files'),
  replaceMessage: $('replace-message'),
  refusal: $('refusal'),
  status: $('status'),
  imageView: $('image-view'),
  listing: $('listing'),
  mapBox: $('map-box'),
  mapInner: $('map-inner'),
  map: $('map'),
  mapScale: $('map-scale'),
  mapLabels: $('map-labels'),
  mapCaption: $('map-caption'),
  looseList: $('loose-list'),
  tableBody: document.querySelector('#regions tbody'),
  strays: $('strays'),
  downloadAll: $('download-all'),
  downloadNew: $('download-new'),
  findInput: $('find-input'),
  findNext: $('find-next'),
  bytesStatus: $('bytes-status'),
  byteView: $('byte-view'),
  byteViewTitle: $('byte-view-title'),
  byteClose: $('byte-close'),
  gotoInput: $('goto-input'),
  byteScroll: $('byte-scroll'),
  byteSpacer: $('byte-spacer'),
  byteLines: $('byte-lines'),
  byteCursor: $('byte-cursor'),
  pasteCatcher: $('paste-catcher'),
  inspector: document.querySelector('#inspector tbody'),
  tableEntry: $('table-entry'),
  tableEntryText: $('table-entry-text'),
  goToRegion: $('go-to-region'),
  editSwitch: $('edit-switch'),
  readOnlyNote: $('read-only-note'),
  editMode: $('edit-mode'),
  editKeys: $('edit-keys'),
  undoButton: $('undo'),
  redoButton: $('redo'),
  editsDialog: $('edits-dialog'),
  editsDialogText: $('edits-dialog-text'),
  editsKeep: $('edits-keep'),
  editsDrop: $('edits-drop'),
  compareArea: $('compare-area'),
  compareInput: $('compare-input'),
  compareStatus: $('compare-status'),
  compareProgressLine: $('compare-progress-line'),
  compareProgress: $('compare-progress'),
  compareCancel: $('compare-cancel'),
  compareView: $('compare-view'),
  compareHeader: $('compare-header'),
  previousDifference: $('previous-difference'),
  nextDifference: $('next-difference'),
  stopComparing: $('stop-comparing'),
  differencesBody: document.querySelector('#differences tbody'),
  compareMap: $('compare-map'),
  compareBytes: $('compare-bytes'),
  compareBytesTitle: $('compare-bytes-title'),
  compareLines: $('compare-lines'),
  patchInput: $('patch-input'),
  patchMessage: $('patch-message'),
  downloadPatch: $('download-patch'),
  downloadPatchWhy: $('download-patch-why'),
  downloadParts: $('download-parts'),
  downloadPartsWhy: $('download-parts-why'),
  downloadPatched: $('download-patched'),
};

// What the page knows of the open image:
//   image         the File
//   opening       the File being opened, until it is open or another takes its place
//   session       a token of its own for each image opened: work begun for another is dropped
//   size, name    the file's size and name when it was opened
//   opened        the listing's document of the image as opened, for the table's rows
//   shown         the listing's document of the image shown: the opened image's, or the new one's
//   refusal       the refusal shown, or ''
//   changes       the changes' document: how many files are changed, and which have edits
//   packs         counts the packs, so that a check of the file knows whether it is still current
//   editGeneration   counts the steps done, undone, redone and dropped,
//   savedGeneration  and what it was when the new image, or all the files, were last saved,
//   packedGeneration and when the edits were last packed
export const state = {
  image: null,
  opening: null,
  session: null,
  size: 0,
  name: '',
  opened: null,
  shown: null,
  refusal: '',
  changes: { changed: 0, edited: [] },
  packs: 0,
  editGeneration: 0,
  savedGeneration: 0,
  packedGeneration: 0,
};

export function announce(text) {
  elements.status.textContent = text;
}

// A count of bytes in words: "1 byte", "2 bytes".
export const byteCount = (count) => (count === 1 ? '1 byte' : `${count} bytes`);

// How many files differ from the image's own: those chosen and those edited.
export const changedFiles = () => state.changes.changed;

// Whether edits have been made since the new image was last saved.
export const unsavedEdits = () => state.changes.edited.length > 0 && state.editGeneration !== state.savedGeneration;
