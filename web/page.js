// The page: opens an image, shows its listing, map and table, offers its files, and packs
// replaced files back into it. Every rule of the format comes from the image library through
// the module's glue (web/glue.cpp); this script only moves files and bytes and draws.

/* global createTovrak */

// The page fetches nothing. Without fetch, the module takes its code from the page itself rather
// than asking for it by a data: URL, which the page's policy would refuse.
globalThis.fetch = undefined;
const mod = await createTovrak();
// Names go in as UTF-8 bytes through the module's heap, by namePlace, never as strings: a string
// argument would go on the module's stack, and be cut at a NUL.
const api = {
  beginLoad: mod.cwrap('tovrak_begin_load', 'number', []),
  image: mod.cwrap('tovrak_image', 'number', []),
  layout: mod.cwrap('tovrak_layout', 'number', ['number']),
  fileName: mod.cwrap('tovrak_file_name', 'string', ['number']),
  namePlace: mod.cwrap('tovrak_name_place', 'number', ['number', 'number']),
  shownName: mod.cwrap('tovrak_shown_name', 'string', ['number']),
  open: mod.cwrap('tovrak_open', 'string', ['number', 'number', 'number']),
  listing: mod.cwrap('tovrak_listing', 'string', []),
  listingText: mod.cwrap('tovrak_listing_text', 'string', []),
  loose: mod.cwrap('tovrak_loose', 'number', []),
  written: mod.cwrap('tovrak_written', 'number', ['number']),
  restore: mod.cwrap('tovrak_restore', null, []),
  fileNumber: mod.cwrap('tovrak_file_number', 'number', []),
  file: mod.cwrap('tovrak_file', 'number', ['number']),
  splitZip: mod.cwrap('tovrak_split_zip', 'number', []),
  resultSize: mod.cwrap('tovrak_result_size', 'number', []),
  packBegin: mod.cwrap('tovrak_pack_begin', 'string', []),
  spanValid: mod.cwrap('tovrak_span_valid', 'number', ['number']),
  mainPlace: mod.cwrap('tovrak_main_place', 'number', []),
  packMain: mod.cwrap('tovrak_pack_main', 'string', ['number']),
  slotPlace: mod.cwrap('tovrak_slot_place', 'number', []),
  slotRoom: mod.cwrap('tovrak_slot_room', 'number', []),
  placed: mod.cwrap('tovrak_placed', null, ['number', 'number']),
  placeOriginal: mod.cwrap('tovrak_place_original', null, ['number']),
  packFinish: mod.cwrap('tovrak_pack_finish', 'string', ['number', 'number']),
  newLength: mod.cwrap('tovrak_new_length', 'number', []),
  newTail: mod.cwrap('tovrak_new_tail', 'number', []),
};
const slot = { image: 0, newImage: 1, file: 2 };
const encoder = new TextEncoder();

// Hands name to the glue in slot. The heap may grow to make room, so it is looked up after.
function putName(which, name) {
  const bytes = encoder.encode(name);
  const place = api.namePlace(which, bytes.length);
  mod.HEAPU8.set(bytes, place);
}

// The name as messages show it, control characters escaped, as the programs show them.
function shown(name) {
  putName(slot.file, name);
  return api.shownName(slot.file);
}

// The region whose file the name is, 255 for main.x, or -1.
function fileNumber(name) {
  putName(slot.file, name);
  return api.fileNumber();
}
// An offset as the listing shows it: "0x" and eight hex digits of its magnitude, after a "-"
// when it is negative.
const offsetText = (value) => `${value < 0 ? '-' : ''}0x${Math.abs(value).toString(16).padStart(8, '0')}`;

const bufferSize = api.layout(0);
const layout = {
  table: [api.layout(1), api.layout(2)],
  main: [api.layout(3), api.layout(4)],
};
const mainSize = layout.main[1] - layout.main[0];
const mainNumber = api.layout(5);
const shortKind = { end_of_table: 'end', out_of_range: 'out' };

