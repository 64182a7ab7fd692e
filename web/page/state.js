// What the page knows of the open image, the page's fixed elements, and its status line.

const $ = (id) => document.getElementById(id);
export const elements = {
  imageInput: $('image-input'),
  replaceInput: $('replace-files'),
  refusal: $('refusal'),
  status: $('status'),
  imageView: $('image-view'),
  listing: $('listing'),
  map: $('map'),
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
};

// A file chosen as a replacement is read once, when it is chosen, as far as any region could
// hold it; its size is the whole file's.
export const state = {
  image: null, // the File
  opening: null, // the File being opened, until it is open or another takes its place
  session: null, // a token of its own for each image opened: work begun for another is dropped
  size: 0, // the file's size when it was opened
  name: '',
  opened: null, // the listing of the image as opened
  shown: null, // the listing shown: the opened image's, or the new one's
  replacements: new Map(), // file number (255 for main.x) -> { file, bytes, error }
  refusal: '',
  packs: 0, // counts the packs, so that a check of the file knows whether it is still current
  newLength: 0,
  newTail: false,
};

export function announce(text) {
  elements.status.textContent = text;
}
