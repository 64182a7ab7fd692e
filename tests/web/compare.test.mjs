// The page's comparison in real browsers, each case in Chromium and in Firefox: the differences
// it lists must be the lines that tovrak-diff prints for the same two files, run here natively,
// its byte view the lines that tovrak-diff --bytes shows, and its steps every run in order.
//
//   TOVRAK_PAGE=build-web/tovrak.html TOVRAK_NATIVE=build node --test tests/web/compare.test.mjs

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  bufferSize, choose, control, drop, image, inEachBrowser, must, openImage, openPage, packNatively, runNative,
  sample, scratch, seen, splitNatively, statusBecomes as waitForStatus, statusOf,
} from './support.mjs';

// tovrak-diff's text for old and new, in the folder of both: its header, each part's cells (the
// part, the change, the start, the length and the difference, as the line gives them), and its
// closing line.
function nativeDiff(dir, oldName, newName, options = []) {
  const run = runNative('tovrak-diff', [...options, oldName, newName], dir);
  assert.ok(run.status === 0 || run.status === 1, run.err);
  return run.out;
}

function diffParts(text) {
  const lines = text.split('\n').slice(3, -2);
  return lines.map((line) => {
    const match = /^(\S+) (\S+): (?:(.*?); )?(.*? bytes); (.*)$/.exec(line);
    return [match[1], match[2], match[3] ?? '', match[4], match[5]];
  });
}

const status = (page) => statusOf(page, 'Compare');

async function statusBecomes(page, expected) {
  const said = await waitForStatus(page, (said) => said === expected, 'Compare', 20000).catch(() => status(page));
  assert.equal(said, expected);
}

// The Differences table's rows, their cells but the last, the View button's.
const differences = async (page) => (await must(page, 'table', 'Differences')).evaluate((table) =>
  [...table.tBodies[0].rows].map((row) => [...row.cells].slice(0, 5).map((cell) => cell.textContent)));

// The view's lines as a sighted user reads them, without the words for screen readers.
const linesOf = 'Lines of OLD and NEW';
const viewLines = async (page) => (await seen(page, 'region', linesOf)).split('\n').slice(0, -1);

// The maps' marks, each as it is named, and whether it is hatched, as a part that differs is.
const mapMarks = async (page) => (await must(page, 'group', 'Maps of OLD and NEW, the differing parts hatched and outlined'))
  .evaluate((map) => [...map.querySelectorAll('rect[role="img"]')]
    .map((rect) => [window.tovrakName(rect), getComputedStyle(rect).fill.startsWith('url('), rect.getBoundingClientRect().width]));

async function compareWith(page, file, expectedClosing) {
  await choose(page, await must(page, 'button', 'Compare with another image…'), [file]);
  await statusBecomes(page, expectedClosing);
}

