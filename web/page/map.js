// The map: the buffer drawn to scale, one mark for the table, the main region, each valid region
// and each run of loose bytes, with the loose runs listed to be viewed.

import { bufferSize, layout, mainNumber, offsetText } from './glue.js';
import { elements } from './state.js';
import { button } from './controls.js';
import { viewBytes } from './bytes.js';
import { regionColour, rowControls } from './table.js';

const { map, mapLabels, mapCaption } = elements;

function describeRow(row) {
  const name = row.kind === 'main' ? 'main region' : `region ${row.name}`;
  const length = row.end - row.start;
  switch (row.kind) {
    case 'empty':
      return `${name}: empty, at ${row.startText}`;
    case 'end_of_table':
      return `${name}: the end of the table, from ${row.startText} to ${row.endText}`;
    case 'out_of_range':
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

// A mark of the map. A mark whose bytes can be viewed opens their view on a click or on Enter.
function mark(attributes, label, rowElement, key, view) {
  const rect = svg('rect', { ...attributes, y: 0, height: 100, tabindex: -1, role: 'img', 'aria-label': label, 'data-key': key });
  const title = svg('title', {});
  title.textContent = label;
  rect.append(title);
  const show = () => {
    mapCaption.textContent = label;
    for (const row of elements.tableBody.querySelectorAll('tr.shown')) {
      row.classList.remove('shown');
    }
    rowElement?.classList.add('shown');
  };
  rect.addEventListener('mouseenter', show);
  rect.addEventListener('focus', () => {
    show();
    takeMapStop(rect);
  });
  if (view) {
    rect.addEventListener('click', view);
    rect.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        view();
      }
    });
  }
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
// region and the loose non-zero bytes; and lists the loose runs, each with its View button.
export function drawMap(listing) {
  const rowElement = (k) => rowControls(k)?.tr;
  const marks = [];
  const [tableStart, tableEnd] = layout.table;
  marks.push(mark({ x: tableStart, width: tableEnd - tableStart, class: 'table' },
    `the region table: ${offsetText(tableStart)} to ${offsetText(tableEnd)}, ${tableEnd - tableStart} bytes`, undefined, 'table',
    () => viewBytes({ kind: 'table', start: tableStart })));
  const [mainStart, mainEnd] = layout.main;
  marks.push(mark({ x: mainStart, width: mainEnd - mainStart, class: 'main', 'data-region': 'main' }, describeRow(listing.rows[0]), rowElement(mainNumber), 'main',
    () => viewBytes({ kind: 'main', number: mainNumber })));
  for (const row of listing.rows) {
    if (row.kind === 'valid') {
      marks.push(mark({ x: row.start, width: row.end - row.start, fill: regionColour(row.number), class: 'region', 'data-region': row.name }, describeRow(row), rowElement(row.number), row.name,
        () => viewBytes({ kind: 'region', number: row.number })));
    }
  }
  const looseButtons = [];
  for (const [start, end, startText, endText] of listing.loose) {
    const view = () => viewBytes({ kind: 'loose', start });
    marks.push(mark({ x: start, width: end - start, class: 'loose' }, `bytes that no region holds, not zero: ${startText} to ${endText}`, undefined, `loose ${start}`, view));
    const item = document.createElement('li');
    item.append(button(`View loose bytes at ${startText}`, view), ` ${end - start} bytes, to ${endText}`);
    looseButtons.push(item);
  }
  marks.sort((a, b) => Number(a.getAttribute('x')) - Number(b.getAttribute('x')));
  (marks.find((rect) => rect.dataset.key === mapStop) ?? marks[0]).setAttribute('tabindex', '0');
  map.replaceChildren(...marks);
  map.setAttribute('viewBox', `0 0 ${bufferSize} 100`);
  map.setAttribute('preserveAspectRatio', 'none');
  elements.looseList.replaceChildren(...looseButtons);
  elements.looseList.hidden = looseButtons.length === 0;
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
