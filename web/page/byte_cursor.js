// The byte view's cursor in words: where it is, what is selected, how typing goes, and what the
// bytes at it read as, in the inspector beside the lines; in the table's view, what the entry
// there does, with the way to the region it starts. The glue reads the numbers and words the
// entry; this only shows them.

import { ask } from './glue.js';
import { byteCount, elements } from './state.js';

const { byteCursor, inspector, tableEntry, tableEntryText, goToRegion } = elements;

// Sets an element's text only when it changes, so that the page lays out only what did.
export function setText(element, text) {
  if (element.textContent !== text) {
    element.textContent = text;
  }
}

// Says where the cursor of view is, and what the bytes there read as. selected is the
// selection, [from, to), or null; typing is null while not editing, and otherwise how typing
// goes: { column, inserts }.
export function showCursor(view, selected, typing) {
  const numbers = ask('tovrak_inspect', [view.cursor]);
  const i = view.cursor;
  const length = view.end - view.start;
  const what = i >= length ? `the end of ${view.name}, where bytes are added` : `byte ${numbers.file_at} of ${view.name}`;
  const parts = [`Cursor at ${numbers.image_at}: ${what}.`];
  if (selected) {
    parts.push(`${byteCount(selected[1] - selected[0])} selected.`);
  }
  if (typing) {
    parts.push(`${typing.column === 'hex' ? 'Hex' : 'Text'} column, ${typing.inserts ? 'insert' : 'overwrite'}.`);
    if (view.pending !== null) {
      parts.push(`First digit ${view.pending}, waiting for the second.`);
    }
  }
  setText(byteCursor, parts.join(' '));
  showNumbers(numbers);
}

// The inspector's rows: each reading there is room for, or a word that there is none. The rows
// stay, their text changed in place, as the cursor moves at every key.
function showNumbers(numbers) {
  const readings = numbers.readings.length > 0 ? numbers.readings : [{ name: 'No byte at the cursor', value: '' }];
  while (inspector.rows.length > readings.length) {
    inspector.lastElementChild.remove();
  }
  while (inspector.rows.length < readings.length) {
    const tr = document.createElement('tr');
    const th = document.createElement('th');
    th.scope = 'row';
    tr.append(th, document.createElement('td'));
    inspector.append(tr);
  }
  readings.forEach(({ name, value }, i) => {
    setText(inspector.rows[i].cells[0], name);
    setText(inspector.rows[i].cells[1], value);
  });
  tableEntry.hidden = numbers.entry === null;
  setText(tableEntryText, numbers.entry ?? '');
  goToRegion.hidden = numbers.entry_view === null;
  if (numbers.entry_view !== null) {
    goToRegion.textContent = `Go to ${numbers.entry_view}`;
    goToRegion.dataset.view = numbers.entry_view;
  }
}

export function clearCursor() {
  byteCursor.textContent = '';
}