inEachBrowser('the comparison', (env, test) => {
  const dir = scratch();

  test("lists tovrak-diff's differences, shows its lines, and steps through every run", async () => {
    const samplePath = sample(dir);
    const changed = packNatively(samplePath, [['00.bin', Buffer.from('Region 00, changed.\n')]]).bytes;
    const changedPath = path.join(dir, 'changed.img');
    fs.writeFileSync(changedPath, changed);
    const text = nativeDiff(dir, 'sample.img', 'changed.img');
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    await compareWith(page, changedPath, '5 parts differ.');
    assert.deepEqual(await differences(page), diffParts(text), "the rows are tovrak-diff's lines");
    const lines = text.split('\n');
    assert.equal(await seen(page, 'region', 'The images compared'), `${lines[0]}\n${lines[1]}\n${lines.at(-2)}`);

    // The maps: the parts that differ are hatched and outlined on both sides, and named so.
    const marks = await mapMarks(page);
    assert.deepEqual(marks.filter(([, differs]) => differs).map(([label]) => label), [
      'OLD: the region table, changed', 'OLD: region 00, changed', 'OLD: region 01, moved', 'OLD: region 03, moved',
      'OLD: region 04, moved', 'NEW: the region table, changed', 'NEW: region 00, changed', 'NEW: region 01, moved',
      'NEW: region 03, moved', 'NEW: region 04, moved',
    ]);
    assert.deepEqual(marks.filter(([, differs]) => !differs).map(([label]) => label), ['OLD: main.x', 'NEW: main.x']);
    const narrowest = Math.min(...marks.map(([, , width]) => width));
    assert.ok(narrowest >= 23.5, `every mark is wide enough to point at: ${narrowest} px`);

    // Every run of the table and 00, then the three moved regions, one step each; then round.
    const dump = nativeDiff(dir, 'sample.img', 'changed.img', ['--bytes']).split('\n');
    const next = await must(page, 'button', 'Next difference');
    await next.click();
    assert.equal(await status(page), 'the region table: run 1 of 5, 1 byte at 0x00000007.');
    const tableLines = await viewLines(page);
    assert.equal(tableLines.length, 16, 'eight lines of each side from the run on');
    assert.deepEqual(tableLines.slice(0, 4), dump.filter((l) => /^[-+]00002c[01]0 /.test(l)),
      "the table's lines, OLD's above NEW's, are tovrak-diff's");
    // OLD's first line: the table's bytes 7, 10, 11, 14 and 15 differ, in hex and as text.
    const shown = await must(page, 'region', linesOf);
    assert.deepEqual(await shown.evaluate((pre) => [...pre.children[0].querySelectorAll('mark')].map((e) => e.textContent)),
      ['2e', 'd0', '00', 'd0', '00', '.', '.', '.', '.', '.'], 'the bytes that differ are marked, hex and text');
    assert.equal(await shown.evaluate((pre) => pre.textContent.split(' differs').length - 1),
      await shown.evaluate((pre) => pre.querySelectorAll('mark').length / 2), 'each differing byte is told as such');
    const expected = [
      'the region table: run 2 of 5, 2 bytes at 0x0000000a.', 'the region table: run 3 of 5, 2 bytes at 0x0000000e.',
      'the region table: run 4 of 5, 2 bytes at 0x00000012.', 'the region table: run 5 of 5, 3 bytes at 0x00000015.',
      '00.bin: run 1 of 2, 20 bytes at 0x00000000.', '00.bin: run 2 of 2, 26 bytes at 0x00000014.', '01.bin: moved.',
      '03.bin: moved.', '04.bin: moved.', 'the region table: run 1 of 5, 1 byte at 0x00000007, from the first difference again.',
    ];
    for (const said of expected) {
      await next.click();
      assert.equal(await status(page), said);
    }
    // p, with the focus in the section, steps back, and round the other way.
    await page.keyboard.press('p');
    assert.equal(await status(page), '04.bin: moved, from the last difference again.');
    // A moved region shows its lines at both starts, the same bytes on each.
    const moved = await viewLines(page);
    assert.ok(moved[0].startsWith('-0000e000  ') && moved[1].startsWith('+0000dfe6  '), moved.slice(0, 2).join('\n'));
    assert.equal(moved[0].slice(10), moved[1].slice(10), 'with the same bytes');
    await page.keyboard.press('n');
    assert.equal(await status(page), 'the region table: run 1 of 5, 1 byte at 0x00000007, from the first difference again.');

    // A row's View shows its part from its first run.
    await (await must(page, 'button', 'View the differences of 00.bin')).click();
    assert.equal(await status(page), '00.bin: run 1 of 2, 20 bytes at 0x00000000.');
    const zero = dump.slice(dump.findIndex((l) => l.startsWith('00 changed')) + 1);
    assert.deepEqual(await viewLines(page), zero.slice(0, zero.indexOf('')), "00.bin's lines are tovrak-diff --bytes'");

    // A differing part's mark shows it too, by a click or by Enter.
    await (await must(page, 'img', 'NEW: region 03, moved')).evaluate((rect) => rect.focus());
    await page.keyboard.press('Enter');
    assert.equal(await status(page), '03.bin: moved.');
    await (await must(page, 'img', 'OLD: region 00, changed')).click();
    assert.equal(await status(page), '00.bin: run 1 of 2, 20 bytes at 0x00000000.');
    await (await must(page, 'img', 'NEW: the region table, changed')).click();
    assert.equal(await status(page), 'the region table: run 1 of 5, 1 byte at 0x00000007.', "the first part's mark too");

    // The lines move through the part by the keys: 03.bin's, at both of its starts.
    await (await must(page, 'button', 'View the differences of 03.bin')).click();
    await (await must(page, 'region', linesOf)).focus();
    const starts = async () => (await viewLines(page)).slice(0, 2).map((line) => line.slice(0, 9));
    assert.deepEqual(await starts(), ['-0000d000', '+0000cfe6']);
    await page.keyboard.press('PageDown');
    assert.equal(await status(page), '03.bin: from its byte 0x00000080.');
    assert.deepEqual(await starts(), ['-0000d080', '+0000d066']);
    await page.keyboard.press('PageDown');
    await page.keyboard.press('PageUp');
    assert.equal(await status(page), '03.bin: from its byte 0x00000080.', 'Page Up goes back by the lines shown');
    // With Alt, the keys are the browser's, not the lines'.
    await page.keyboard.down('Alt');
    await page.keyboard.press('End');
    await page.keyboard.up('Alt');
    assert.equal(await status(page), '03.bin: from its byte 0x00000080.', 'Alt+End leaves the lines where they are');
    assert.deepEqual(await starts(), ['-0000d080', '+0000d066']);
    await page.keyboard.press('End');
    assert.equal(await status(page), '03.bin: from its byte 0x00000f80.');
    assert.equal((await viewLines(page)).at(-1).slice(0, 9), '+0000dfd6', "NEW's last line of 03.bin");
    await page.keyboard.press('Home');
    assert.deepEqual(await starts(), ['-0000d000', '+0000cfe6']);

    // Stop comparing goes back to the one image.
    await (await must(page, 'button', 'Stop comparing')).click();
    assert.equal(await control(page, 'table', 'Differences'), null);
    assert.equal(await control(page, 'button', 'Next difference'), null);
    assert.equal(await status(page), 'The comparison is closed.');
    assert.equal(await page.evaluate(() => window.tovrakName(document.activeElement)), 'Compare with another image…');
    await done();
  });

  test('compares the tails in the background, and Cancel leaves the buffers compared', async () => {
    const entries = [0xc800, 0xd000, 0];
    const oldBytes = image(bufferSize + 3 * 1048576 + 5, entries);
    const newBytes = Buffer.from(oldBytes);
    newBytes[bufferSize + 2 * 1048576 + 7] ^= 0xff;
    newBytes[0x3000] ^= 0xff;
    fs.writeFileSync(path.join(dir, 'long.img'), oldBytes);
    fs.writeFileSync(path.join(dir, 'long-new.img'), newBytes);
    const text = nativeDiff(dir, 'long.img', 'long-new.img');
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, path.join(dir, 'long.img'));
    await compareWith(page, path.join(dir, 'long-new.img'), '2 parts differ.');
    assert.deepEqual(await differences(page), diffParts(text), "main and the tail, as tovrak-diff has them");
    await (await must(page, 'button', 'View the differences of the tail')).click();
    assert.equal(await status(page), 'the tail: run 1 of 1, 1 byte at 0x00340007.');
    const dump = nativeDiff(dir, 'long.img', 'long-new.img', ['--bytes']).split('\n');
    assert.deepEqual(await viewLines(page), dump.filter((l) => /^[-+]00340000 /.test(l)));

    // NEW's tail longer than OLD's: the run past OLD's end is kept, and its lines are shown.
    fs.writeFileSync(path.join(dir, 'long-longer.img'), Buffer.concat([oldBytes, Buffer.from('and more, past the end of OLD')]));
    await compareWith(page, path.join(dir, 'long-longer.img'), '1 part differs.');
    await (await must(page, 'button', 'View the differences of the tail')).click();
    const longer = nativeDiff(dir, 'long.img', 'long-longer.img', ['--bytes']).split('\n');
    const tailLines = longer.slice(longer.findIndex((l) => l.startsWith('tail changed')) + 1).filter((l) => /^[-+][0-9a-f]{8} /.test(l));
    const shownTail = await viewLines(page);
    assert.ok(shownTail.length > 0 && !shownTail.join('\n').includes('not kept'), shownTail.join('\n'));
    assert.deepEqual(shownTail, tailLines.slice(0, shownTail.length), "the lines past OLD's end, as tovrak-diff --bytes shows them");

    // A tail of a gigabyte: the progress shows, Cancel stops it, and what the buffers hold stays.
    const huge = path.join(dir, 'huge.img');
    fs.writeFileSync(huge, newBytes.subarray(0, bufferSize));
    fs.truncateSync(huge, 1 << 30);
    await choose(page, await must(page, 'button', 'Compare with another image…'), [huge]);
    await page.waitForFunction(() => window.tovrakFind('progressbar', 'Comparing the tails') !== null, { timeout: 10000 });
    assert.equal((await seen(page, 'region', 'The images compared')).split('\n')[2],
      'the buffers: 1 part differs; the tails are not compared yet', 'while the tails are read, the closing line says so');
    await (await must(page, 'button', 'Cancel')).click();
    assert.equal(await status(page), 'The tails are not compared: cancelled. The differences shown are those of the buffers.');
    assert.deepEqual((await differences(page)).map((row) => row[0]), ['main']);
    assert.equal((await seen(page, 'region', 'The images compared')).split('\n')[2],
      'the buffers: 1 part differs; the tails are not compared', 'after Cancel, the closing line does not call the images the same');

    // A change while the tails are read stops their reading and compares again, with the change.
    await choose(page, await must(page, 'button', 'Compare with another image…'), [huge]);
    await page.waitForFunction(() => window.tovrakFind('progressbar', 'Comparing the tails') !== null, { timeout: 10000 });
    const change = Buffer.from('changed while the tails are read\n');
    await drop(page, [{ name: '00.bin', bytes: change }]);
    const packedPath = path.join(dir, 'long-changed.img');
    fs.writeFileSync(packedPath, packNatively(path.join(dir, 'long.img'), [['00.bin', change]]).bytes);
    const expected = diffParts(nativeDiff(dir, 'long-changed.img', 'huge.img')).filter((row) => row[0] !== 'tail');
    for (const started = Date.now(); !(await differences(page)).some((row) => row[0] === '00');) {
      assert.ok(Date.now() - started < 10000, `the change is compared: ${JSON.stringify(await differences(page))}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await page.waitForFunction(() => window.tovrakFind('progressbar', 'Comparing the tails') !== null, { timeout: 10000 });
    await (await must(page, 'button', 'Cancel')).click();
    assert.deepEqual(await differences(page), expected, "the buffers' differences are those of the changed image");

    // NEW deleted while its tail is read: the failure names NEW, not OLD.
    await choose(page, await must(page, 'button', 'Compare with another image…'), [huge]);
    await page.waitForFunction(() => window.tovrakFind('progressbar', 'Comparing the tails') !== null, { timeout: 10000 });
    fs.unlinkSync(huge);
    await waitForStatus(page, (said) => said.startsWith('The tails are not compared: can'), 'Compare', 20000);
    assert.equal(await status(page), "The tails are not compared: can't read huge.img.");
    await done();
  });

  test("every byte shown of a removed region is marked, and a run near a part's end is its lines' first", async () => {
    const samplePath = sample(dir);
    const removed = fs.readFileSync(samplePath);
    removed.writeUInt32BE(0xe000, 0x2c00 + 4 * 5); // region 04 ends where it begins
    const removedPath = path.join(dir, 'removed.img');
    fs.writeFileSync(removedPath, removed);
    const late = fs.readFileSync(samplePath);
    late[0xfffe] ^= 0xff; // in 04's last line
    const latePath = path.join(dir, 'late.img');
    fs.writeFileSync(latePath, late);
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    await compareWith(page, removedPath, '2 parts differ.');
    await (await must(page, 'button', 'View the differences of 04.bin')).click();
    const lines = await must(page, 'region', linesOf);
    const marked = await lines.evaluate((pre) => [...pre.children].map((line) => [line.textContent.slice(0, 9),
      line.querySelectorAll('mark').length, line.textContent.split(' differs').length - 1]));
    assert.equal(marked.length, 8, 'eight lines of OLD, and none of NEW');
    for (const [at, marks, told] of marked) {
      assert.deepEqual([marks, told], [32, 16], `every byte of the line at ${at}, in hex and as text, and told as differing`);
    }
    await compareWith(page, latePath, '1 part differs.');
    await (await must(page, 'button', 'View the differences of 04.bin')).click();
    assert.equal(await status(page), '04.bin: run 1 of 1, 1 byte at 0x00001ffe.');
    const viewed = await viewLines(page);
    assert.deepEqual(viewed.map((line) => line.slice(0, 9)), ['-0000fff0', '+0000fff0'], "the run's line first, and the part ends there");
    await done();
  });

  test('a change to the image while a difference is shown keeps that difference in view', async () => {
    // NEW differs from the sample in the first byte of 01.bin and of 04.bin; the change to the
    // image then makes 03.bin differ too, before the difference shown.
    const samplePath = sample(dir);
    const files = splitNatively(samplePath);
    const flipped = (name) => {
      const bytes = Buffer.from(files.get(name));
      bytes[0] ^= 0xff;
      return bytes;
    };
    const newPath = path.join(dir, 'two-changed.img');
    fs.writeFileSync(newPath, packNatively(samplePath, [['01.bin', flipped('01.bin')], ['04.bin', flipped('04.bin')]]).bytes);
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    await compareWith(page, newPath, '2 parts differ.');
    const next = await must(page, 'button', 'Next difference');
    await next.click();
    await next.click();
    const shownDifference = '04.bin: run 1 of 1, 1 byte at 0x00000000.';
    assert.equal(await status(page), shownDifference);
    await drop(page, [{ name: '03.bin', bytes: flipped('03.bin') }]);
    await page.waitForFunction(() => document.querySelectorAll('#differences tbody tr').length === 3, { timeout: 10000 });
    await statusBecomes(page, shownDifference);
    assert.deepEqual((await differences(page)).map(([part]) => part), ['01', '03', '04']);
    assert.ok((await seen(page, 'region', 'Differences in 04.bin')).length > 0, "04.bin's lines are shown");
    await done();
  });

  test('a folder chosen to compare with is said, and compares nothing', { skip: env.info.name === 'firefox' }, async () => {
    const folder = path.join(dir, 'a-folder.img');
    fs.mkdirSync(folder, { recursive: true });
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, sample(dir));
    await choose(page, await must(page, 'button', 'Compare with another image…'), [folder]);
    await waitForStatus(page, (said) => said !== '', 'Compare', 10000);
    assert.equal(await status(page), "can't read a-folder.img");
    assert.equal(await control(page, 'table', 'Differences'), null, 'no comparison is shown');
    await done();
  });

  test('a drop on the section compares, and a change to the image is compared as the new image', async () => {
    const samplePath = sample(dir);
    const text = Buffer.from('Region 00, once more.\n');
    const packed = packNatively(samplePath, [['00.bin', text]]).bytes;
    fs.writeFileSync(path.join(dir, 'sample-new.img'), packed);
    const expected = diffParts(nativeDiff(dir, 'sample-new.img', 'sample.img'));
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    await drop(page, [{ name: 'same.img', bytes: fs.readFileSync(samplePath) }], await must(page, 'region', 'Compare'));
    await statusBecomes(page, 'the images are the same: nothing to step through.');
    assert.deepEqual(await differences(page), []);
    await drop(page, [{ name: '00.bin', bytes: text }]);
    await statusBecomes(page, '5 parts differ.');
    assert.deepEqual(await differences(page), expected, 'OLD is the new image that the change makes');
    await done();
  });
});
