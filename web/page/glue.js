// The image library, as the page's module gives it (web/glue.cpp): its calls, the names handed
// over through its memory, and the layout's fixed numbers. Every rule of the format is there,
// in src/; this only carries values across.

/* global createTovrak */

// The page fetches nothing. Without fetch, the module takes its code from the page itself rather
// than asking for it by a data: URL, which the page's policy would refuse.
globalThis.fetch = undefined;
export const mod = await createTovrak();
// Names go in as UTF-8 bytes through the module's heap, by namePlace, never as strings: a string
// argument would go on the module's stack, and be cut at a NUL.
export const api = {
  beginLoad: mod.cwrap('tovrak_begin_load', 'number', []),
  image: mod.cwrap('tovrak_image', 'number', []),
  layout: mod.cwrap('tovrak_layout', 'number', ['number']),
  fileName: mod.cwrap('tovrak_file_name', 'string', ['number']),
  namePlace: mod.cwrap('tovrak_name_place', 'number', ['number', 'number']),
  shownName: mod.cwrap('tovrak_shown_name', 'string', ['number']),
  open: mod.cwrap('tovrak_open', 'string', ['number', 'number']),
  listing: mod.cwrap('tovrak_listing', 'string', []),
  listingText: mod.cwrap('tovrak_listing_text', 'string', []),
  loose: mod.cwrap('tovrak_loose', 'number', []),
  written: mod.cwrap('tovrak_written', 'number', ['number']),
  restore: mod.cwrap('tovrak_restore', null, []),
  fileNumber: mod.cwrap('tovrak_file_number', 'number', []),
  file: mod.cwrap('tovrak_file', 'number', ['number']),
  splitZip: mod.cwrap('tovrak_split_zip', 'number', []),
  resultSize: mod.cwrap('tovrak_result_size', 'number', []),
  pack: mod.cwrap('tovrak_pack', 'string', ['number']),
  listingCells: mod.cwrap('tovrak_listing_cells', 'string', []),
  offsetText: mod.cwrap('tovrak_offset_text', 'string', ['number']),
  newLength: mod.cwrap('tovrak_new_length', 'number', []),
  newTail: mod.cwrap('tovrak_new_tail', 'number', []),
  dumpLayout: mod.cwrap('tovrak_dump_layout', 'number', ['number', 'number']),
  dumpLineCount: mod.cwrap('tovrak_dump_line_count', 'number', ['number', 'number']),
  dumpLines: mod.cwrap('tovrak_dump_lines', 'string', ['number', 'number', 'number', 'number']),
  find: mod.cwrap('tovrak_find', 'number', ['number']),
  findLength: mod.cwrap('tovrak_find_length', 'number', []),
  holder: mod.cwrap('tovrak_holder', 'string', ['number']),
  holderPart: mod.cwrap('tovrak_holder_part', 'number', ['number']),
  compareBeginLoad: mod.cwrap('tovrak_compare_begin_load', 'number', []),
  compare: mod.cwrap('tovrak_compare', null, ['number']),
  tailBlocks: mod.cwrap('tovrak_tail_blocks', 'number', []),
  tailBlock: mod.cwrap('tovrak_tail_block', 'number', []),
  compareTail: mod.cwrap('tovrak_compare_tail', null, ['number', 'number']),
  compareDocument: mod.cwrap('tovrak_compare_document', 'string', ['number', 'number', 'number']),
  compareCells: mod.cwrap('tovrak_compare_cells', 'string', []),
  compareRuns: mod.cwrap('tovrak_compare_runs', 'number', ['number']),
  compareLines: mod.cwrap('tovrak_compare_lines', 'string', ['number', 'number', 'number']),
  compareText: mod.cwrap('tovrak_compare_text', 'string', []),
  comparedListing: mod.cwrap('tovrak_compared_listing', 'string', []),
  editBegin: mod.cwrap('tovrak_edit_begin', 'number', ['number']),
  editPlace: mod.cwrap('tovrak_edit_place', 'number', ['number']),
  edit: mod.cwrap('tovrak_edit', 'number', ['number', 'number', 'number']),
  undo: mod.cwrap('tovrak_undo', 'number', []),
  redo: mod.cwrap('tovrak_redo', 'number', []),
  stepPart: mod.cwrap('tovrak_step_part', 'number', ['number', 'number']),
  history: mod.cwrap('tovrak_history', 'number', ['number']),
  editSteps: mod.cwrap('tovrak_edit_steps', 'number', ['number']),
  editLength: mod.cwrap('tovrak_edit_length', 'number', ['number']),
  editDrop: mod.cwrap('tovrak_edit_drop', null, ['number']),
  editedCount: mod.cwrap('tovrak_edited_count', 'number', []),
  editedFile: mod.cwrap('tovrak_edited_file', 'number', ['number']),
  editLines: mod.cwrap('tovrak_edit_lines', 'string', ['number', 'number', 'number', 'number']),
  inspect: mod.cwrap('tovrak_inspect', 'string', ['number', 'number', 'number']),
  regionName: mod.cwrap('tovrak_region_name', 'string', ['number']),
  tableEntry: mod.cwrap('tovrak_table_entry', 'number', ['number']),
  pasteBytes: mod.cwrap('tovrak_paste_bytes', 'number', []),
  pasteHex: mod.cwrap('tovrak_paste_hex', 'number', []),
};
export const slot = { image: 0, newImage: 1, file: 2, search: 3, compared: 4, pasted: 5 };
export const encoder = new TextEncoder();

// Hands name to the glue in slot. The heap may grow to make room, so it is looked up after.
export function putName(which, name) {
  const bytes = encoder.encode(name);
  const place = api.namePlace(which, bytes.length);
  mod.HEAPU8.set(bytes, place);
}

// The name as messages show it, control characters escaped, as the programs show them.
export function shown(name) {
  putName(slot.file, name);
  return api.shownName(slot.file);
}

// The region whose file the name is, 255 for main.x, or -1.
export function fileNumber(name) {
  putName(slot.file, name);
  return api.fileNumber();
}

export const fileName = (k) => api.fileName(k);

// An offset, a Number or a BigInt, as the listing shows it. Past 2^53, where a Number is no
// longer exact, a typed offset has more hex digits than the listing pads to: they are its own.
export const offsetText = (value) =>
  typeof value === 'bigint' && value > BigInt(Number.MAX_SAFE_INTEGER) ? `0x${value.toString(16)}` : api.offsetText(Number(value));

export const bufferSize = api.layout(0);
export const layout = {
  table: [api.layout(1), api.layout(2)],
  main: [api.layout(3), api.layout(4)],
};
export const mainNumber = api.layout(5);

// The result of the last call of the glue, copied out of the module's memory.
export function result(place) {
  return mod.HEAPU8.slice(place, place + api.resultSize());
}