// The listing of the image shown, from the glue: its document's rows, its text, and, for the
// map and the downloads, its loose bytes and which files a split writes.
function readListing(documentText) {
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

const $ = (id) => document.getElementById(id);
const imageInput = $('image-input');
const replaceInput = $('replace-files');
const refusalText = $('refusal');
const statusText = $('status');
const listingText = $('listing');
const map = $('map');
const mapLabels = $('map-labels');
const mapCaption = $('map-caption');
const tableBody = document.querySelector('#regions tbody');
const strayList = $('strays');
const downloadAll = $('download-all');
const downloadNew = $('download-new');

// What the page knows of the open image. A file chosen as a replacement is read once, when it is
// chosen, as far as any region could hold it; its size is the whole file's.
const state = {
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

// Browsers cancel a download whose name is longer than the file system takes: names offered are
// cut to this many bytes of UTF-8, at a character's end.
const downloadNameBytes = 240;

const utf8Length = (codePoint) => (codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4);

// base cut short, then suffix, in at most downloadNameBytes bytes.
function downloadName(base, suffix) {
  let room = downloadNameBytes - encoder.encode(suffix).length;
  let kept = '';
  for (const character of base) {
    room -= utf8Length(character.codePointAt(0));
    if (room < 0) {
      break;
    }
    kept += character;
  }
  return kept + suffix;
}

// NAME.EXT gives NAME-new.EXT and NAME-split.zip; a name without an extension, or with one too
// long to keep, NAME-new.
function nameParts(name) {
  const dot = name.lastIndexOf('.');
  const extension = dot > 0 ? name.slice(dot) : '';
  return encoder.encode(extension).length + 16 <= downloadNameBytes ? [name.slice(0, name.length - extension.length), extension] : [name, ''];
}
const newName = () => downloadName(nameParts(state.name)[0], `-new${nameParts(state.name)[1]}`);
const splitName = () => downloadName(nameParts(state.name)[0], '-split.zip');

const fileName = (k) => api.fileName(k);

function announce(text) {
  statusText.textContent = text;
}

// Offers bytes for download under name, as the browser saves a file.
function offer(parts, name) {
  const url = URL.createObjectURL(new Blob(parts, { type: 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  announce(`${shown(name)} is offered for download.`);
}

// The result of the last call of the glue, copied out of the module's memory.
function result(place) {
  return mod.HEAPU8.slice(place, place + api.resultSize());
}

// Opens file as the image, afresh: every replacement is dropped. An opening that another
// overtakes while it reads is dropped too.
async function openImage(file) {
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
  state.opened = readListing(api.open(loaded, file.size, file.size > bufferSize ? 1 : 0));
  buildTable(state.opened);
  $('image-view').hidden = false;
  update();
  announce(`${api.shownName(slot.image)} is open.`);
}

// Whether the image file still reads as it did when it was opened, as a new image that takes
// its tail from the file needs: its size the same, the tail's first and last bytes readable. A
// file changed in place with its size kept is beyond what a browser lets a page see.
async function imageStillReads() {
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
async function replace(files, number) {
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
function reset(k) {
  state.replacements.delete(k);
  const accepted = update();
  (tableRows.get(k)?.replaceInput ?? replaceInput).focus();
  announce(`${fileName(k)} is the image's own again${accepted ? '; the new image is offered' : ''}.`);
}

// Packs the replacements into the opened image, as tovrak-pack would, and shows the outcome.
// Returns whether the new image is offered.
function update() {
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

// Shows the refusal as the alert; the image open, if any, is shown as it was opened.
function showRefusal(message) {
  if (!state.opened) {
    refusalText.textContent = message;
    return;
  }
  api.restore();
  state.refusal = message;
  state.shown = state.opened;
  render();
}

// Each valid region gets a colour of its own, around the wheel, light enough in any hue for the
// dark labels over it to stand out at more than 4.5:1.
const regionColour = (k) => `hsl(${(k * 137.508) % 360} 65% 75%)`;

function describeRow(row) {
  const name = row.kind === 'main' ? 'main region' : `region ${row.name}`;
  const length = row.end - row.start;
  switch (row.kind) {
    case 'empty':
      return `${name}: empty, at ${row.startText}`;
    case 'end':
      return `${name}: the end of the table, from ${row.startText} to ${row.endText}`;
    case 'out':
      return `${name}: out of range, from ${row.startText} to ${row.endText}, ${length} bytes`;
    default:
      return `${name}: ${row.startText} to ${row.endText}, ${length} bytes, crc32 ${row.crc}, file ${row.file}`;
  }
}

const svg = (tag, attributes) => {
  const element = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [name, value] of Object.entries(attributes)) {
    element.setAttribute(name, value);
  }
  return element;
};

// The map is one Tab stop: the mark that has it last had the focus (the first mark at first),
// and the arrow keys, Home and End move it between the marks, in the order of their offsets.
let mapStop = '';

function mark(attributes, label, rowElement, key) {
  const rect = svg('rect', { ...attributes, y: 0, height: 100, tabindex: -1, role: 'img', 'aria-label': label, 'data-key': key });
  const title = svg('title', {});
  title.textContent = label;
  rect.append(title);
  const show = () => {
    mapCaption.textContent = label;
    for (const row of tableBody.querySelectorAll('tr.shown')) {
      row.classList.remove('shown');
    }
    rowElement?.classList.add('shown');
  };
  rect.addEventListener('mouseenter', show);
  rect.addEventListener('focus', () => {
    show();
    takeMapStop(rect);
  });
  return rect;
}

function takeMapStop(rect) {
  for (const other of map.querySelectorAll('rect[tabindex="0"]')) {
    other.setAttribute('tabindex', '-1');
  }
  rect.setAttribute('tabindex', '0');
  mapStop = rect.dataset.key;
}

map.addEventListener('keydown', (event) => {
  const marks = [...map.querySelectorAll('rect')];
  const at = marks.indexOf(document.activeElement);
  const to = { ArrowRight: at + 1, ArrowDown: at + 1, ArrowLeft: at - 1, ArrowUp: at - 1, Home: 0, End: marks.length - 1 }[event.key];
  if (at < 0 || to === undefined) {
    return;
  }
  event.preventDefault();
  marks[Math.max(0, Math.min(marks.length - 1, to))].focus();
});

// Draws the buffer to scale: one unit of width per byte, the table, the main region, each valid
// region and the loose non-zero bytes.
function drawMap(listing) {
  const rowElement = (k) => tableRows.get(k)?.tr;
  const marks = [];
  const [tableStart, tableEnd] = layout.table;
  marks.push(mark({ x: tableStart, width: tableEnd - tableStart, class: 'table' },
    `the region table: ${offsetText(tableStart)} to ${offsetText(tableEnd)}, ${tableEnd - tableStart} bytes`, undefined, 'table'));
  const [mainStart, mainEnd] = layout.main;
  marks.push(mark({ x: mainStart, width: mainEnd - mainStart, class: 'main', 'data-region': 'main' }, describeRow(listing.rows[0]), rowElement(mainNumber), 'main'));
  for (const row of listing.rows) {
    if (row.kind === 'valid') {
      marks.push(mark({ x: row.start, width: row.end - row.start, fill: regionColour(row.number), class: 'region', 'data-region': row.name }, describeRow(row), rowElement(row.number), row.name));
    }
  }
  for (const [start, end, startText, endText] of listing.loose) {
    marks.push(mark({ x: start, width: end - start, class: 'loose' }, `bytes that no region holds, not zero: ${startText} to ${endText}`, undefined, `loose ${start}`));
  }
  marks.sort((a, b) => Number(a.getAttribute('x')) - Number(b.getAttribute('x')));
  (marks.find((rect) => rect.dataset.key === mapStop) ?? marks[0]).setAttribute('tabindex', '0');
  map.replaceChildren(...marks);
  map.setAttribute('viewBox', `0 0 ${bufferSize} 100`);
  map.setAttribute('preserveAspectRatio', 'none');
  // The numbers of the regions wide enough to carry one, over the marks; the others carry theirs
  // in their text alternative.
  mapLabels.replaceChildren();
  for (const row of listing.rows) {
    if (row.kind === 'valid' && row.end - row.start >= bufferSize / 40) {
      const label = svg('text', { x: `${((row.start + row.end) / 2 / bufferSize) * 100}%`, y: '60%', 'text-anchor': 'middle', 'aria-hidden': 'true' });
      label.textContent = row.name;
      mapLabels.append(label);
    }
  }
}

function button(label, onClick) {
  const element = document.createElement('button');
  element.type = 'button';
  element.textContent = label;
  element.addEventListener('click', onClick);
  return element;
}

function fileInput(label, onFiles) {
  const input = document.createElement('input');
  input.type = 'file';
  input.setAttribute('aria-label', label);
  input.addEventListener('change', () => {
    if (input.files.length > 0) {
      onFiles([...input.files]);
    }
    input.value = '';
  });
  return input;
}

function downloadFile(k) {
  const place = api.file(k);
  if (place) {
    offer([result(place)], fileName(k));
  }
}

// The table's rows, built once for each image opened, one for each of its rows, and filled in
// from the listing shown: the rows of the new image are those of the image, in the same order,
// as packing keeps the regions' numbers and the table's end. Controls stay where they are, so
// that none loses the focus or a file chooser's answer when the listing changes.
let tableRows = new Map(); // file number -> { tr, cells, download, replaceInput, note, resetButton }

function buildTable(opened) {
  tableRows = new Map();
  tableBody.replaceChildren();
  for (const row of opened.rows) {
    const k = row.kind === 'main' ? mainNumber : row.number;
    const name = fileName(k);
    const tr = document.createElement('tr');
    const cells = Array.from({ length: 6 }, (_, i) => textCell('', i >= 1 && i <= 3));
    const change = document.createElement('td');
    const download = button(`Download ${name}`, () => downloadFile(k));
    const replaceable = row.kind === 'main' || row.kind === 'valid';
    const replaceLabel = document.createElement('label');
    let picker;
    if (replaceable) {
      replaceLabel.className = 'picker';
      picker = fileInput(`Replace ${name}`, (files) => replace(files.slice(0, 1), k));
      picker.className = 'picker-input';
      replaceLabel.append(picker, 'Replace…');
    }
    const note = document.createElement('span');
    note.className = 'replaced';
    const resetButton = button(`Reset ${name}`, () => reset(k));
    change.append(download, ' ', replaceLabel, ' ', note, resetButton);
    tr.append(...cells, change);
    if (replaceable) {
      tr.addEventListener('dragover', (event) => event.preventDefault());
      // One file dropped on a row is that row's; several are taken by their names, as on the page.
      tr.addEventListener('drop', (event) => {
        event.preventDefault();
        event.stopPropagation();
        document.body.classList.remove('drop-target');
        const files = [...event.dataTransfer.files];
        replace(files, files.length === 1 ? k : undefined);
      });
    }
    tableBody.append(tr);
    tableRows.set(k, { tr, cells, download, replaceInput: picker, note, resetButton });
  }
}

function fillTable(listing) {
  for (const row of listing.rows) {
    const k = row.kind === 'main' ? mainNumber : row.number;
    const entry = tableRows.get(k);
    if (!entry) {
      continue;
    }
    const [region, start, end, length, crc, file] = entry.cells;
    region.textContent = row.name;
    if (row.kind === 'valid') {
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = regionColour(row.number);
      region.prepend(swatch);
    }
    start.textContent = row.startText;
    end.textContent = row.endText;
    length.textContent = row.kind === 'end' ? '-' : String(row.end - row.start);
    crc.textContent = row.kind === 'main' || row.kind === 'valid' ? row.crc : '-';
    file.textContent = { main: 'main.x', valid: row.file, empty: 'empty', end: 'end of table', out: 'out of range' }[row.kind];
    entry.download.hidden = !row.written;
    const replacement = state.replacements.get(k);
    entry.note.textContent = replacement ? `replaced by ${shown(replacement.file.name)}: ${replacement.file.size} bytes ` : '';
    entry.resetButton.hidden = !replacement;
  }
}

function textCell(text, number) {
  const cell = document.createElement('td');
  cell.textContent = text;
  if (number) {
    cell.className = 'number';
  }
  return cell;
}

// Files for regions that the image lacks: each listed, to be taken back.
function renderStrays() {
  strayList.replaceChildren();
  const numbers = [...state.replacements.keys()].filter(
    (k) => k !== mainNumber && !tableRows.has(k),
  );
  if (numbers.length === 0) {
    return;
  }
  const heading = document.createElement('p');
  heading.textContent = 'Files for regions that the table does not reach:';
  const list = document.createElement('ul');
  for (const k of numbers.sort((a, b) => a - b)) {
    const item = document.createElement('li');
    item.append(`${fileName(k)}, ${state.replacements.get(k).file.size} bytes `, button(`Reset ${fileName(k)}`, () => reset(k)));
    list.append(item);
  }
  strayList.append(heading, list);
}

function render() {
  const listing = state.shown;
  refusalText.textContent = state.refusal;
  listingText.textContent = listing.text;
  fillTable(listing);
  renderStrays();
  drawMap(listing);
  downloadNew.disabled = state.refusal !== '';
}

downloadAll.addEventListener('click', () => offer([result(api.splitZip())], splitName()));

// The new image: the buffer's bytes, then, for an image longer than the buffer, the rest of the
// image file, which the download reads from the file as it saves, checked first to still read.
// Firefox keeps such a download lazy only when the buffer's part is a blob of its own making
// (Response.blob); of an array of bytes, it would first read the whole file into memory.
downloadNew.addEventListener('click', async () => {
  if (state.refusal !== '') {
    return;
  }
  const image = api.image();
  const head = mod.HEAPU8.slice(image, image + state.newLength);
  const name = newName();
  if (!state.newTail) {
    offer([head], name);
    return;
  }
  const { session, packs } = state;
  const [reads, headBlob] = await Promise.all([imageStillReads(), new Response(head).blob()]);
  if (state.session !== session || state.packs !== packs) {
    return;
  }
  if (!reads) {
    showRefusal(`can't read ${api.shownName(slot.image)}`);
    announce('');
    return;
  }
  offer([headBlob, state.image.slice(bufferSize)], name);
});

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
  replace(files);
});

// A drop is one image to open, or files for the image open, never a guess between the two. On
// the Image section, or anywhere while no image is open, one file opens as the image; anywhere
// else, with an image open, the files replace those named main.x or NN.bin, and the others are
// left out and named.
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
  if (state.session && !onOpener) {
    replace(files);
  } else if (files.length === 1) {
    openImage(files[0]);
  } else {
    announce(`Drop one image at a time to open it: ${files.length} files were dropped.`);
  }
});
document.documentElement.dataset.ready = 'true';
