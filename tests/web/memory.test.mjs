// The speed and the memory of editing in the page, in Chromium and Firefox, each in a browser
// of its own and alone on the machine (ctest runs this file by itself), as a user's browser is:
// a keystroke, an insert at the start and an undo on a file of 1,259,520 bytes must draw about
// as fast as a scroll of the same view, and 10,000 edits must keep the page small.
//
//   TOVRAK_PAGE=build-web/tovrak.html TOVRAK_NATIVE=build node --test tests/web/memory.test.mjs

import assert from 'node:assert/strict';
import { inEachBrowser, median, openPage, timeEditing, withBrowser } from './support.mjs';

inEachBrowser('the speed and memory of editing', (env, test) => {
  test('a keystroke, an insert at the start and an undo on a 1,259,520-byte file draw as fast as a scroll; 10,000 edits stay small', { timeout: 120000 }, async (t) => {
    // In a browser of its own, untouched by the cases before, whose pages their browser may still
    // be freeing; the memory is that of the process that holds the page.
    await withBrowser(env.info, {}, async (alone) => {
      const { page, done } = await openPage(alone, env.server.url);
      // After 1,000 edits, once Chromium's cache of shaped text, which grows by some 20 MiB at
      // first whatever is drawn, has filled.
      const { reference, overwrite, insert, undo, before, after, cursor } = await timeEditing(alone, page, 40, 10000, 1000);
      const base = median(reference);
      // Each is the view's own drawing, as a Page Down is, and a step of the copy: a few times the
      // reference, with 2 ms for the copy's bytes to move (Firefox's clock counts in whole ms). A
      // pack or a listing at each key would take tens of times more.
      for (const [what, times] of [['overwrite', overwrite], ['insert at the start', insert], ['undo', undo]]) {
        assert.ok(median(times) <= 6 * base + 2, `${what}: median ${median(times).toFixed(2)} ms, a Page Down ${base.toFixed(2)} ms`);
      }
      const bound = 32;
      const mib = ((await after(bound * 1024 ** 2, 70000)) - before) / 1024 ** 2;
      t.diagnostic(`Page Down ${base.toFixed(2)} ms; overwrite ${median(overwrite).toFixed(2)}, insert ${median(insert).toFixed(2)}, ` +
        `undo ${median(undo).toFixed(2)} ms; 10,000 edits ${mib.toFixed(1)} MiB`);
      assert.ok(mib <= bound, `10,000 edits grew the page's process by ${mib.toFixed(1)} MiB`);
      // The cursor went on by a byte at each of the 11,000.
      assert.match(cursor, /^Cursor at 0x0000f2f8: byte 0x00002af8 of 00\.bin\./);
      await done();
    });
  });
});
