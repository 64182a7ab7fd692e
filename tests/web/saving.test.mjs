// The page's downloads saved for real, as a user's browser saves them, in Chromium and Firefox:
// names as long as a file system takes, and the new image of an 8 GiB image, a file of it
// replaced and another edited, saved with the browser's memory held within 300 MiB of what it
// was before.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  browserMemory, bufferSize, choose, drop, image, inEachBrowser, listingAfter, must, openPage, packNatively, readZip,
  replaceWithItsOwn, runNative, sample, scratch, splitNatively,
} from './support.mjs';

// Waits until the folder holds files of these names, each complete (no partial download beside
// it) and, when a size is given, that long; calls watch every 100 ms meanwhile.
async function saved(folder, expected, watch = () => {}) {
  const deadline = Date.now() + 240000;
  for (;;) {
    watch();
    const names = fs.readdirSync(folder);
    const partial = names.some((name) => name.endsWith('.part') || name.endsWith('.crdownload'));
    const complete = Object.entries(expected).every(([name, size]) =>
      names.includes(name) && (size === undefined || fs.statSync(path.join(folder, name)).size === size));
    if (complete && !partial) {
      return;
    }
    if (Date.now() > deadline) {
      throw new Error(`not saved: ${Object.keys(expected).join(', ')}; the folder holds ${names.join(', ')}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const dir = scratch();
const downloadDir = path.join(dir, 'downloads');
fs.mkdirSync(downloadDir);
const samplePath = sample(dir);

inEachBrowser('saving from the page', (env, test) => {

  test('a 250-byte name saves as a 240-byte NAME-new.EXT and NAME-split.zip', async () => {
    const { page, done } = await openPage(env.browser, env.server.url, { saving: true });
    await drop(page, [{ name: `${'é'.repeat(123)}.img`, bytes: fs.readFileSync(samplePath) }]);
    await listingAfter(page, '');
    await replaceWithItsOwn(page, samplePath);
    await (await must(page, 'button', 'Download the new image')).click();
    await (await must(page, 'button', 'Download all')).click();
    const made = `${'é'.repeat(116)}-new.img`;
    await saved(downloadDir, { [made]: 65536, [`${'é'.repeat(115)}-split.zip`]: undefined });
    assert.ok(fs.readFileSync(path.join(downloadDir, made)).equals(fs.readFileSync(samplePath)));
    await done();
    fs.rmSync(downloadDir, { recursive: true });
    fs.mkdirSync(downloadDir);
  });

  test('Download all saves the split, whatever the count of region files: 0, 1, 2 and 255', async () => {
    const full = path.join(dir, 'full-saved.img');
    runNative('make_image', ['full', full], dir);
    const made = (name, entries) => {
      const file = path.join(dir, name);
      fs.writeFileSync(file, image(0x20000, entries));
      return file;
    };
    const files = [
      made('none.img', [0xc800, 0xc800, 0]),
      made('one.img', [0xc800, 0xd000, 0]),
      made('two.img', [0xc800, 0xd000, 0xd800, 0]),
      full,
    ];
    // main.x and 0, 1, 2 and 255 region files.
    assert.deepEqual(files.map((f) => splitNatively(f).size), [1, 2, 3, 256]);
    for (const file of files) {
      const { page, done } = await openPage(env.browser, env.server.url, { saving: true });
      await choose(page, await must(page, 'button', 'Open an image'), [file]);
      await listingAfter(page, '');
      await (await must(page, 'button', 'Download all')).click();
      const name = `${path.basename(file, '.img')}-split.zip`;
      await saved(downloadDir, { [name]: undefined });
      const expected = splitNatively(file);
      const zip = readZip(fs.readFileSync(path.join(downloadDir, name)));
      assert.deepEqual([...zip.keys()].sort(), [...expected.keys()], `${name}: the files`);
      for (const [entry, bytes] of zip) {
        assert.ok(bytes.equals(expected.get(entry)), `${name}: ${entry}`);
      }
      await done();
    }
  });

  test('the new image of an 8 GiB image, with a file replaced and one edited, saves in bounded memory', async () => {
    const size = 8 * 1024 ** 3;
    const big = path.join(dir, 'big.img');
    fs.copyFileSync(samplePath, big);
    fs.truncateSync(big, size);
    const replacement = path.join(dir, '00.bin');
    fs.writeFileSync(replacement, Buffer.alloc(99, 7));
    const { page, done } = await openPage(env.browser, env.server.url, { saving: true });
    await choose(page, await must(page, 'button', 'Open an image'), [big]);
    await listingAfter(page, '');
    await choose(page, await must(page, 'button', 'Replace 00.bin'), [replacement]);
    await page.waitForFunction(() => window.tovrakStatus().startsWith('00.bin replaced'));
    // 03.bin edited by the keys: its first byte overwritten, a byte inserted after it.
    await (await must(page, 'button', 'View 03.bin')).click();
    await (await must(page, 'button', 'Edit')).click();
    for (const key of ['a', 'b', 'Insert', 'c', 'd']) {
      await page.keyboard.press(key);
    }
    const edited = Buffer.concat([Buffer.from([0xab, 0xcd]), splitNatively(samplePath).get('03.bin').subarray(1)]);
    // Packed once the keys rest: 4,097 bytes, padded to the image's alignment, 2.
    await page.waitForFunction(() => window.tovrakFind('region', 'Listing').textContent.includes('  4098  '));
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const before = browserMemory(env.browser);
    let most = before;
    await (await must(page, 'button', 'Download the new image')).click();
    await saved(downloadDir, { 'big-new.img': size }, () => {
      most = Math.max(most, browserMemory(env.browser));
    });
    const grew = (most - before) / 1024 ** 2;
    assert.ok(grew <= 300, `the browser grew by ${grew.toFixed(0)} MiB while saving, from ${(before / 1024 ** 2).toFixed(0)} MiB`);
    // The buffer's part is the new image that tovrak-pack makes of the sample, then zeros.
    const expected = packNatively(samplePath, [['00.bin', Buffer.alloc(99, 7)], ['03.bin', edited]]).bytes;
    const head = Buffer.alloc(bufferSize);
    const saving = fs.openSync(path.join(downloadDir, 'big-new.img'), 'r');
    fs.readSync(saving, head, 0, bufferSize, 0);
    fs.closeSync(saving);
    assert.ok(head.subarray(0, expected.length).equals(expected), "the head is tovrak-pack's");
    assert.ok(head.subarray(expected.length).every((byte) => byte === 0), 'then zeros');
    await done();
    fs.rmSync(path.join(downloadDir, 'big-new.img'));
    fs.rmSync(big);
  });
}, { launchOptions: { downloadDir } });
