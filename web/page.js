// The page: opens an image, shows its listing, map and table, offers its files, and packs
// replaced files back into it. Every rule of the format comes from the image library through
// the module's glue (web/glue.cpp); this script only moves files and bytes and draws.

/* global createTovrak */

// The page fetches nothing. Without fetch, the module takes its code from the page itself rather
// than asking for it by a data: URL, which the page's policy would refuse.
globalThis.fetch = undefined;
const mod = await createTovrak();
const api = {
  beginLoad: mod.cwrap('tovrak_begin_load', 'number', []),
  image: mod.cwrap('tovrak_image', 'number', []),
  layout: mod.cwrap('tovrak_layout', 'string', []),
  fileName: mod.cwrap('tovrak_file_name', 'string', ['number']),
  open: mod.cwrap('tovrak_open', 'string', ['string', 'number', 'number', 'number']),
  restore: mod.cwrap('tovrak_restore', null, []),
  fileNumber: mod.cwrap('tovrak_file_number', 'number', ['string']),
  file: mod.cwrap('tovrak_file', 'number', ['number']),
  splitZip: mod.cwrap('tovrak_split_zip', 'number', []),
  resultSize: mod.cwrap('tovrak_result_size', 'number', []),
  packBegin: mod.cwrap('tovrak_pack_begin', 'string', []),
  mainPlace: mod.cwrap('tovrak_main_place', 'number', []),
  packMain: mod.cwrap('tovrak_pack_main', 'string', ['number']),
  slotPlace: mod.cwrap('tovrak_slot_place', 'number', []),
  slotRoom: mod.cwrap('tovrak_slot_room', 'number', []),
  placed: mod.cwrap('tovrak_placed', null, ['number', 'number']),
  placeOriginal: mod.cwrap('tovrak_place_original', null, ['number']),
  packFinish: mod.cwrap('tovrak_pack_finish', 'string', ['number', 'string', 'string', 'number']),
};
const layout = JSON.parse(api.layout());
const bufferSize = layout.buffer;
const mainNumber = layout.mainFile;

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
  name: '',
  opened: null, // the listing of the image as opened
  shown: null, // the listing shown: the opened image's, or the new one's
  replacements: new Map(), // file number (255 for main.x) -> { file, bytes, error }
  refusal: '',
  newLength: 0,
  newTail: false,
};

// NAME.EXT gives NAME-new.EXT and NAME-split.zip; a name without an extension, NAME-new.
function nameParts(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
}
const newName = () => nameParts(state.name)[0] + '-new' + nameParts(state.name)[1];
const splitName = () => nameParts(state.name)[0] + '-split.zip';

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
  announce(`${name} is offered for download.`);
}

// The result of the last call of the glue, copied out of the module's memory.
function result(place) {
  return mod.HEAPU8.slice(place, place + api.resultSize());
}

async function openImage(file) {
  let head;
  try {
    head = new Uint8Array(await file.slice(0, bufferSize + 1).arrayBuffer());
  } catch {
    showRefusal(`can't read ${file.name}`);
    return;
  }
  const loaded = Math.min(head.length, bufferSize);
  mod.HEAPU8.set(head.subarray(0, loaded), api.beginLoad());
  state.image = file;
  state.name = file.name;
  state.replacements.clear();
  state.opened = JSON.parse(api.open(file.name, loaded, file.size, file.size > bufferSize ? 1 : 0));
  buildTable(state.opened);
  $('image-view').hidden = false;
  update();
  announce(`${file.name} is open.`);
}

// Reads what of a replacement file any region could hold: no region is longer than the buffer.
async function readReplacement(file) {
  try {
    return { file, bytes: new Uint8Array(await file.slice(0, bufferSize).arrayBuffer()), error: false };
  } catch {
    return { file, bytes: null, error: true };
  }
}

async function replace(files, number) {
  if (!state.opened) {
    return;
  }
  const left = [];
  for (const file of files) {
    const k = number ?? api.fileNumber(file.name);
    if (k < 0) {
      left.push(file.name);
      continue;
    }
    state.replacements.set(k, await readReplacement(file));
  }
  update();
  if (left.length > 0) {
    announce(`Left out, as neither main.x nor a region's file: ${left.join(', ')}.`);
  }
}

function reset(k) {
  state.replacements.delete(k);
  update();
  announce(`${fileName(k)} is the image's own again.`);
}

