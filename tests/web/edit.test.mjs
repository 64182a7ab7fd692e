// Editing in the page's byte view, in Chromium and Firefox, by role and accessible name and the
// keys alone: every edit is checked against the file that the page then offers, and the new
// image against what tovrak-pack makes of the image with the edited files beside it.
//
//   TOVRAK_PAGE=build-web/tovrak.html TOVRAK_NATIVE=build node --test tests/web/edit.test.mjs

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  alerts, bufferSize, choose, control, description, drop, downloads, inEachBrowser, listing, listingAfter, must, openImage,
  openPage, packNatively, runNative, sample, scratch, seen, splitNatively, splitOfPack, statusBecomes, statusOf,
} from './support.mjs';

const status = (page) => statusOf(page);
const bytesStatus = (page) => statusOf(page, 'Bytes');
const linesRegion = { startsWith: true };
// The lines shown, as a sighted user reads them: without the words for screen readers.
const shownLines = async (page) => (await seen(page, 'region', 'Lines of ', linesRegion)).split('\n').slice(0, -1);
// What the lines are described by: where the cursor is.
const cursor = (page) => description(page, 'region', 'Lines of ', linesRegion);
const focusLines = async (page) => (await must(page, 'region', 'Lines of ', linesRegion)).focus();
// The lines' runs of bytes that are shown as changed, bold and underlined twice, in both columns;
// and how many times a screen reader hears " changed".
const changedRuns = async (page) => (await must(page, 'region', 'Lines of ', linesRegion)).evaluate((region) =>
  [...region.querySelectorAll('span')].filter((span) => getComputedStyle(span).textDecorationStyle === 'double' &&
    Number(getComputedStyle(span).fontWeight) >= 700).map((span) => span.textContent));
const changedWords = async (page) => (await must(page, 'region', 'Lines of ', linesRegion)).evaluate((region) =>
  region.textContent.split(' changed').length - 1);
// The bytes shown as selected, shaded and underlined once, in both columns.
const selectedRuns = async (page) => (await must(page, 'region', 'Lines of ', linesRegion)).evaluate((region) =>
  [...region.querySelectorAll('span')].filter((span) => getComputedStyle(span).textDecorationLine.includes('underline') &&
    getComputedStyle(span).textDecorationStyle === 'solid').map((span) => span.textContent));
// The row of the regions' table whose first cell is region (two hex digits, or main): its text.
const rowText = async (page, region) => (await must(page, 'table', 'The regions of the image')).evaluate((table, region) =>
  [...table.tBodies[0].rows].find((row) => row.cells[0].textContent.endsWith(region))?.textContent, region);
const downloadNewDisabled = async (page) => (await must(page, 'button', 'Download the new image')).evaluate((b) => b.disabled);

