// The map: the buffer drawn to scale, one mark for the table, the main region, each valid region
// and each run of loose bytes, with the loose runs listed to be viewed. Every mark is wide enough
// to point at: a part too small for that at scale is drawn wider, and the map says so.

import { bufferSize } from './glue.js';
import { byteCount, elements } from './state.js';
import { button } from './controls.js';
import { viewBytes } from './byte_view.js';
import { regionColour, rowControls } from './table.js';

const { map, mapBox, mapInner, mapLabels, mapCaption, mapScale } = elements;

// The least width of a mark, in CSS pixels: a pointer's target, as WCAG 2.2 asks.
const leastMarkWidth = 24;
const labelRoom = 22; // px, for a region's number

export const svg = (tag, attributes) => {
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
  const rect = svg('rect', { ...attributes, y: 0, height: 100, tabindex: -1, role: 'img', 'aria-label': label, 'data-key': key,
    'data-start': attributes.x, 'data-end': attributes.x + attributes.width });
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

// Where each offset of the buffer lies along the map, in pixels, for marks over the [start, end)
// spans given: to scale over width pixels, but for the spans that would be narrower than
// leastMarkWidth, whose bytes are drawn wider, the rest of the map then shrinking to make room,
// as far as it can. Returns the offset's place (for offsets that begin or end a span, or 0 or
// bufferSize), the map's whole width, and whether any span was widened.
export function placeSpans(spans, width) {
  const cuts = [...new Set([0, bufferSize, ...spans.flat()])].sort((a, b) => a - b);
  const index = new Map(cuts.map((cut, i) => [cut, i]));
  const lengths = cuts.slice(1).map((cut, i) => cut - cuts[i]);
  // The stretches between cuts whose width a widened span has set, and what it set them to.
  const fixed = lengths.map(() => null);
  let widths = [];
  // Each round widens the spans still too narrow at the scale that the others leave: the set of
  // fixed stretches only grows, so the rounds end.
  for (let round = 0; round <= lengths.length; round++) {
    const fixedWidth = fixed.reduce((sum, w) => sum + (w ?? 0), 0);
    const freeBytes = lengths.reduce((sum, length, i) => sum + (fixed[i] === null ? length : 0), 0);
    const scale = freeBytes > 0 ? Math.max(0, width - fixedWidth) / freeBytes : 0;
    widths = lengths.map((length, i) => fixed[i] ?? length * scale);
    let widened = false;
    for (const [start, end] of spans) {
      const [from, to] = [index.get(start), index.get(end)];
      let drawn = 0;
      for (let i = from; i < to; i++) {
        drawn += widths[i];
      }
      if (drawn < leastMarkWidth - 1e-6) {
        // Each stretch of the span takes its share of what is missing, by its length.
        for (let i = from; i < to; i++) {
          widths[i] += ((leastMarkWidth - drawn) * lengths[i]) / (end - start);
          fixed[i] = widths[i];
        }
        widened = true;
      }
    }
    if (!widened) {
      break;
    }
  }
  const places = new Map([[0, 0]]);
  let x = 0;
  widths.forEach((w, i) => {
    x += w;
    places.set(cuts[i + 1], x);
  });
  return { place: (offset) => places.get(offset), total: x, widened: fixed.some((w) => w !== null) };
}

// The listing that the map shows, for drawing it again when its room changes; the width it was
// drawn for; and the map's width as last laid out, which spares a drawing from asking for a
// layout of the page (0 until it is known).
let drawnListing = null;
let drawnWidth = 0;
let laidOutWidth = 0;

// Draws the buffer's marks, as the listing gives them: the table, the main region, each valid
// region and the runs of loose non-zero bytes, to scale but for the small ones; and lists the
// loose runs, each with its View button.
export function drawMap(listing) {
  drawnListing = listing;
  drawnWidth = laidOutWidth || mapBox.clientWidth;
  const marks = listing.marks.map((part) => {
    const attributes = { x: part.start, width: part.end - part.start, class: part.kind };
    if (part.kind === 'main' || part.kind === 'region') {
      attributes['data-region'] = part.key;
    }
    if (part.kind === 'region') {
      attributes.fill = regionColour(part.number);
    }
    const rowElement = part.number === null ? undefined : rowControls(part.number)?.tr;
    return mark(attributes, part.label, rowElement, part.key, () => viewBytes(part.view));
  });
  const looseButtons = listing.loose.map((run) => {
    const item = document.createElement('li');
    item.append(button(`View loose bytes at ${run.start_text}`, () => viewBytes(run.view)), ` ${byteCount(run.bytes)}, to ${run.end_text}`);
    return item;
  });
  (marks.find((rect) => rect.dataset.key === mapStop) ?? marks[0]).setAttribute('tabindex', '0');
  // The marks in bytes, then placed along the map in pixels.
  const { place, total, widened } = placeSpans(marks.map((rect) => [Number(rect.dataset.start), Number(rect.dataset.end)]), drawnWidth || 1);
  for (const rect of marks) {
    const [start, end] = [Number(rect.dataset.start), Number(rect.dataset.end)];
    rect.setAttribute('x', place(start));
    rect.setAttribute('width', place(end) - place(start));
  }
  const wider = total > drawnWidth + 0.5;
  mapInner.style.width = wider ? `${total}px` : '';
  mapBox.tabIndex = wider ? 0 : -1;
  mapBox.setAttribute('aria-label', wider ? 'Map, scrolls sideways' : 'Map');
  mapScale.textContent = widened
    ? `Drawn to scale, but for the parts too small to point at, each drawn ${leastMarkWidth} px wide at least${wider ? '; the map scrolls sideways' : ''}.`
    : 'Drawn to scale.';
  map.replaceChildren(...marks);
  map.setAttribute('viewBox', `0 0 ${total} 100`);
  map.setAttribute('preserveAspectRatio', 'none');
  elements.looseList.replaceChildren(...looseButtons);
  elements.looseList.hidden = looseButtons.length === 0;
  // The numbers of the regions drawn wide enough to carry one, over the marks; the others carry
  // theirs in their text alternative.
  mapLabels.replaceChildren();
  for (const part of listing.marks) {
    if (part.kind === 'region' && place(part.end) - place(part.start) >= labelRoom) {
      const label = svg('text', { x: (place(part.start) + place(part.end)) / 2, y: '60%', 'text-anchor': 'middle', 'aria-hidden': 'true' });
      label.textContent = part.key;
      mapLabels.append(label);
    }
  }
}

// The map is drawn again for the room it has when that changes: a window made narrower, a phone
// turned.
new ResizeObserver(([entry]) => {
  laidOutWidth = entry.target.clientWidth;
  if (drawnListing && laidOutWidth !== drawnWidth && laidOutWidth > 0) {
    drawMap(drawnListing);
  }
}).observe(mapBox);
