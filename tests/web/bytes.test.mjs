// The page's byte view in real browsers, each case in Chromium and in Firefox: every line it shows
// must be the line that hexdump -C -v prints for the same bytes of the same buffer, as tovrak
// loads the image (its first 1,310,720 bytes, zeros after); go to offset and find must land
// where those lines say.
//
//   TOVRAK_PAGE=build-web/tovrak.html TOVRAK_NATIVE=build node --test tests/web/bytes.test.mjs

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  bufferSize, control, drop, image, inEachBrowser, must, openImage, openPage, packNatively, runNative, sample,
  scratch, statusBecomes as waitForStatus, statusOf,
} from './support.mjs';

// hexdump -C -v of length bytes from start of the buffer that tovrak loads from image (bytes):
// its lines, the closing one last.
function hexdump(dir, bytes, start, length) {
  const buffer = path.join(dir, 'buffer.bin');
  const loaded = Buffer.alloc(bufferSize);
  bytes.copy(loaded, 0, 0, Math.min(bytes.length, bufferSize));
  fs.writeFileSync(buffer, loaded);
  const out = execFileSync('hexdump', ['-C', '-v', '-s', String(start), '-n', String(length), buffer], { maxBuffer: 1 << 28 })
    .toString('latin1');
  return out.split('\n').slice(0, -1);
}

// The lines in the page, as text, as a selection of all of them copies them; and the bytes
// marked in them, as found or gone to: in the marks that a browser draws highlighted.
const shownLines = (page) => page.evaluate(() => window.tovrakFind('region', 'Lines of ', { startsWith: true }).textContent
  .split('\n').slice(0, -1));
const marked = (page) => page.evaluate(() => [...window.tovrakFind('region', 'Lines of ', { startsWith: true }).querySelectorAll('mark')]
  .map((m) => m.textContent));

// Waits for the byte view's status to read text, and fails showing what it reads instead.
async function statusBecomes(page, text) {
  const said = await waitForStatus(page, (said) => said === text, 'Bytes', 5000).catch(() => statusOf(page, 'Bytes'));
  assert.equal(said, text);
}

async function viewOpen(page, title) {
  await must(page, 'region', title);
  await page.waitForFunction(() => (window.tovrakFind('region', 'Lines of ', { startsWith: true })?.textContent ?? '') !== '');
}

const focusLines = async (page) => (await must(page, 'region', 'Lines of ', { startsWith: true })).focus();

// The lines shown are the dump's, from the one at the top on: returns the top line's index.
async function showsDumpLines(page, dump, what) {
  const lines = await shownLines(page);
  const top = dump.indexOf(lines[0]);
  assert.ok(top >= 0, `${what}: the top line ${JSON.stringify(lines[0])} is one of hexdump's`);
  assert.deepEqual(lines, dump.slice(top, top + lines.length), `${what}: the lines are hexdump's`);
  assert.ok(lines.length >= Math.min(20, dump.length - top), `${what}: the panel is full, ${lines.length} lines`);
  return top;
}

async function type(page, name, text) {
  const box = await must(page, 'textbox', name);
  await box.click({ count: 3 });
  await box.evaluate((input) => {
    input.value = '';
  });
  await box.type(text);
  await page.keyboard.press('Enter');
}

// The offsets of the rows that can be viewed, from tovrak-list's table: name, start, end.
function viewable(file) {
  const lines = runNative('tovrak-list', [path.basename(file)], path.dirname(file)).out.split('\n');
  return lines.slice(lines.indexOf('') + 2, -1).map((line) => line.trim().split(/\s+/))
    .filter((words) => /^[0-9a-f]{8}$/.test(words[4]))
    .map((words) => ({ name: words[5], start: parseInt(words[1], 16), end: parseInt(words[2], 16) }));
}