async function waitFor(page, what, check) {
  const started = Date.now();
  while (!(await check())) {
    if (Date.now() - started > 10000) {
      throw new Error(`${what}: the status reads "${await status(page)}", the byte view's "${await bytesStatus(page)}"`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Opens the view of file name (main.x or NN.bin) and turns editing on; the lines have the focus.
async function editView(page, name) {
  await (await must(page, 'button', `View ${name}`)).click();
  await must(page, 'region', `Bytes of ${name}`);
  const edit = await must(page, 'button', 'Edit');
  if ((await edit.evaluate((b) => b.getAttribute('aria-pressed'))) !== 'true') {
    await edit.click();
  }
  assert.equal(await edit.evaluate((b) => b.getAttribute('aria-pressed')), 'true');
  assert.equal(await page.evaluate(() => window.tovrakName(document.activeElement)), `Lines of ${name}`);
}

async function keys(page, ...presses) {
  for (const press of presses) {
    const parts = press.split('+');
    const key = parts.pop();
    for (const held of parts) {
      await page.keyboard.down(held);
    }
    await page.keyboard.press(key);
    for (const held of parts.reverse()) {
      await page.keyboard.up(held);
    }
  }
}

// Offers file name from its row and returns its bytes.
async function download(page, name) {
  await (await must(page, 'button', `Download ${name}`)).click();
  const [file] = await downloads(page);
  assert.equal(file.name, name);
  return file.bytes;
}

async function downloadNew(page) {
  await (await must(page, 'button', 'Download the new image')).click();
  const [file] = await downloads(page);
  return file.bytes;
}

// Waits for the edits to be packed: the listing changes from before.
const packed = (page, before) => listingAfter(page, before);

async function goTo(page, offset) {
  const box = await must(page, 'textbox', 'Go to offset');
  await box.evaluate((input) => {
    input.value = '';
  });
  await box.type(offset.toString(16));
  await page.keyboard.press('Enter');
  await focusLines(page);
}

// Pastes text into the lines as a user does: copied from a text box with Ctrl+C, then Ctrl+V in
// the lines, the keys pressed for real.
async function paste(page, text) {
  const cursor = await page.evaluate((text) => {
    const box = document.createElement('textarea');
    box.id = 'clipboard-source';
    box.value = text;
    document.body.append(box);
    box.select();
    return document.activeElement === box;
  }, text);
  assert.ok(cursor);
  await keys(page, 'Control+c');
  await page.evaluate(() => document.querySelector('#clipboard-source').remove());
  await focusLines(page);
  await keys(page, 'Control+v');
}

const with0 = (bytes, offset, put) => Buffer.concat([bytes.subarray(0, offset), Buffer.from(put), bytes.subarray(offset)]);

inEachBrowser('editing in the page', (env, test) => {
  const dir = scratch();
  const samplePath = sample(dir);
  const own = splitNatively(samplePath);

  test('the keys alone overwrite by hex and by text, and the bytes changed are marked and said', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    const before = await openImage(page, samplePath);
    await (await must(page, 'button', 'View 00.bin')).click();
    await must(page, 'region', 'Bytes of 00.bin');
    // Tab from the lines reaches Edit; Enter turns editing on and gives the lines the focus back.
    await keys(page, 'Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Edit');
    // How the switch looks: pressed, it differs from released by its border and its words, not
    // by colour alone.
    const looks = () => page.evaluate(() => {
      const style = getComputedStyle(window.tovrakFind('button', 'Edit'));
      return { border: `${style.borderTopStyle} ${style.borderTopWidth}`, weight: style.fontWeight };
    });
    const released = await looks();
    await keys(page, 'Enter');
    assert.equal(await (await must(page, 'button', 'Edit')).evaluate((b) => b.getAttribute('aria-pressed')), 'true');
    const pressed = await looks();
    assert.notEqual(pressed.border, released.border, 'the border');
    assert.ok(Number(pressed.weight) > Number(released.weight), `the weight: ${pressed.weight} against ${released.weight}`);
    assert.equal(await page.evaluate(() => window.tovrakName(document.activeElement)), 'Lines of 00.bin');
    assert.match(await cursor(page), /^Cursor at 0x0000c800: byte 0x00000000 of 00\.bin\. Hex column, overwrite\.$/);
    await keys(page, '4');
    assert.match(await cursor(page), /First digit 4, waiting for the second\./);
    assert.equal((await shownLines(page))[0].slice(10, 12), '4_', 'the first digit shows as pending');
    await keys(page, '1', 'ArrowRight', 'g', 'A', 'f', 'Tab', 'Z', '~', 'Shift+Tab', '0', '0', 'ArrowDown', 'End', 'Tab', ' ');
    const expected = Buffer.from(own.get('00.bin'));
    expected[0] = 0x41;
    expected[2] = 0xaf;
    expected[3] = 0x5a;
    expected[4] = 0x7e;
    expected[5] = 0x00;
    expected[31] = 0x20;
    // Letters that are not hex digits do nothing in the hex column; Tab moves between columns.
    const lines = await shownLines(page);
    assert.equal(lines[0].slice(10, 27), `41 ${expected.subarray(1, 2).toString('hex')} af 5a 7e 00`);
    assert.deepEqual(await changedRuns(page), ['41', 'af 5a 7e 00', 'A', '.Z~.', '20', ' '], 'each run of changed bytes, in both columns');
    assert.equal(await changedWords(page), 3);
    await packed(page, before);
    assert.deepEqual(await download(page, '00.bin'), expected);
    await done();
  });

  test('insert and delete in a region, refused in main.x; a selection deleted and overwritten; paste as hex and as text', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    const before = await openImage(page, samplePath);
    await editView(page, 'main.x');
    for (const key of ['Insert', 'Delete', 'Backspace']) {
      await keys(page, key);
      assert.equal(await bytesStatus(page), "main.x is always 38912 bytes: bytes are inserted and deleted in a region's file only.", key);
    }
    await keys(page, 'Shift+ArrowRight', 'Shift+ArrowRight', 'Delete');
    assert.match(await bytesStatus(page), /^main\.x is always/, 'nor a selection');
    // Overwriting a selection of main.x fills it (the refused one, grown); a paste past its end
    // is refused.
    await keys(page, 'Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowRight', 'e', 'e');
    await keys(page, 'Control+End');
    await paste(page, 'aa bb');
    assert.equal(await bytesStatus(page), "That runs past main.x's end: it is always 38912 bytes.");
    await keys(page, 'ArrowLeft');
    await paste(page, 'aabb');
    assert.equal(await bytesStatus(page), 'Pasted 2 bytes, read as hex digit pairs.');
    await packed(page, before);
    const main = Buffer.from(own.get('main.x'));
    main.fill(0xee, 0, 5);
    main[38910] = 0xaa;
    main[38911] = 0xbb;
    assert.deepEqual(await download(page, 'main.x'), main);

    await editView(page, '00.bin');
    let file = Buffer.from(own.get('00.bin'));
    await keys(page, 'Insert');
    await must(page, 'note', 'Insert: typing adds bytes.');
    assert.equal(await control(page, 'note', 'Overwrite: typing replaces bytes.'), null);
    await keys(page, '0', '1', 'Tab', 'x');
    file = with0(file, 0, [0x01, 0x78]);
    // Delete takes the byte at the cursor, Backspace the one before.
    await keys(page, 'Delete', 'Backspace');
    file = Buffer.concat([file.subarray(0, 1), file.subarray(3)]);
    // A selection made backwards, deleted; then one typed over in insert mode: replaced by it.
    await keys(page, 'ArrowRight', 'ArrowRight', 'ArrowRight', 'Shift+ArrowLeft', 'Shift+ArrowLeft', 'Delete');
    file = Buffer.concat([file.subarray(0, 2), file.subarray(4)]);
    await keys(page, 'Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowRight', '!');
    file = Buffer.concat([file.subarray(0, 2), Buffer.from('!'), file.subarray(5)]);
    // Typed over in overwrite mode, a selection is filled, its length kept.
    await keys(page, 'Insert', 'Shift+ArrowRight', 'Shift+ArrowRight', '#');
    file.fill('#', 3, 5);
    // The end of the file takes bytes in either mode; a paste that is not hex pairs is text.
    await keys(page, 'Control+End');
    assert.match(await cursor(page), /: the end of 00\.bin, where bytes are added\./);
    await paste(page, 'de ad x');
    assert.equal(await bytesStatus(page), 'Pasted 7 bytes, read as text.');
    file = Buffer.concat([file, Buffer.from('de ad x')]);
    await keys(page, 'Insert');
    await paste(page, 'CAFE');
    assert.equal(await bytesStatus(page), 'Pasted 2 bytes, read as hex digit pairs.');
    file = Buffer.concat([file, Buffer.from([0xca, 0xfe])]);
    // What tovrak writes of the new image: the file padded to the alignment, 2.
    const offered = splitOfPack(samplePath, [['main.x', main], ['00.bin', file]]).get('00.bin');
    assert.deepEqual(offered, Buffer.concat([file, Buffer.alloc(file.length % 2)]));
    assert.deepEqual(await download(page, '00.bin'), offered);
    // The listing has the new length, and the end padded to the alignment, 2.
    const row = `^00 +0x0000c800 +0x0000c8${(file.length + (file.length % 2)).toString(16)} +${file.length + (file.length % 2)} `;
    await waitFor(page, 'the listing', async () => new RegExp(row, 'm').test(await listing(page)));
    // The bytes put and not taken back since: 0x01, "!", two "#", and the nine pasted.
    assert.match(await rowText(page, '00'), new RegExp(`edited: 13 bytes changed, ${file.length} bytes`));
    const packedNatively = packNatively(samplePath, [['main.x', main], ['00.bin', file]]);
    assert.equal(packedNatively.status, 0);
    assert.deepEqual(await downloadNew(page), packedNatively.bytes, "the new image is tovrak-pack's");
    await done();
  });

  test('a click puts the cursor on a byte, in its column; a drag selects bytes while editing, and text before', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    await (await must(page, 'button', 'View 01.bin')).click();
    await must(page, 'region', 'Bytes of 01.bin');
    // The middle of character column of line line of the view, in the page, or its left edge.
    const at = (line, column, edge = false) => page.evaluate((line, column, edge) => {
      const shownLine = window.tovrakFind('region', 'Lines of ', { startsWith: true }).querySelector('pre').children[line];
      const text = shownLine.firstChild;
      const range = document.createRange();
      let node = text;
      let offset = column;
      // The line's text may be cut into the elements of its marks: walk its text nodes.
      const walker = document.createTreeWalker(shownLine, NodeFilter.SHOW_TEXT);
      for (node = walker.nextNode(); node && offset >= node.length; node = walker.nextNode()) {
        offset -= node.length;
      }
      range.setStart(node ?? text, offset);
      range.setEnd(node ?? text, offset + 1);
      const box = range.getBoundingClientRect();
      return { x: edge ? box.left + 0.5 : box.left + box.width / 2, y: box.top + box.height / 2 };
    }, line, column, edge);
    // Before editing, a click moves the cursor, and a drag selects the lines' text, to copy.
    let point = await at(0, 10 + 3 * 3);
    await page.mouse.click(point.x, point.y);
    assert.equal(await cursor(page), 'Cursor at 0x0000c831: byte 0x00000003 of 01.bin.');
    // A line's first byte, in either column, is a byte to click as any other.
    point = await at(1, 10);
    await page.mouse.click(point.x, point.y);
    assert.equal(await cursor(page), 'Cursor at 0x0000c83e: byte 0x00000010 of 01.bin.', 'hex column, byte 0 of line 1');
    point = await at(1, 61);
    await page.mouse.click(point.x, point.y);
    assert.equal(await cursor(page), 'Cursor at 0x0000c83e: byte 0x00000010 of 01.bin.', 'text column, byte 0 of line 1');
    point = await at(0, 10 + 3 * 3);
    await page.mouse.click(point.x, point.y);
    // (Chromium driven by the tests selects a drag from a line's first character only when it
    // begins at the character's left edge.)
    const [start, end] = [await at(0, 0, true), await at(0, 20, true)];
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(end.x, end.y, { steps: 4 });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => document.getSelection().toString()), (await shownLines(page))[0].slice(0, 20));
    assert.match(await cursor(page), /^Cursor at 0x0000c831:/, 'a drag that selects text leaves the cursor');
    await (await must(page, 'button', 'Edit')).click();
    // Byte 5 of line 1 (0x15): its second hex digit, then its character.
    point = await at(1, 10 + 3 * 5 + 1);
    await page.mouse.click(point.x, point.y);
    assert.match(await cursor(page), /^Cursor at 0x0000c843: byte 0x00000015 of 01\.bin\. Hex column/);
    point = await at(2, 61 + 9);
    await page.mouse.click(point.x, point.y);
    assert.match(await cursor(page), /^Cursor at 0x0000c857: byte 0x00000029 of 01\.bin\. Text column/);
    // A drag from byte 0x12 to byte 0x16, in the hex column, selects the five.
    const from = await at(1, 10 + 3 * 2);
    const to = await at(1, 10 + 3 * 6);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.mouse.up();
    assert.match(await cursor(page), / 5 bytes selected\./);
    assert.deepEqual(await selectedRuns(page),
      [own.get('01.bin').subarray(0x12, 0x17).toString('hex').match(/../g).join(' '),
        own.get('01.bin').subarray(0x12, 0x17).toString('latin1').replace(/[^\x20-\x7e]/g, '.')]);
    await keys(page, 'Delete');
    const expected = Buffer.concat([own.get('01.bin').subarray(0, 0x12), own.get('01.bin').subarray(0x17)]);
    assert.deepEqual(await download(page, '01.bin'), splitOfPack(samplePath, [['01.bin', expected]]).get('01.bin'));
    await done();
  });

  test('undo and redo go through a history across two files, back to the image as opened', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    const opened = await openImage(page, samplePath);
    await editView(page, '03.bin');
    await keys(page, 'a', 'b', 'Insert', 'c', 'd', 'Delete');
    await editView(page, 'main.x');
    await keys(page, 'Tab', 'Q');
    await editView(page, '03.bin');
    await keys(page, 'Control+End', 'Backspace');
    const edited03 = Buffer.concat([Buffer.from([0xab, 0xcd]), own.get('03.bin').subarray(2, 4095)]);
    const steps = 5;
    // Undo all of them with the keys and the button, in the order they were made; each undo of
    // another file shows that file.
    await keys(page, 'Control+z', 'Control+z');
    assert.equal(await bytesStatus(page), 'Undone: the change at 0x00000000 of main.x.');
    await must(page, 'region', 'Bytes of main.x');
    await (await must(page, 'button', 'Undo')).click();
    await (await must(page, 'button', 'Undo')).click();
    await focusLines(page);
    await keys(page, 'Control+z');
    assert.equal(await bytesStatus(page), 'Undone: the change at 0x00000000 of 03.bin.');
    assert.equal(await (await must(page, 'button', 'Undo')).evaluate((b) => b.disabled), true, `nothing left after ${steps}`);
    await keys(page, 'Control+z');
    assert.equal(await bytesStatus(page), 'Nothing to undo.');
    await waitFor(page, 'back to the image', async () => (await listing(page)) === opened);
    assert.equal(await downloadNewDisabled(page), true, 'no new image: it would be the image');
    assert.deepEqual(await download(page, '03.bin'), own.get('03.bin'));
    // Redo them all: Ctrl+Y and Ctrl+Shift+Z alike.
    await focusLines(page);
    await keys(page, 'Control+y', 'Control+Shift+Z', 'Control+y', 'Control+y', 'Control+Shift+Z');
    assert.equal(await (await must(page, 'button', 'Redo')).evaluate((b) => b.disabled), true);
    await packed(page, opened);
    const main = Buffer.from(own.get('main.x'));
    main[0] = 0x51;
    const offered = splitOfPack(samplePath, [['03.bin', edited03], ['main.x', main]]);
    assert.deepEqual(await download(page, '03.bin'), offered.get('03.bin'));
    assert.deepEqual(await download(page, 'main.x'), main);
    // A new step drops what was undone.
    await focusLines(page);
    await keys(page, 'Control+z', '7', '7');
    assert.equal(await (await must(page, 'button', 'Redo')).evaluate((b) => b.disabled), true);
    // The focus stays on a control when the button that has it is disabled: on the other one.
    const focusedName = () => page.evaluate(() => window.tovrakName(document.activeElement));
    for (const [from, to] of [['Undo', 'Redo'], ['Redo', 'Undo']]) {
      await (await must(page, 'button', from)).focus();
      for (let presses = 0; !(await (await must(page, 'button', from)).evaluate((b) => b.disabled)); ++presses) {
        assert.ok(presses < 10, `${from} is disabled after the history's steps`);
        await keys(page, 'Enter');
      }
      assert.equal(await focusedName(), to, `${from} disabled hands the focus to ${to}`);
    }
    await done();
  });

  test('Tab goes from the hex column to the text column, and on out of the lines; Shift+Tab back', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    await editView(page, '00.bin');
    const focused = () => page.evaluate(() => window.tovrakName(document.activeElement));
    await keys(page, 'Tab');
    assert.match(await cursor(page), /Text column/);
    assert.equal(await focused(), 'Lines of 00.bin', 'from the hex column to the text column, in the lines');
    await keys(page, 'Tab');
    assert.notEqual(await focused(), 'Lines of 00.bin', 'from the text column out of the lines: no trap');
    await keys(page, 'Shift+Tab');
    assert.equal(await focused(), 'Lines of 00.bin');
    await keys(page, 'Shift+Tab');
    assert.match(await cursor(page), /Hex column/);
    await keys(page, 'Shift+Tab');
    assert.notEqual(await focused(), 'Lines of 00.bin', 'from the hex column out of the lines, backwards');
    await done();
  });

  test('a chosen file is edited as the file it replaces, unless it is longer than any region; the inspector reads each view', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    const inspector = async () => (await must(page, 'table', 'The bytes at the cursor')).evaluate((table) =>
      [...table.rows].map((r) => [...r.cells].map((c) => c.textContent)));
    // main.x has a copy: the inspector of another view still reads that view's bytes.
    await editView(page, 'main.x');
    await keys(page, '4', '1');
    await (await must(page, 'button', 'View 00.bin')).click();
    await must(page, 'region', 'Bytes of 00.bin');
    assert.deepEqual((await inspector(page))[0], ['u8', String(own.get('00.bin')[0])], "00.bin's first byte");
    // A file chosen for 01.bin is edited as 01.bin is, from its own bytes.
    await drop(page, [{ name: '01.bin', bytes: Buffer.from('chosen') }]);
    await statusBecomes(page, (text) => text.startsWith('01.bin replaced'));
    await editView(page, '01.bin');
    await keys(page, '4', '3');
    assert.deepEqual(await download(page, '01.bin'), Buffer.from('Chosen'), 'the chosen bytes, edited (no padding: alignment 2)');
    // One longer than the buffer, and so than any region, is not taken for editing, and says why.
    await drop(page, [{ name: '03.bin', bytes: Buffer.alloc(bufferSize + 1, 1) }]);
    await page.waitForFunction(() => document.body.textContent.includes('replaced by 03.bin'));
    await (await must(page, 'button', 'View 03.bin')).click();
    await must(page, 'region', 'Bytes of 03.bin');
    const edit = await must(page, 'button', 'Edit');
    if ((await edit.evaluate((b) => b.getAttribute('aria-pressed'))) !== 'true') {
      await edit.click();
    }
    await focusLines(page);
    await keys(page, '4');
    assert.equal(await bytesStatus(page), "03.bin can't be edited: the file chosen for it does not read, or is longer than any region.");
    // One as long as a region can be, which the image has no room for, is edited from its own
    // bytes: the view takes them on, its panel as long as their lines (from 03's start, 0xd000),
    // Control+End at the end.
    await drop(page, [{ name: '03.bin', bytes: Buffer.alloc(1259520, 2) }]);
    await page.waitForFunction(() => document.body.textContent.includes('replaced by 03.bin: 1259520 bytes'));
    await focusLines(page);
    await keys(page, '4');
    await keys(page, 'Control+End');
    assert.deepEqual((await shownLines(page)).slice(-2).map((line) => line.slice(0, 8)), ['001407f0', '00140800']);
    await done();
  });

  test('at 390 px the lines say that they scroll sideways, and the cursor is in sight in either column', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await page.setViewport({ width: 390, height: 800 });
    await openImage(page, samplePath);
    await editView(page, '00.bin');
    await must(page, 'note', 'The lines are wider than this window: they scroll sideways.');
    // The cursor drawn in the column that takes the keys lies inside the lines' box.
    const cursorInBox = () => page.evaluate(() => {
      const box = window.tovrakFind('region', 'Lines of 00.bin').getBoundingClientRect();
      const at = document.querySelector('#byte-lines .cursor.active').getBoundingClientRect();
      return at.left >= box.left && at.right <= box.right;
    });
    assert.equal(await cursorInBox(), true, 'in the hex column');
    await keys(page, 'Tab');
    assert.equal(await cursorInBox(), true, 'in the text column');
    await keys(page, 'X', 'Y');
    assert.equal(await cursorInBox(), true, 'in the text column, typing');
    await keys(page, 'Shift+Tab');
    assert.equal(await cursorInBox(), true, 'back in the hex column');
    await done();
  });

  test('a plain arrow drops the selection, Backspace after one Right takes the first byte, and Undo by its button enables Redo', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    await editView(page, '03.bin');
    await keys(page, 'Shift+ArrowRight', 'Shift+ArrowRight');
    assert.match(await cursor(page), / 2 bytes selected\./);
    await keys(page, 'ArrowRight');
    assert.deepEqual(await selectedRuns(page), [], 'no byte selected after a plain arrow');
    await keys(page, 'Control+Home', 'Insert', 'ArrowRight', 'Backspace');
    assert.match(await cursor(page), /: byte 0x00000000 of 03\.bin\./);
    await (await must(page, 'button', 'Undo')).click();
    assert.equal(await (await must(page, 'button', 'Redo')).evaluate((b) => b.disabled), false, 'Redo is enabled');
    await (await must(page, 'button', 'Redo')).click();
    assert.deepEqual(await download(page, '03.bin'), Buffer.concat([own.get('03.bin').subarray(1), Buffer.alloc(1)]),
      'the first byte taken, the file padded back to the alignment, 2');
    await done();
  });

  // Firefox hands a paste event that a script makes a clipboard of its own, empty.
  test("a paste from the browser's menu, a paste event on the lines, pastes as Ctrl+V does", { skip: env.info.name === 'firefox' }, async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    await editView(page, '03.bin');
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', 'de ad');
      window.tovrakFind('region', 'Lines of 03.bin')
        .dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    assert.equal(await bytesStatus(page), 'Pasted 2 bytes, read as hex digit pairs.');
    const expected = Buffer.from(own.get('03.bin'));
    expected[0] = 0xde;
    expected[1] = 0xad;
    assert.deepEqual(await download(page, '03.bin'), expected);
    await done();
  });

  test('Reset gives a file emptied by edits back as it was', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    const opened = await openImage(page, samplePath);
    await editView(page, '03.bin');
    await keys(page, 'Control+Shift+End', 'Delete');
    await waitFor(page, 'the emptied file in the listing', async () => /^03 .* 0 +- +empty$/m.test(await listing(page)));
    await (await must(page, 'button', 'Reset 03.bin')).click();
    await waitFor(page, 'back to the image', async () => (await listing(page)) === opened);
    assert.deepEqual(await download(page, '03.bin'), own.get('03.bin'));
    await done();
  });

  test("a row's Reset and downloads are there from the first key, before the pack", async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    await editView(page, '03.bin');
    assert.equal(await control(page, 'button', 'Reset 03.bin'), null, 'no Reset before an edit');
    // The keys and the look at the row in one go, so that the pack, 250 ms after, cannot come
    // between them.
    const atOnce = await page.evaluate(() => {
      const lines = window.tovrakFind('region', 'Lines of 03.bin');
      for (const key of ['1', '2']) {
        lines.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      }
      return ['Reset 03.bin', 'Download 03.bin'].map((name) => window.tovrakFind('button', name) !== null);
    });
    assert.deepEqual(atOnce, [true, true]);
    await done();
  });

  test('the keys reach the whole history, editing or not, as the buttons do', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    const opened = await openImage(page, samplePath);
    // A step in 03.bin, then one in 01.bin; the first Ctrl+Z returns 01.bin to as opened, which
    // ends its editing; the second reaches 03.bin's step all the same, and the redos both.
    await editView(page, '03.bin');
    await keys(page, '1', '2');
    await editView(page, '01.bin');
    await keys(page, '3', '4');
    await keys(page, 'Control+z');
    assert.equal(await bytesStatus(page), 'Undone: the change at 0x00000000 of 01.bin.');
    await keys(page, 'Control+z');
    assert.equal(await bytesStatus(page), 'Undone: the change at 0x00000000 of 03.bin.');
    await must(page, 'region', 'Bytes of 03.bin');
    await waitFor(page, 'back to the image', async () => (await listing(page)) === opened);
    await keys(page, 'Control+Shift+Z');
    assert.equal(await bytesStatus(page), 'Redone: the change at 0x00000000 of 03.bin.');
    await keys(page, 'Control+y');
    assert.equal(await bytesStatus(page), 'Redone: the change at 0x00000000 of 01.bin.');
    await must(page, 'region', 'Bytes of 01.bin');
    await keys(page, 'Control+y');
    assert.equal(await bytesStatus(page), 'Nothing to redo.');
    await done();
  });

  test('an undo puts the cursor back where it stood: on a byte deleted forward, after one deleted backward', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    await editView(page, '03.bin');
    await keys(page, 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'Delete');
    assert.match(await cursor(page), /: byte 0x00000005 of 03\.bin\./);
    await keys(page, 'Control+z');
    assert.match(await cursor(page), /: byte 0x00000005 of 03\.bin\./, 'on the byte that Delete took, and gives back');
    await keys(page, 'Backspace');
    assert.match(await cursor(page), /: byte 0x00000004 of 03\.bin\./);
    await keys(page, 'Control+z');
    assert.match(await cursor(page), /: byte 0x00000005 of 03\.bin\./, 'after the byte that Backspace took');
    await done();
  });

  test('a region grown past its room is refused and mended by deleting; Reset drops the edits', async () => {
    const full = path.join(dir, 'full.img');
    runNative('make_image', ['full', full], dir);
    const fullOwn = splitNatively(full);
    const { page, done } = await openPage(env.browser, env.server.url);
    const opened = await openImage(page, full);
    await editView(page, '00.bin');
    await keys(page, 'Insert', '5', '5');
    await waitFor(page, 'refused', async () => (await alerts(page)).length > 0);
    const refusal = packNatively(full, [['00.bin', with0(fullOwn.get('00.bin'), 0, [0x55])]]);
    assert.notEqual(refusal.status, 0);
    assert.deepEqual(await alerts(page), [refusal.err.replace(/^tovrak-pack: /, '').trim()], "tovrak-pack's words");
    assert.match(await status(page), /^The edits are kept, but the new image is refused: /);
    assert.equal(await downloadNewDisabled(page), true);
    // The edits stay: the view still shows them, and deleting a byte mends the image.
    assert.equal((await shownLines(page))[0].slice(10, 12), '55');
    await keys(page, 'Delete');
    await statusBecomes(page, (text) => text === 'The new image is offered again.');
    assert.deepEqual(await alerts(page), []);
    const mended = Buffer.from(fullOwn.get('00.bin'));
    mended[0] = 0x55;
    assert.deepEqual(await download(page, '00.bin'), splitOfPack(full, [['00.bin', mended]]).get('00.bin'));
    const expected = packNatively(full, [['00.bin', mended]]);
    assert.deepEqual(await downloadNew(page), expected.bytes, "the full image's new image is tovrak-pack's");
    // Reset: the image's own file again, in the listing, the view and the history.
    await (await must(page, 'button', 'Reset 00.bin')).click();
    await statusBecomes(page, (text) => text === "00.bin is the image's own again.");
    assert.equal(await listing(page), opened);
    assert.equal((await shownLines(page))[0].slice(10, 12), fullOwn.get('00.bin').subarray(0, 1).toString('hex'));
    assert.equal(await (await must(page, 'button', 'Undo')).evaluate((b) => b.disabled), true, 'no step of 00.bin is left');
    await done();
  });

  test('a file dropped over edits asks first, and keeps them when refused; leaving asks too', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    await editView(page, '01.bin');
    await keys(page, 'f', 'f');
    const dropped = { name: '01.bin', bytes: Buffer.from('a file of its own') };
    await drop(page, [dropped]);
    // The file is read first, then the question asked.
    await waitFor(page, 'the question', () => control(page, 'dialog', 'Throw the edits away?'));
    const dialog = await must(page, 'dialog', 'Throw the edits away?');
    assert.equal(await dialog.evaluate((d) => d.open && document.activeElement.textContent), 'Keep the edits');
    assert.match(await dialog.evaluate((d) => d.textContent), /01\.bin has edits\. Taking the file chosen throws them away\./);
    await keys(page, 'Escape');
    await statusBecomes(page, (text) => text.startsWith('01.bin kept its edits'));
    const edited = Buffer.from(own.get('01.bin'));
    edited[0] = 0xff;
    assert.deepEqual(await download(page, '01.bin'), splitOfPack(samplePath, [['01.bin', edited]]).get('01.bin'));
    const unload = () => page.evaluate(() => {
      const event = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(await unload(), true, 'leaving with edits not saved asks');
    await drop(page, [dropped]);
    await waitFor(page, 'the question', () => control(page, 'dialog', 'Throw the edits away?'));
    await (await must(page, 'button', 'Throw the edits away')).click();
    await statusBecomes(page, (text) => text.startsWith('01.bin replaced'));
    assert.deepEqual(await download(page, '01.bin'), Buffer.concat([dropped.bytes, Buffer.alloc(1)]), 'the file dropped, padded');
    assert.equal(await unload(), false, 'no edit is left');
    // Edits saved with the new image: leaving does not ask.
    await editView(page, '03.bin');
    await keys(page, '0', '0');
    assert.equal(await unload(), true);
    await downloadNew(page);
    assert.equal(await unload(), false, 'saved');
    // Every step counts, an undo too: after undoing a saved byte and typing another, as many
    // steps stand as when saved, but not the bytes saved.
    await focusLines(page);
    await keys(page, 'Control+z', '7', '7');
    assert.equal(await unload(), true, 'an undo and a step since saving');
    await downloadNew(page);
    // A Reset drops the copy; a byte typed on a fresh copy is not what was saved either.
    await (await must(page, 'button', 'Reset 03.bin')).click();
    await editView(page, '03.bin');
    await keys(page, '5', '5');
    assert.equal(await unload(), true, 'a step after a Reset');
    await downloadNew(page);
    assert.equal(await unload(), false, 'saved again');
    // Another image opened over edits not saved, and the edits thrown away: the focus goes to
    // the new image's listing, not to the page.
    await editView(page, '03.bin');
    await keys(page, '1', '1');
    await choose(page, await must(page, 'button', 'Open an image'), [samplePath]);
    await waitFor(page, 'the question', () => control(page, 'dialog', 'Throw the edits away?'));
    await (await must(page, 'button', 'Throw the edits away')).click();
    await statusBecomes(page, (text) => text.endsWith('is open.'));
    assert.equal(await page.evaluate(() => window.tovrakName(document.activeElement)), 'Listing');
    await done();
  });

  test("the inspector reads the cursor's bytes as Python's struct does, and the table's entries", async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    const buffer = Buffer.alloc(bufferSize);
    fs.readFileSync(samplePath).copy(buffer);
    const read = async () => (await must(page, 'table', 'The bytes at the cursor')).evaluate((table) =>
      [...table.rows].map((r) => [...r.cells].map((c) => c.textContent)));
    const python = (bytes) => JSON.parse(execFileSync('python3', ['-c', `
import json, struct, sys
b = bytes.fromhex(sys.argv[1])
rows = []
for name, code, width in [("u8", "B", 1), ("s8", "b", 1), ("u16 LE", "<H", 2), ("u16 BE", ">H", 2), ("s16 LE", "<h", 2),
                        ("s16 BE", ">h", 2), ("u32 LE", "<I", 4), ("u32 BE", ">I", 4), ("s32 LE", "<i", 4), ("s32 BE", ">i", 4)]:
  if len(b) >= width:
      rows.append([name, str(struct.unpack(code, b[:width])[0])])
print(json.dumps(rows))`, bytes.toString('hex')]).toString());
    await (await must(page, 'button', 'View 04.bin')).click();
    for (const at of [0xe000, 0xe123, 0xfffd, 0xffff]) {
      await goTo(page, at);
      assert.deepEqual(await read(page), python(buffer.subarray(at, Math.min(at + 4, 0x10000))), `at ${at.toString(16)}`);
    }
    // Edited bytes are read from the copy, at the cursor.
    await editView(page, '00.bin');
    await keys(page, 'f', 'e', 'd', 'c', 'b', 'a', '9', '8', 'Home');
    assert.deepEqual(await read(page), python(Buffer.from([0xfe, 0xdc, 0xba, 0x98])));
    // The table: the entry the cursor is in, and the region it starts.
    await (await must(page, 'img', 'the region table: ', { startsWith: true }))
      .evaluate((mark) => mark.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    await must(page, 'region', 'Bytes of the region table');
    await must(page, 'note', 'The region table is read only here: a pack writes it from the files.');
    assert.equal(await control(page, 'button', 'Edit'), null);
    const entry = async () => (await seen(page, 'note', 'Entry ', { startsWith: true })).trim();
    await goTo(page, 0x2c0e);
    assert.deepEqual(await read(page), python(buffer.subarray(0x2c0e, 0x2c12)));
    assert.equal(await entry(), 'Entry 03 starts region 03, 03.bin, at 0x0000d000. Go to region 03');
    await goTo(page, 0x2c08);
    assert.equal(await entry(), 'Entry 02 starts region 02: empty.');
    await goTo(page, 0x2ffc);
    assert.equal(await entry(), 'Entry ff ends region fe and starts none.');
    await goTo(page, 0x2c0c);
    await (await must(page, 'button', 'Go to region 03')).click();
    await must(page, 'region', 'Bytes of 03.bin');
    await done();
  });
});
