// The image library, as the page's module gives it (web/glue/): its calls, each of which takes
// numbers and at most one text, and gives back one JSON document, a number, or a place in the
// module's memory where bytes lie. Every rule of the format is there, in src/lib and the glue;
// this only carries values across.

/* global createTovrak */

// The page fetches nothing. Without fetch, the module takes its code from the page itself rather
// than asking for it by a data: URL, which the page's policy would refuse.
globalThis.fetch = undefined;
export const mod = await createTovrak();
export const encoder = new TextEncoder();

const wrapped = new Map();
function wrap(name, returns, count) {
  const key = `${name} ${returns} ${count}`;
  if (!wrapped.has(key)) {
    wrapped.set(key, mod.cwrap(name, returns, Array(count).fill('number')));
  }
  return wrapped.get(key);
}

// Hands text to the glue for the next call, as UTF-8 bytes through the module's heap, never as a
// string argument, which would go on the module's stack and be cut at a NUL. The heap may grow
// to make room, so it is looked up after.
function putText(text) {
  const bytes = encoder.encode(text);
  const place = wrap('tovrak_text_place', 'number', 1)(bytes.length);
  mod.HEAPU8.set(bytes, place);
}

// Calls the glue's name with the numbers args, after handing it text when there is one, and
// returns the document it gives.
export function ask(name, args = [], text = undefined) {
  if (text !== undefined) {
    putText(text);
  }
  return JSON.parse(wrap(name, 'string', args.length)(...args));
}

// The same, for a call that gives a number: a place in the module's memory, or an answer.
export function call(name, args = [], text = undefined) {
  if (text !== undefined) {
    putText(text);
  }
  return wrap(name, 'number', args.length)(...args);
}

// Copies bytes into the module's memory, at the place that the call name makes for them.
export function give(name, args, bytes) {
  mod.HEAPU8.set(bytes, call(name, args));
}

// The bytes that the call name gives, copied out of the module's memory.
export function bytesOf(name, args = []) {
  const place = call(name, args);
  return mod.HEAPU8.slice(place, place + call('tovrak_result_size'));
}

// The layout's facts: the buffer's size, a tail block's, and the lines of the dump.
export const facts = ask('tovrak_facts');
export const bufferSize = facts.buffer_bytes;

// An offset as the page's texts show it: "0x" and at least eight hex digits.
export const offsetText = (offset) => ask('tovrak_offset_text', [offset]);

// A name as messages show it, control characters escaped, as the programs show them.
export const shown = (name) => ask('tovrak_shown_name', [], name);

// The file that a name is the name of: 255 for main.x, a region's number, or -1.
export const fileNumber = (name) => call('tovrak_file_number', [], name);
