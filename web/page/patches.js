// Applying a patch to the open image, as tovrak-patch applies it (src/lib/patching.h, through
// the glue), which tells its kind by its content: a patch by parts makes the files it changes,
// which are taken as replacements for the image's own, as chosen files are; a whole image's BPS
// or IPS patch makes a patched image, which is compared with the open image, so that what the
// patch changes is seen before it is saved; of an image longer than the buffer, the rest of it is
// read in first, in the background. A refusal is said beside the control, and nothing that was
// open changes.

import { ask, bufferSize, bytesOf, call, facts, give, mod, shown } from './glue.js';
import { announce, byteCount, elements, state } from './state.js';
import { replace, showNear } from './changes.js';
import { compareWith } from './compare.js';

// The first bytes of a file that tell a patch's kind.
const kindBytes = 5;

// Whether file is a patch, by its first bytes.
export async function isPatch(file) {
  try {
    const first = new Uint8Array(await file.slice(0, kindBytes).arrayBuffer());
    give('tovrak_patch_place', [first.length], first);
    return call('tovrak_is_patch', [first.length]) === 1;
  } catch {
    return false;
  }
}

// The patched image's name: the open image's, with "-patched" before its extension.
const patchedName = () => state.name.replace(/(\.[^.]*)?$/, (extension) => `-patched${extension}`);

const { compareStatus, compareProgressLine, compareProgress, compareCancel } = elements;
const progressLabel = compareProgressLine.querySelector('label');
// The tail's reading under way for a patch, or null: cancelled once Cancel is pressed.
let reading = null;

// Reads the open image's bytes past the buffer, length of them, into the module, a block at a
// time in the background, with the comparison's progress bar and Cancel; returns whether they
// are all there.
async function readTail(session, length) {
  const tail = state.image.slice(bufferSize, bufferSize + length);
  const run = { cancelled: false };
  reading = run;
  progressLabel.textContent = 'Reading the image for the patch';
  compareStatus.textContent = `Reading the image past its first ${byteCount(bufferSize)} for the patch, ${byteCount(length)}.`;
  compareProgress.value = 0;
  compareProgressLine.hidden = false;
  try {
    const block = facts.tail_block;
    for (let at = 0; at < length; at += block) {
      const bytes = new Uint8Array(await tail.slice(at, at + block).arrayBuffer());
      if (run.cancelled || state.session !== session) {
        return false;
      }
      if (bytes.length !== Math.min(block, length - at)) {
        throw new Error('cut short');
      }
      mod.HEAPU8.set(bytes, call('tovrak_patch_tail_place', [at, bytes.length]));
      compareProgress.value = Math.min(1, (at + block) / length);
    }
    call('tovrak_patch_tail_read');
    compareStatus.textContent = '';
    return true;
  } catch {
    showNear('patch', `can't read ${shown(state.name)}`);
    compareStatus.textContent = '';
    return false;
  } finally {
    compareProgressLine.hidden = true;
    progressLabel.textContent = 'Comparing the tails';
    if (reading === run) {
      reading = null;
    }
  }
}

compareCancel.addEventListener('click', () => {
  if (reading) {
    reading.cancelled = true;
    compareProgressLine.hidden = true;
    compareStatus.textContent = 'The patch is not applied: cancelled.';
    elements.patchInput.focus();
  }
});

export async function applyPatch(file) {
  const session = state.session;
  if (!session) {
    return;
  }
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    if (state.session === session) {
      showNear('patch', `can't read ${shown(file.name)}`);
    }
    return;
  }
  if (state.session !== session) {
    return;
  }
  give('tovrak_patch_place', [bytes.length], bytes);
  let applied = ask('tovrak_apply_patch', [], file.name);
  if (applied.needs_tail !== undefined) {
    // A whole image's patch of an image longer than the buffer reads the rest of it too.
    if (!(await readTail(session, applied.needs_tail))) {
      return;
    }
    applied = ask('tovrak_apply_patch', [], file.name);
  }
  if (applied.refusal !== undefined) {
    showNear('patch', applied.refusal);
    announce(applied.refusal);
    return;
  }
  showNear('patch', '');
  if (applied.kind === 'parts') {
    const files = applied.files.map(({ name }, i) => new File([bytesOf('tovrak_patched_file', [i])], name));
    await replace(files, undefined, 'patch');
    return;
  }
  const patched = new File([bytesOf('tovrak_patched_image')], patchedName());
  patched.patched = true;
  await compareWith(patched);
}

elements.patchInput.addEventListener('change', () => {
  const [file] = elements.patchInput.files;
  elements.patchInput.value = '';
  if (file) {
    applyPatch(file);
  }
});
