// The table of regions and what it offers: each row's cells, as the library gives them, and its
// controls, the files for regions that the table does not reach, and the names and the saving
// of downloads. What a row's controls do to the image is handed in by whoever builds the table.

import { encoder, shown } from './glue.js';
import { announce, byteCount, elements, state } from './state.js';
import { button, fileInput } from './controls.js';
import { viewBytes } from './byte_view.js';

const { tableBody } = elements;

// Each valid region gets a colour of its own, around the wheel, light enough in any hue for the
// dark labels over it to stand out at more than 4.5:1; the map draws it in the same colour.
export const regionColour = (k) => `hsl(${(k * 137.508) % 360} 65% 75%)`;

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
export const newName = () => downloadName(nameParts(state.name)[0], `-new${nameParts(state.name)[1]}`);
export const splitName = () => downloadName(nameParts(state.name)[0], '-split.zip');

// Offers bytes for download under name, as the browser saves a file.
export function offer(parts, name) {
  const url = URL.createObjectURL(new Blob(parts, { type: 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  announce(`${shown(name)} is offered for download.`);
}

// The table's rows, built once for each image opened, one for each of its rows, and filled in
// from the listing shown: the rows of the new image are those of the image, in the same order,
// as packing keeps the regions' numbers and the table's end. Controls stay where they are, so
// that none loses the focus or a file chooser's answer when the listing changes. By file number:
// { tr, cells, view, viewKey, download, replaceButton, note, resetButton, message }.
let tableRows = new Map();
// What the rows' controls do: replace(files, k, where) takes files for file k (or each for its
// own file, k undefined) from the row of where, reset(k) takes it back, download(k) offers it.
let actions = { replace: () => {}, reset: () => {}, download: () => {} };

// The row of file number k: its element and controls, if the table has such a row.
export const rowControls = (k) => tableRows.get(k);

// The columns' names, which a stacked row shows before each cell.
const columnNames = ['region', 'start', 'end', 'bytes', 'crc32', 'file'];

// Shows a message beside the controls of file k's row, or takes it away ('').
export function showRowMessage(k, text) {
  const entry = tableRows.get(k);
  if (entry) {
    entry.message.textContent = text;
  }
}

export function buildTable(opened, handlers) {
  actions = handlers;
  tableRows = new Map();
  tableBody.replaceChildren();
  for (const row of opened.rows) {
    const k = row.number;
    const name = row.file_name;
    const tr = document.createElement('tr');
    tr.setAttribute('role', 'row');
    // The focus can rest on the row when a control of its goes.
    tr.tabIndex = -1;
    tr.dataset.number = k;
    const cells = Array.from({ length: 6 }, (_, i) => textCell('', i >= 1 && i <= 3, columnNames[i]));
    const change = document.createElement('td');
    change.setAttribute('role', 'cell');
    const view = button(`View ${name}`, () => viewBytes(tableRows.get(k).viewKey));
    const download = button(`Download ${name}`, () => actions.download(k));
    const replaceable = row.file !== null;
    // What a row's Replace earns, said beside it and read as its description.
    const message = document.createElement('span');
    message.className = 'message';
    message.id = `message-${k}`;
    // A button over a chooser of its own that takes no room in the page: 256 rows of file
    // inputs would cost the page's layout more than everything else on it.
    let picker;
    let replaceButton = '';
    if (replaceable) {
      picker = fileInput(`Replace ${name}`, (files) => actions.replace(files.slice(0, 1), k));
      picker.hidden = true;
      picker.id = `replace-${k}`;
      replaceButton = button('Replace…', () => picker.click());
      replaceButton.setAttribute('aria-label', `Replace ${name}`);
      replaceButton.setAttribute('aria-controls', picker.id);
      replaceButton.setAttribute('aria-describedby', message.id);
    }
    const note = document.createElement('span');
    note.className = 'replaced';
    const resetButton = button(`Reset ${name}`, () => actions.reset(k, name));
    resetButton.setAttribute('aria-describedby', message.id);
    change.append(view, download, replaceButton, picker ?? '', note, resetButton, message);
    tr.append(...cells, change);
    if (replaceable) {
      tr.addEventListener('dragover', (event) => event.preventDefault());
      // One file dropped on a row is that row's; several are taken by their names, as on the page.
      tr.addEventListener('drop', (event) => {
        event.preventDefault();
        event.stopPropagation();
        document.body.classList.remove('drop-target');
        const files = [...event.dataTransfer.files];
        actions.replace(files, files.length === 1 ? k : undefined, k);
      });
    }
    tableBody.append(tr);
    tableRows.set(k, { tr, cells, view, viewKey: row.view, download, replaceButton: replaceButton || null, note, resetButton, message });
  }
}

// The files whose rows show edits: "3,255".
let rowsEdited = '';

// Whether the rows show edits for exactly these files.
export const rowsShowEdits = (edited) => edited.join(',') === rowsEdited;

export function fillTable(listing) {
  rowsEdited = listing.rows.filter((row) => row.edited !== null).map((row) => row.number).join(',');
  for (const row of listing.rows) {
    const k = row.number;
    const entry = tableRows.get(k);
    if (!entry) {
      continue;
    }
    entry.cells.forEach((cell, i) => {
      cell.textContent = row.cells[i];
    });
    if (row.kind === 'valid') {
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = regionColour(row.number);
      entry.cells[0].prepend(swatch);
    }
    entry.view.hidden = row.file === null;
    entry.viewKey = row.view;
    entry.download.hidden = !row.download;
    const notes = [];
    if (row.replaced) {
      notes.push(`replaced by ${row.replaced.name}: ${byteCount(row.replaced.bytes)}`);
    }
    if (row.edited !== null) {
      notes.push(`edited: ${byteCount(row.edited_changed)} changed, ${byteCount(row.edited)}`);
    }
    entry.note.textContent = notes.length > 0 ? `${notes.join(', ')} ` : '';
    entry.resetButton.hidden = !row.changed;
  }
}

function textCell(text, number, column) {
  const cell = document.createElement('td');
  cell.setAttribute('role', 'cell');
  cell.dataset.column = column;
  cell.textContent = text;
  if (number) {
    cell.className = 'number';
  }
  return cell;
}

// Files for regions that the image lacks: each listed, to be taken back.
export function renderStrays(listing) {
  elements.strays.replaceChildren();
  if (listing.strays.length === 0) {
    return;
  }
  const heading = document.createElement('p');
  heading.textContent = 'Files for regions that the table does not reach:';
  const list = document.createElement('ul');
  for (const stray of listing.strays) {
    const item = document.createElement('li');
    item.append(`${stray.file_name}, ${byteCount(stray.bytes)} `, button(`Reset ${stray.file_name}`, () => actions.reset(stray.number, stray.file_name)));
    list.append(item);
  }
  elements.strays.append(heading, list);
}