// Packs the replacements into the opened image, as tovrak-pack would, and shows the outcome.
function update() {
  const begin = JSON.parse(api.packBegin());
  if (begin.refusal) {
    showRefusal(begin.refusal);
    return;
  }
  const main = state.replacements.get(mainNumber);
  if (main) {
    if (main.error) {
      showRefusal("can't read main.x");
      return;
    }
    if (main.file.size === layout.mainSize) {
      mod.HEAPU8.set(main.bytes, api.mainPlace());
    }
    const message = api.packMain(main.file.size);
    if (message) {
      showRefusal(message);
      return;
    }
  }
  for (const k of begin.regions) {
    const replacement = state.replacements.get(k);
    if (!replacement) {
      api.placeOriginal(k);
      continue;
    }
    if (replacement.error) {
      showRefusal(`can't read ${fileName(k)}`);
      return;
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
    if (k !== mainNumber && !begin.regions.includes(k) && replacement.file.size > 0 && (stray < 0 || k < stray)) {
      stray = k;
    }
  }
  // Unchanged files give the image again: its own listing, under its own name.
  const changed = state.replacements.size > 0;
  const packed = JSON.parse(api.packFinish(stray, state.name, newName(), changed ? 1 : 0));
  if (packed.refusal) {
    showRefusal(packed.refusal);
    return;
  }
  state.refusal = '';
  state.shown = changed ? packed.listing : state.opened;
  state.newLength = packed.length;
  state.newTail = packed.tail;
  render();
}

function showRefusal(message) {
  api.restore();
  state.refusal = message;
  state.shown = state.opened;
  render();
}

// Each valid region gets a colour of its own, around the wheel.
const regionColour = (k) => `hsl(${(k * 137.508) % 360} 65% 55%)`;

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

function mark(attributes, label, rowElement) {
  const rect = svg('rect', { ...attributes, y: 0, height: 100, tabindex: 0, role: 'img', 'aria-label': label });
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
  rect.addEventListener('focus', show);
  return rect;
}

// Draws the buffer to scale: one unit of width per byte, the table, the main region, each valid
// region and the loose non-zero bytes.
function drawMap(listing) {
  const rowElement = (k) => tableRows.get(k)?.tr;
  map.replaceChildren();
  map.setAttribute('viewBox', `0 0 ${bufferSize} 100`);
  map.setAttribute('preserveAspectRatio', 'none');
  const [tableStart, tableEnd, tableStartText, tableEndText] = layout.table;
  map.append(mark({ x: tableStart, width: tableEnd - tableStart, class: 'table' },
    `the region table: ${tableStartText} to ${tableEndText}, ${tableEnd - tableStart} bytes`));
  const [mainStart, mainEnd] = layout.main;
  map.append(mark({ x: mainStart, width: mainEnd - mainStart, class: 'main', 'data-region': 'main' }, describeRow(listing.rows[0]), rowElement(mainNumber)));
  for (const row of listing.rows) {
    if (row.kind === 'valid') {
      map.append(mark({ x: row.start, width: row.end - row.start, fill: regionColour(row.number), class: 'region', 'data-region': row.name }, describeRow(row), rowElement(row.number)));
    }
  }
  for (const [start, end, startText, endText] of listing.loose) {
    map.append(mark({ x: start, width: end - start, class: 'loose' }, `bytes that no region holds, not zero: ${startText} to ${endText}`));
  }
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
let tableRows = new Map(); // file number -> { tr, cells, download, replaceLabel, note, resetButton }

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
    if (replaceable) {
      replaceLabel.className = 'picker';
      const input = fileInput(`Replace ${name}`, (files) => replace(files.slice(0, 1), k));
      input.className = 'picker-input';
      replaceLabel.append(input, 'Replace…');
    }
    const note = document.createElement('span');
    note.className = 'replaced';
    const resetButton = button(`Reset ${name}`, () => reset(k));
    change.append(download, ' ', replaceLabel, ' ', note, resetButton);
    tr.append(...cells, change);
    if (replaceable) {
      tr.addEventListener('dragover', (event) => event.preventDefault());
      tr.addEventListener('drop', (event) => {
        event.preventDefault();
        event.stopPropagation();
        document.body.classList.remove('drop-target');
        replace([...event.dataTransfer.files].slice(0, 1), k);
      });
    }
    tableBody.append(tr);
    tableRows.set(k, { tr, cells, download, replaceLabel, note, resetButton });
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
    entry.download.hidden = !(row.kind === 'main' || row.kind === 'valid');
    const replacement = state.replacements.get(k);
    entry.note.textContent = replacement ? `replaced by ${replacement.file.name}: ${replacement.file.size} bytes ` : '';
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
downloadNew.addEventListener('click', () => {
  if (state.refusal !== '') {
    return;
  }
  const image = api.image();
  const parts = [mod.HEAPU8.slice(image, image + state.newLength)];
  if (state.newTail) {
    parts.push(state.image.slice(bufferSize));
  }
  offer(parts, newName());
});
imageInput.addEventListener('change', () => {
  if (imageInput.files.length > 0) {
    openImage(imageInput.files[0]);
  }
});
replaceInput.addEventListener('change', () => {
  replace([...replaceInput.files]);
  replaceInput.value = '';
});

// A drop anywhere: files named main.x or NN.bin replace those files of an open image; anything
// else is an image to open.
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
  if (state.opened && files.every((file) => api.fileNumber(file.name) >= 0)) {
    replace(files);
  } else {
    openImage(files[0]);
  }
});
document.documentElement.dataset.ready = 'true';