inEachBrowser('the byte view', (env, test) => {
  const dir = scratch();

  test("each file's view starts as hexdump does, and ends with its closing line", async () => {
    const file = sample(dir);
    const bytes = fs.readFileSync(file);
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, file);
    const rows = viewable(file);
    assert.deepEqual(rows.map((row) => row.name), ['main.x', '00.bin', '01.bin', '03.bin', '04.bin']);
    for (const { name, start, end } of rows) {
      await (await must(page, 'button', `View ${name}`)).click();
      await viewOpen(page, `Bytes of ${name}`);
      const dump = hexdump(dir, bytes, start, end - start);
      assert.equal(await showsDumpLines(page, dump, name), 0, `${name} starts at its first line`);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'byte-scroll', 'the lines take the focus');
      await page.keyboard.press('End');
      const lines = await shownLines(page);
      assert.equal(lines.at(-1), dump.at(-1), `${name}: End shows the closing line last`);
      assert.deepEqual(lines, dump.slice(-lines.length));
    }
    // 00.bin's 46 bytes are three lines, the last of 14 bytes, and the closing line.
    await (await must(page, 'button', 'View 00.bin')).click();
    await viewOpen(page, 'Bytes of 00.bin');
    assert.equal((await shownLines(page)).length, 4);
    assert.equal((await shownLines(page)).at(-1), '0000c82e');
    await (await must(page, 'button', 'Close the byte view')).click();
    assert.equal(await control(page, 'region', 'Bytes of 00.bin'), null, 'closed');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'View 00.bin', 'the focus goes back');
    await done();
  });

  test('go to offset brings the line of a start, middle and last byte to the top, and marks it', async () => {
    // One region as long as a region can be, 78,720 lines, and the full image's 255.
    const long = path.join(dir, 'long.img');
    fs.writeFileSync(long, image(bufferSize, [0xc800, 0x140000, 0]));
    const full = path.join(dir, 'full.img');
    runNative('make_image', ['full', full], dir);
    const { page, done } = await openPage(env.browser, env.server.url);
    for (const [file, name] of [[long, '00.bin'], [full, 'fe.bin']]) {
      const bytes = fs.readFileSync(file);
      await openImage(page, file);
      const { start, end } = viewable(file).find((row) => row.name === name);
      const dump = hexdump(dir, bytes, start, end - start);
      await (await must(page, 'button', `View ${name}`)).click();
      await viewOpen(page, `Bytes of ${name}`);
      const middle = Math.floor((start + end) / 2);
      // Hex, always, with or without 0x, as the offset column gives it too; byte 8 of a line, the
      // first after the column's gap, too.
      const typedOffsets = [
        [`0x${start.toString(16)}`, start], [middle.toString(16), middle], [(end - 1).toString(16).toUpperCase(), end - 1],
        [(start + 17).toString(16).padStart(8, '0'), start + 17], [`0X${(start + 8).toString(16)}`, start + 8],
      ];
      for (const [typed, offset] of typedOffsets) {
        await type(page, 'Go to offset', typed);
        const line = Math.floor((offset - start) / 16);
        await page.waitForFunction((line) => window.tovrakFind('region', 'Lines of ', { startsWith: true }).textContent.startsWith(line), {}, dump[line]);
        assert.equal(await showsDumpLines(page, dump, `${name} at ${typed}`), line);
        assert.deepEqual(await marked(page), [bytes[offset].toString(16).padStart(2, '0'), bytes[offset] >= 0x20 && bytes[offset] <= 0x7e ? String.fromCharCode(bytes[offset]) : '.']);
        await statusBecomes(page, `0x${offset.toString(16).padStart(8, '0')} is at the top`);
      }
      // Outside the bytes viewed: said, and nothing moves.
      const before = await shownLines(page);
      await type(page, 'Go to offset', end.toString(16));
      await statusBecomes(page, `0x${end.toString(16).padStart(8, '0')} is not in ${name}`);
      await type(page, 'Go to offset', '0x2bff');
      await statusBecomes(page, `0x00002bff is not in ${name}`);
      assert.deepEqual(await shownLines(page), before);
    }
    // The full image's 255 regions, each opened from its row: the first lines are hexdump's.
    const bytes = fs.readFileSync(full);
    const firsts = await page.evaluate(async () => {
      const shown = {};
      for (const button of window.tovrakFind('table', 'The regions of the image').tBodies[0].querySelectorAll('button')) {
        if (button.textContent.startsWith('View ')) {
          button.click();
          shown[button.textContent.slice(5)] = window.tovrakFind('region', 'Lines of ', { startsWith: true }).textContent.split('\n').slice(0, 3);
        }
      }
      return shown;
    });
    const rows = viewable(full);
    assert.equal(Object.keys(firsts).length, 256);
    for (const { name, start, end } of rows) {
      assert.deepEqual(firsts[name], hexdump(dir, bytes, start, end - start).slice(0, 3), name);
    }
    await done();
  });

  test("loose bytes are viewed from their mark and their button, and a change shows the new image's bytes", async () => {
    const file = sample(dir, 'change.img');
    const bytes = fs.readFileSync(file);
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, file);
    // The sample's bytes before the table, from byte 1 on, that no region holds.
    await (await must(page, 'button', 'View loose bytes at 0x00000001')).click();
    await viewOpen(page, 'Loose bytes at 0x00000001');
    assert.equal(await showsDumpLines(page, hexdump(dir, bytes, 1, 0x2c00 - 1), 'loose bytes'), 0);
    await (await must(page, 'button', 'Close the byte view')).click();
    await (await must(page, 'img', 'bytes that no region holds, not zero: 0x00000001 to 0x00002c00')).click();
    await viewOpen(page, 'Loose bytes at 0x00000001');
    // 04.bin open while 03.bin shrinks to 100 bytes: the view follows 04.bin to where it lies now.
    await (await must(page, 'button', 'View 04.bin')).click();
    await viewOpen(page, 'Bytes of 04.bin');
    const changed = Buffer.from(Array.from({ length: 100 }, (_, i) => 0x41 + (i % 26)));
    await drop(page, [{ name: '03.bin', bytes: changed }]);
    await page.waitForFunction(() => window.tovrakStatus().startsWith('03.bin replaced'));
    const packed = packNatively(file, [['03.bin', changed]]).bytes;
    const newFile = path.join(dir, 'packed.img');
    fs.writeFileSync(newFile, packed);
    const rows = viewable(newFile);
    const row04 = rows.find((row) => row.name === '04.bin');
    assert.equal(await showsDumpLines(page, hexdump(dir, packed, row04.start, row04.end - row04.start), 'the new 04.bin'), 0);
    const row03 = rows.find((row) => row.name === '03.bin');
    await (await must(page, 'button', 'View 03.bin')).click();
    await viewOpen(page, 'Bytes of 03.bin');
    const dump = hexdump(dir, packed, row03.start, row03.end - row03.start);
    assert.deepEqual(await shownLines(page), dump, 'the new 03.bin, whole');
    assert.match(dump[0], /\|ABCDEFGHIJKLMNOP\|$/);
    await type(page, 'Go to offset', '0xb0000');
    await statusBecomes(page, '0x000b0000 is not in 03.bin');
    await done();
  });

  test('find looks for hex bytes or text across the buffer, goes round once, and names what holds the match', async () => {
    // Regions 00 (0xc800 to 0xd000), 01 (to 0xe000) and 02 (to 0xe800); loose bytes from there,
    // then 4 KiB of zeros that nothing holds.
    const bytes = image(0x20000, [0xc800, 0xd000, 0xe000, 0xe800, 0], [
      [0x4000, 'MAINTEXT'], [0xc900, 'needle'], [0xc90c, 'STRADDLE'], [0xcffd, 'ACROSS'], [0xd100, [0xde, 0xad, 0xbe, 0xef]],
      [0xe100, [0xde, 0xad, 0xbe, 0xef]], [0x17ff0, 'LANDMARK'], [0x18000, Buffer.alloc(0x1000)],
    ]);
    const file = path.join(dir, 'find.img');
    fs.writeFileSync(file, bytes);
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, file);
    const cases = [
      ['needle', 'found at 0x0000c900 in 00.bin', 'Bytes of 00.bin', 6],
      ['STRADDLE', 'found at 0x0000c90c in 00.bin', 'Bytes of 00.bin', 8], // across two lines, marked on both
      ['de ad be ef', 'found at 0x0000d100 in 01.bin', 'Bytes of 01.bin', 4],
      ['DEADBEEF', 'found at 0x0000e100 in 02.bin', 'Bytes of 02.bin', 4],
      ['deadbeef', 'found at 0x0000d100 in 01.bin, from the start again', 'Bytes of 01.bin', 4], // round to the first
      ['ACROSS', 'found at 0x0000cffd in 00.bin, from the start again', 'Bytes of 00.bin', 3], // the 3 bytes in 00.bin
      ['00 00 c8 00 00 00 d0 00', 'found at 0x00002c00 in the region table, from the start again', 'Bytes of the region table', 8],
      ['MAINTEXT', 'found at 0x00004000 in main.x', 'Bytes of main.x', 8],
      ['LANDMARK', 'found at 0x00017ff0 in loose bytes', 'Loose bytes at 0x0000e800', 8],
      ['00000000 00000000', 'found at 0x00018000 in bytes no region holds', 'Bytes no region holds at 0x00018000', 8],
      ['no such text', 'not found', null, 0],
    ];
    for (const [text, said, title, marks] of cases) {
      await type(page, 'Find bytes or text', text);
      await statusBecomes(page, said);
      if (title) {
        await viewOpen(page, title);
        const at = parseInt(said.split(' ')[2], 16);
        const top = parseInt((await shownLines(page))[0].slice(0, 8), 16);
        assert.ok(top <= at && at < top + 16, `${text}: the match's line is at the top`);
        assert.equal((await marked(page)).length, 2 * marks, `${text}: its bytes are marked`);
      }
    }
    // Find next, by its button, from the last match on.
    await type(page, 'Find bytes or text', 'de ad be ef');
    await statusBecomes(page, 'found at 0x0000d100 in 01.bin, from the start again');
    await (await must(page, 'button', 'Find next')).click();
    await statusBecomes(page, 'found at 0x0000e100 in 02.bin');
    await done();
  });

  test('the status tells what is shown now, and a change that moves, shortens or empties the view follows it', async () => {
    const file = sample(dir, 'status.img');
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, file);
    await (await must(page, 'button', 'View 00.bin')).click();
    await viewOpen(page, 'Bytes of 00.bin');
    // 00.bin's three lines fit in the panel: a line past the first cannot come to the top.
    await type(page, 'Go to offset', 'c820');
    await statusBecomes(page, '0x0000c820 is marked');
    await type(page, 'Go to offset', '20000');
    await statusBecomes(page, '0x00020000 is not in 00.bin');
    await (await must(page, 'button', 'View 01.bin')).click();
    await statusBecomes(page, '');
    await type(page, 'Go to offset', 'zz');
    await statusBecomes(page, 'Type an offset in hex, as the offsets show: c900 or 0xc900.');
    await (await must(page, 'button', 'Close the byte view')).click();
    await statusBecomes(page, '');

    // 03.bin keeps its start but not its length: the view shows the new bytes whole.
    await (await must(page, 'button', 'View 03.bin')).click();
    await viewOpen(page, 'Bytes of 03.bin');
    await type(page, 'Go to offset', 'c900');
    await focusLines(page);
    const shorter = Buffer.from('twenty bytes, no more');
    await drop(page, [{ name: '03.bin', bytes: shorter }]);
    await page.waitForFunction(() => window.tovrakStatus().startsWith('03.bin replaced'));
    const packed = packNatively(file, [['03.bin', shorter]]).bytes;
    const packedFile = path.join(dir, 'status-packed.img');
    fs.writeFileSync(packedFile, packed);
    const row03 = viewable(packedFile).find((row) => row.name === '03.bin');
    assert.deepEqual(await shownLines(page), hexdump(dir, packed, row03.start, row03.end - row03.start), 'the new 03.bin, whole');
    await statusBecomes(page, '');
    // Emptied, it has no bytes to show: the view closes, and the focus goes to its row.
    await drop(page, [{ name: '03.bin', bytes: Buffer.alloc(0) }]);
    await page.waitForFunction(() => window.tovrakFind('region', 'Bytes of 03.bin') === null);
    assert.match(await page.evaluate(() => document.activeElement.cells?.[0].textContent), /03$/, "the focus is on 03.bin's row");

    // From a mark of the map, which a change draws again: Close gives the focus to the new mark.
    await (await must(page, 'img', 'region 04: ', { startsWith: true })).evaluate((mark) => mark.focus());
    await page.keyboard.press('Enter');
    await viewOpen(page, 'Bytes of 04.bin');
    await drop(page, [{ name: '01.bin', bytes: Buffer.from('one') }]);
    await page.waitForFunction(() => window.tovrakStatus().startsWith('01.bin replaced'));
    assert.deepEqual(await page.evaluate(() => [...window.tovrakFind('group', 'Map of the 1,310,720 bytes').children]
      .filter((mark) => mark.tabIndex === 0).map((mark) => window.tovrakName(mark).slice(0, 10))), ['region 04:'], 'the map keeps its Tab stop');
    await (await must(page, 'button', 'Close the byte view')).click();
    assert.match(await page.evaluate(() => document.activeElement.getAttribute('aria-label') ?? ''), /^region 04: /);

    // Another image opened: the next search starts from its first byte.
    const needle = path.join(dir, 'needle.img');
    fs.writeFileSync(needle, image(0x10000, [0xc800, 0xc900, 0], [[0xc810, 'NEEDLE']]));
    const again = path.join(dir, 'needle-again.img');
    fs.copyFileSync(needle, again);
    await openImage(page, needle);
    await type(page, 'Find bytes or text', 'NEEDLE');
    await statusBecomes(page, 'found at 0x0000c810 in 00.bin');
    await openImage(page, again);
    await type(page, 'Find bytes or text', 'NEEDLE');
    await statusBecomes(page, 'found at 0x0000c810 in 00.bin');
    // A match that runs past its part's end mid-line marks its own bytes only.
    const across = path.join(dir, 'across.img');
    fs.writeFileSync(across, image(0x10000, [0xc800, 0xc808, 0xc900, 0], [[0xc805, 'ACROSS']]));
    await openImage(page, across);
    await type(page, 'Find bytes or text', 'ACROSS');
    await statusBecomes(page, 'found at 0x0000c805 in 00.bin');
    assert.deepEqual(await marked(page), ['41', '43', '52', 'A', 'C', 'R']);
    await done();
  });

  test('the view follows the text size, and its keys take only their own', async () => {
    const long = path.join(dir, 'long-size.img');
    fs.writeFileSync(long, image(bufferSize, [0xc800, 0x140000, 0]));
    const bytes = fs.readFileSync(long);
    const dump = hexdump(dir, bytes, 0xc800, 0x140000 - 0xc800);
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, long);
    // Lines 22.5 px high, which Firefox scrolls by whole pixels.
    await page.evaluate(() => {
      document.documentElement.style.fontSize = '18px';
    });
    await (await must(page, 'button', 'View 00.bin')).click();
    await viewOpen(page, 'Bytes of 00.bin');
    for (const expected of [1, 2, 3]) {
      await page.keyboard.press('ArrowDown');
      assert.equal(await showsDumpLines(page, dump, 'Arrow Down'), expected);
    }
    // Larger text while the view is open: End still reaches the closing line, Go to any byte.
    await page.evaluate(() => {
      document.documentElement.style.fontSize = '26px';
    });
    // The lines laid out again for the larger text: as tall as all of them.
    await page.waitForFunction(() => window.tovrakFind('region', 'Lines of ', { startsWith: true }).scrollHeight > 78720 * 30);
    await focusLines(page);
    await page.keyboard.press('End');
    const end = await shownLines(page);
    assert.equal(end.at(-1), '00140000', 'End draws the closing line');
    // The whole lines that the panel shows: End brings the closing line to the last of them.
    const inSight = await page.evaluate(() => {
      const lines = window.tovrakFind('region', 'Lines of ', { startsWith: true });
      return Math.floor(lines.clientHeight / parseFloat(getComputedStyle(lines.querySelector('pre')).lineHeight));
    });
    assert.equal(await showsDumpLines(page, dump, 'End'), dump.length - inSight, 'the last full panel');
    // Page Down near the end goes no further than the last full panel.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('PageDown');
    assert.equal(await showsDumpLines(page, dump, 'Page Down at the end'), dump.length - inSight);
    await type(page, 'Go to offset', '13ffff');
    await statusBecomes(page, '0x0013ffff is at the top');
    assert.equal(await showsDumpLines(page, dump, 'the last byte'), dump.length - 2);
    // With Ctrl, the keys are the browser's and the system's, not the view's.
    await focusLines(page);
    const taken = await page.evaluate(() => {
      const seen = [];
      const note = (event) => seen.push(event.defaultPrevented);
      document.addEventListener('keydown', note);
      window.tovrakKeys = seen;
      return seen.length;
    });
    assert.equal(taken, 0);
    for (const key of ['ArrowDown', 'PageDown', 'End', 'Home']) {
      await page.keyboard.down('Control');
      await page.keyboard.press(key);
      await page.keyboard.up('Control');
    }
    assert.deepEqual(await page.evaluate(() => window.tovrakKeys.slice(-4)), [false, false, false, false], 'no Ctrl key taken');
    await done();
  });

  test('the keyboard alone opens a view, scrolls it, goes to an offset and finds', async () => {
    const file = path.join(dir, 'keys.img');
    runNative('make_image', ['full', file], dir);
    const bytes = fs.readFileSync(file);
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, file);
    const focused = () => page.evaluate(() => document.activeElement.getAttribute('aria-label') ?? document.activeElement.textContent);
    await (await must(page, 'button', 'Open an image')).focus();
    for (let presses = 0; !(await page.evaluate(() => document.activeElement instanceof SVGElement)) && presses < 10; presses++) {
      await page.keyboard.press('Tab');
    }
    await page.keyboard.press('End');
    assert.match(await focused(), /^region fe: /);
    await page.keyboard.press('Enter');
    await viewOpen(page, 'Bytes of fe.bin');
    assert.equal(await focused(), 'Lines of fe.bin');
    const { start, end } = viewable(file).find((row) => row.name === 'fe.bin');
    const dump = hexdump(dir, bytes, start, end - start);
    const inSight = (await shownLines(page)).length - 1;
    await page.keyboard.press('PageDown');
    assert.equal(await showsDumpLines(page, dump, 'Page Down'), inSight - 1, 'a panel less a line down');
    await page.keyboard.press('PageDown');
    assert.equal(await showsDumpLines(page, dump, 'Page Down'), 2 * (inSight - 1));
    await page.keyboard.press('ArrowUp');
    assert.equal(await showsDumpLines(page, dump, 'Arrow Up'), 2 * (inSight - 1) - 1);
    await page.keyboard.press('End');
    assert.equal((await shownLines(page)).at(-1), '00140000', 'End: the closing line');
    await page.keyboard.press('Home');
    assert.equal(await showsDumpLines(page, dump, 'Home'), 0);
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Close the byte view');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'goto-input');
    await page.keyboard.type('13f000');
    await page.keyboard.press('Enter');
    assert.equal(await showsDumpLines(page, dump, 'go to'), (0x13f000 - start) / 16 | 0);
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'find-input');
    const needle = bytes.subarray(0x20000, 0x20008).toString('hex');
    await page.keyboard.type(needle);
    await page.keyboard.press('Enter');
    const holder = viewable(file).find((row) => row.start <= 0x20000 && 0x20000 < row.end && row.name !== 'main.x').name;
    await statusBecomes(page, `found at 0x00020000 in ${holder}`);
    await viewOpen(page, `Bytes of ${holder}`);
    await done();
  });

  test('bytes that spell HTML show as text, and a 4 GiB image views and finds as fast as a small one', async () => {
    const html = '<img src=x onerror="window.pwned=1"><script>window.pwned=2</script>';
    const small = path.join(dir, 'html.img');
    fs.writeFileSync(small, image(0x10000, [0xc800, 0xd000, 0], [[0xc800, html]]));
    // The same bytes, then nothing but a hole up to 4 GiB.
    const big = path.join(dir, 'big.img');
    fs.copyFileSync(small, big);
    fs.truncateSync(big, 4 * 1024 ** 3);
    const { page, done } = await openPage(env.browser, env.server.url);
    const timings = {};
    for (const file of [small, big]) {
      await openImage(page, file);
      await (await must(page, 'button', 'View 00.bin')).click();
      await viewOpen(page, 'Bytes of 00.bin');
      assert.deepEqual(await shownLines(page), hexdump(dir, fs.readFileSync(small), 0xc800, 0x800).slice(0, (await shownLines(page)).length));
      assert.equal((await shownLines(page))[0].slice(-18), '|<img src=x onerr|');
      assert.equal(await page.evaluate(() => window.tovrakFind('region', 'Bytes of 00.bin').querySelectorAll('img, script').length), 0);
      await type(page, 'Find bytes or text', '<script>');
      await statusBecomes(page, 'found at 0x0000c824 in 00.bin');
      // The least of a few tries, which a busy machine lengthens least.
      timings[file] = await page.evaluate(() => {
        const least = [Infinity, Infinity];
        for (let i = 0; i < 5; i++) {
          const started = performance.now();
          window.tovrakFind('button', 'View main.x').click();
          const viewed = performance.now();
          const box = window.tovrakFind('textbox', 'Find bytes or text');
          box.value = 'no such bytes anywhere';
          box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
          least[0] = Math.min(least[0], viewed - started);
          least[1] = Math.min(least[1], performance.now() - viewed);
        }
        return least;
      });
    }
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    // Against the small image, in the same page: a view or a search that read the 4 GiB file
    // would take seconds.
    const [[smallView, smallFind], [bigView, bigFind]] = [timings[small], timings[big]];
    assert.ok(bigView < 3 * smallView + 20 && bigFind < 3 * smallFind + 20,
      `the 4 GiB image took ${bigView} ms to view and ${bigFind} ms to find, the small ${smallView} and ${smallFind} ms`);
    await done();
  });
});
