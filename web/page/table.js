// The table of regions and what it offers: each row's cells, as the library gives them, and its
// controls, the files for regions that the table does not reach, and the names and the saving
// of downloads. What a row's controls do to the image is handed in by whoever builds the table.

import { encoder, shown } from './glue.js';
import { announce, byteCount, elements, state } from './state.js';
import { button } from './controls.js';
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
// { k, tr, name, cells, change, view, viewKey, download, replaceButton }, and once made by
// changeParts, { note, resetButton, message }.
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
  if (entry && (text !== '' || entry.message)) {
    changeParts(entry).message.textContent = text;
  }
}

// Each row is a clone of this one, its cells holding their text, its controls named by
// buildTable; one listener of each kind on the table serves every row.
const prototypeRow = document.createElement('tr');
prototypeRow.setAttribute('role', 'row');
// The focus can rest on the row when a control of its goes.
prototypeRow.tabIndex = -1;
prototypeRow.append(...columnNames.map((column, i) => textCell(i >= 1 && i <= 3, column)), textCell(false));
// A button over a hidden chooser of the row's own: 256 visible file inputs would cost the page's
// layout more than everything else on it.
prototypeRow.lastChild.replaceChildren(button('View'), button('Download'), button('Replace…'),
  Object.assign(document.createElement('input'), { type: 'file', hidden: true }));

export function buildTable(opened, handlers) {
  actions = handlers;
  tableRows = new Map();
  tableBody.replaceChildren(...opened.rows.map((row) => {
    const k = row.number;
    const name = row.file_name;
    const tr = prototypeRow.cloneNode(true);
    tr.dataset.number = k;
    const cells = [...tr.cells];
    const change = cells.pop();
    const [view, download, replaceButton, picker] = change.children;
    view.textContent = `View ${name}`;
    download.textContent = `Download ${name}`;
    const replaceable = row.file !== null;
    if (replaceable) {
      picker.id = `replace-${k}`;
      picker.setAttribute('aria-label', `Replace ${name}`);
      replaceButton.setAttribute('aria-label', `Replace ${name}`);
      replaceButton.setAttribute('aria-controls', picker.id);
      replaceButton.setAttribute('aria-describedby', `message-${k}`);
    } else {
      change.replaceChildren(view, download);
    }
    if (row.kind === 'valid') {
      cells[0].prepend(swatch(k));
    }
    tableRows.set(k, { k, tr, name, cells, change, view, viewKey: row.view, download, replaceButton: replaceable ? replaceButton : null });
    return tr;
  }));
}

// The square of region k's colour, as the map draws it.
function swatch(k) {
  const square = Object.assign(document.createElement('span'), { className: 'swatch' });
  square.style.background = regionColour(k);
  return square;
}

// What only a changed row, or one with a message, holds, made when first needed: the note of
// its change, its Reset, and the message that its Replace earns, read as the two's description.
function changeParts(entry) {
  if (!entry.note) {
    entry.note = Object.assign(document.createElement('span'), { className: 'replaced' });
    entry.resetButton = Object.assign(button(`Reset ${entry.name}`), { hidden: true });
    entry.message = Object.assign(document.createElement('span'), { className: 'message', id: `message-${entry.k}` });
    entry.resetButton.setAttribute('aria-describedby', entry.message.id);
    entry.change.append(entry.note, entry.resetButton, entry.message);
  }
  return entry;
}

// The entry of the row that holds target, if any.
const rowOf = (target) => tableRows.get(Number(target.closest?.('tr')?.dataset.number));

tableBody.addEventListener('click', ({ target }) => {
  const entry = rowOf(target);
  const control = target.closest?.('button');
  if (entry && control === entry.view) {
    viewBytes(entry.viewKey);
  } else if (entry && control === entry.download) {
    actions.download(entry.k);
  } else if (entry && control === entry.replaceButton) {
    control.nextSibling.click();
  } else if (entry && control === entry.resetButton) {
    actions.reset(entry.k, entry.name);
  }
});
// A chooser hands its file over, then is cleared, so that the same file chosen again is told of.
tableBody.addEventListener('change', ({ target }) => {
  if (target.files.length > 0) {
    actions.replace([target.files[0]], rowOf(target).k);
  }
  target.value = '';
});
// A drop on a row that can be replaced: one file is that row's; several are taken by their
// names, as on the page.
tableBody.addEventListener('dragover', (event) => {
  if (rowOf(event.target)?.replaceButton) {
    event.preventDefault();
  }
});
tableBody.addEventListener('drop', (event) => {
  const entry = rowOf(event.target);
  if (entry?.replaceButton) {
    event.preventDefault();
    event.stopPropagation();
    document.body.classList.remove('drop-target');
    const files = [...event.dataTransfer.files];
    actions.replace(files, files.length === 1 ? entry.k : undefined, entry.k);
  }
});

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
      cell.lastChild.data = row.cells[i];
    });
    const square = entry.cells[0].firstElementChild;
    if (row.kind !== 'valid') {
      square?.remove();
    } else if (!square) {
      entry.cells[0].prepend(swatch(k));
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
    if (row.changed || entry.note) {
      changeParts(entry).note.textContent = notes.length > 0 ? `${notes.join(', ')} ` : '';
      entry.resetButton.hidden = !row.changed;
    }
  }
}

function textCell(number, column) {
  const cell = document.createElement('td');
  cell.setAttribute('role', 'cell');
  if (column) {
    cell.dataset.column = column;
  }
  cell.append('');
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
