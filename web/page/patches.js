// Applying a patch to the open image, as tovrak-patch applies it (src/lib/patching.h, through
// the glue), which tells its kind by its content: a patch by parts makes the files it changes,
// which are taken as replacements for the image's own, as chosen files are; a whole image's BPS
// or IPS patch makes a patched image, which is compared with the open image, so that what the
// patch changes is seen before it is saved. A refusal is said beside the control, and nothing
// that was open changes.

import { ask, bytesOf, call, give, shown } from './glue.js';
import { announce, elements, state } from './state.js';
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
  const applied = ask('tovrak_apply_patch', [], file.name);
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
