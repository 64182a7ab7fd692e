// The page in real browsers, each case in Chromium and in Firefox: what it shows, offers and packs
// must be what tovrak-list, tovrak and tovrak-pack give for the same files, run here natively.
//
//   TOVRAK_PAGE=build-web/tovrak.html TOVRAK_NATIVE=build node --test tests/web/

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import {
  alerts, browsers, bufferSize, choose, control, downloads, drop, launch, listing, listingAfter, must,
  nativeDir, openPage, packNatively, readZip, runNative, sample, scratch, servePage, shotsDir, splitNatively,
} from './support.mjs';

// An image file made here: size bytes of a pattern with no zero byte, the region table zero but
// for these entries, then each poke's bytes at its offset.
function image(size, entries, pokes = []) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i++) {
    bytes[i] = ((i * 2654435761) >>> 24) | 1;
  }
  bytes.fill(0, Math.min(size, 0x2c00), Math.min(size, 0x3000));
  entries.forEach((value, k) => bytes.writeUInt32BE(value >>> 0, 0x2c00 + 4 * k));
  for (const [offset, content] of pokes) {
    Buffer.from(content).copy(bytes, offset);
  }
  return bytes;
}

const bytesOf = (length, seed) => Buffer.from(Array.from({ length }, (_, i) => ((i * 31 + seed * 7) % 251) + 1));

// What tovrak-list prints for the file at file, run in its own folder under its own name.
const nativeListing = (file) => runNative('tovrak-list', [path.basename(file)], path.dirname(file)).out;

// The table's rows, each its first six cells, as the listing's table lines give them.
async function tableMatchesListing(page) {
  const text = await listing(page);
  const lines = text.split('\n');
  const expected = lines.slice(lines.indexOf('') + 2, -1).map((line) => {
    const words = line.trim().split(/\s+/);
    return [...words.slice(0, 5), words.slice(5).join(' ')];
  });
  const shown = await page.evaluate(() =>
    [...document.querySelectorAll('table tbody tr')].map((tr) => [...tr.cells].slice(0, 6).map((td) => td.textContent.trim())),
  );
  assert.deepEqual(shown, expected, "the table holds the listing's rows and values");
}

async function openImage(page, file) {
  const before = await listing(page).catch(() => '');
  await choose(page, await must(page, 'button', 'Open an image'), [file]);
  return listingAfter(page, before);
}

// Makes the changes, each a file of name and bytes: chosen for its row, dropped on the page, or
// chosen with others through "Replace files".
async function change(page, dir, changes) {
  for (const { name, bytes, how } of changes) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, bytes);
    if (how === 'drop') {
      await drop(page, [{ name, bytes }]);
    } else if (how === 'files') {
      await choose(page, await must(page, 'button', 'Replace files'), [file]);
    } else {
      await choose(page, await must(page, 'button', `Replace ${name}`), [file]);
    }
    await page.waitForFunction((name) => document.body.textContent.includes(`replaced by ${name}`) ||
      document.querySelector('[role="alert"]').textContent !== '', {}, name);
  }
}

async function newImageButton(page) {
  return control(page, 'button', 'Download the new image');
}

async function newImageOffered(page) {
  const button = await newImageButton(page);
  return button !== null && !(await button.evaluate((b) => b.disabled));
}

for (const browserInfo of browsers) {
  describe(`the page in ${browserInfo.name}`, () => {
    let browser;
    let server;
    let dir;
    let samplePath;

    before(async () => {
      browser = await launch(browserInfo);
      server = await servePage();
      dir = scratch();
      samplePath = sample(dir);
    });

    after(async () => {
      await browser?.close();
      await server?.close();
      fs.rmSync(dir, { recursive: true, force: true });
    });

    test('the sample, opened through the chooser or by a drop, is listed as tovrak-list lists it', async () => {
      const { page, problems } = await openPage(browser, server.url);
      assert.equal(await openImage(page, samplePath), nativeListing(samplePath));
      await tableMatchesListing(page);
      assert.deepEqual(await alerts(page), []);
      assert.ok(await newImageOffered(page), 'the image as it is can be downloaded again');
      await page.close();

      const second = await openPage(browser, server.url);
      await drop(second.page, [{ name: 'sample.img', bytes: fs.readFileSync(samplePath) }]);
      assert.equal(await listingAfter(second.page, ''), nativeListing(samplePath));
      // A full image and then the short sample again: nothing of the first may stay behind.
      const full = path.join(dir, 'full-then-short.img');
      runNative('make_image', ['full', full], dir);
      assert.equal(await openImage(second.page, full), nativeListing(full));
      assert.equal(await openImage(second.page, samplePath), nativeListing(samplePath));
      await second.page.close();
      assert.deepEqual([...problems, ...second.problems], []);
    });

    test('Download all gives exactly the files that tovrak writes, and each file downloads alone', async () => {
      for (const file of [samplePath, path.join(dir, 'full.img')]) {
        if (!fs.existsSync(file)) {
          runNative('make_image', ['full', file], dir);
        }
        const { page, problems } = await openPage(browser, server.url);
        await openImage(page, file);
        const expected = splitNatively(file);
        await (await must(page, 'button', 'Download all')).click();
        const [zip] = await downloads(page);
        assert.equal(zip.name, `${path.basename(file, '.img')}-split.zip`);
        assert.deepEqual([...readZip(zip.bytes).keys()].sort(), [...expected.keys()]);
        for (const [name, bytes] of readZip(zip.bytes)) {
          assert.ok(bytes.equals(expected.get(name)), `${name} in the zip`);
        }
        for (const [name, bytes] of expected) {
          await (await must(page, 'button', `Download ${name}`)).click();
          const [one] = await downloads(page);
          assert.equal(one.name, name);
          assert.ok(one.bytes.equals(bytes), `${name} alone`);
        }
        assert.deepEqual(problems, []);
        await page.close();
      }
    });

    test("changed files pack as tovrak-pack packs them, and the listing is then the new image's", async () => {
      const long = path.join(dir, 'long.img');
      const longBytes = Buffer.concat([fs.readFileSync(samplePath), Buffer.alloc(bufferSize - 0x10000), bytesOf(0x1234, 9)]);
      fs.writeFileSync(long, longBytes);
      const cases = [
        { what: 'growth', image: samplePath, changes: [{ name: '00.bin', bytes: bytesOf(301, 1) }] },
        { what: 'shrinking, dropped', image: samplePath, changes: [{ name: '03.bin', bytes: bytesOf(17, 2), how: 'drop' }] },
        { what: 'an emptied region', image: samplePath, changes: [{ name: '01.bin', bytes: Buffer.alloc(0) }] },
        { what: 'a new main.x', image: samplePath, changes: [{ name: 'main.x', bytes: bytesOf(38912, 3), how: 'files' }] },
        {
          what: 'several at once',
          image: samplePath,
          changes: [{ name: '04.bin', bytes: bytesOf(9000, 4), how: 'drop' }, { name: '00.bin', bytes: Buffer.alloc(0), how: 'files' }],
        },
        { what: 'an image longer than the buffer keeps its tail', image: long, changes: [{ name: '00.bin', bytes: bytesOf(99, 5) }] },
        {
          what: 'an empty file of an empty region drops nothing',
          image: samplePath,
          changes: [{ name: '02.bin', bytes: Buffer.alloc(0), how: 'files' }, { name: '03.bin', bytes: bytesOf(33, 6) }],
        },
      ];
      for (const c of cases) {
        const { page, problems } = await openPage(browser, server.url);
        await openImage(page, c.image);
        const work = scratch();
        await change(page, work, c.changes);
        assert.deepEqual(await alerts(page), [], c.what);
        const expected = packNatively(c.image, c.changes.map(({ name, bytes }) => [name, bytes]));
        assert.equal(expected.status, 0, `${c.what}: ${expected.err}`);
        await (await must(page, 'button', 'Download the new image')).click();
        const [made] = await downloads(page);
        assert.equal(made.name, `${path.basename(c.image, '.img')}-new.img`, c.what);
        assert.ok(made.bytes.equals(expected.bytes), `${c.what}: the new image is tovrak-pack's`);
        const written = path.join(work, made.name);
        fs.writeFileSync(written, expected.bytes);
        assert.equal(await listing(page), nativeListing(written), `${c.what}: the new image's listing`);
        await tableMatchesListing(page);
        assert.deepEqual(problems, [], c.what);
        fs.rmSync(work, { recursive: true });
        await page.close();
      }
    });

    test("each refusal comes in tovrak-pack's words, with no new image offered", async () => {
      const blocks = [0xc800, 0xd000, 0xd000, 0xe000, 0x10000, 0x100];
      const made = (name, bytes) => {
        const file = path.join(dir, name);
        fs.writeFileSync(file, bytes);
        return file;
      };
      const dataAfter = made('data.img', image(0x20000, blocks, [[0x10000, Buffer.alloc(0x1000)]]));
      const tableEnd = made('end.img', image(0x20000, [0xc800, 0xc8ff, 0xc880]));
      const cases = [
        { image: samplePath, changes: [{ name: 'main.x', bytes: bytesOf(100, 1) }], message: 'main.x is 100 bytes, not 38912' },
        { image: samplePath, changes: [{ name: '02.bin', bytes: bytesOf(5, 2), how: 'files' }], message: '02.bin is not a region of sample.img' },
        { image: samplePath, changes: [{ name: '00.bin', bytes: bytesOf(1259520, 3) }], message: "regions don't fit: 14290 bytes too many" },
        { image: dataAfter, changes: [{ name: '03.bin', bytes: bytesOf(0x3001, 4) }], message: 'regions would overwrite data at 0x11000' },
        { image: tableEnd, changes: [{ name: '00.bin', bytes: bytesOf(0x80, 5) }], message: 'the region table would not end at region 01' },
        { image: made('range.img', image(0x10000, [0xc800, 0xd000, 0x140001])), changes: [], message: 'region 01 out of range' },
        { image: made('over.img', image(0x10000, [0xc7ff, 0xd000])), changes: [], message: 'region 00 overlaps the region table or main.x' },
      ];
      for (const c of cases) {
        const { page, problems } = await openPage(browser, server.url);
        await openImage(page, c.image);
        const work = scratch();
        await change(page, work, c.changes);
        const native = packNatively(c.image, c.changes.map(({ name, bytes }) => [name, bytes]));
        assert.equal(native.err, `${c.message}\n`, 'the case is what tovrak-pack says');
        assert.deepEqual(await alerts(page), [c.message]);
        assert.equal(await newImageOffered(page), false, `${c.message}: a new image is offered`);
        assert.equal(await listing(page), nativeListing(c.image), `${c.message}: the listing is the image's again`);
        assert.deepEqual(problems, []);
        fs.rmSync(work, { recursive: true });
        await page.close();
      }
    });

    test('an empty image opens too, and the page fits the width of a phone', async () => {
      const empty = path.join(dir, 'empty.img');
      fs.writeFileSync(empty, Buffer.alloc(0));
      const { page, problems } = await openPage(browser, server.url);
      await page.setViewport({ width: 360, height: 740 });
      assert.equal(await openImage(page, empty), nativeListing(empty));
      assert.deepEqual(await alerts(page), []);
      const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, window: window.innerWidth }));
      assert.ok(widths.page <= widths.window, `the page is ${widths.page} px wide in a window of ${widths.window}`);
      assert.ok(await control(page, 'button', 'Download main.x'), 'a file can still be reached');
      assert.deepEqual(problems, []);
      await page.close();
    });

    test('a 3 GiB sparse image opens in under a second', async () => {
      const big = path.join(dir, 'big.img');
      fs.copyFileSync(samplePath, big);
      fs.truncateSync(big, 3 * 1024 ** 3);
      const { page, problems } = await openPage(browser, server.url);
      const started = Date.now();
      const text = await openImage(page, big);
      const took = Date.now() - started;
      assert.ok(took < 1000, `it took ${took} ms`);
      assert.equal(text, nativeListing(big));
      assert.deepEqual(problems, []);
      await page.close();
      fs.rmSync(big);
    });

    test('opened from file:// the page works the same, and nowhere does it make a request', async () => {
      for (const url of [pathToFileURL(path.resolve(process.env.TOVRAK_PAGE ?? 'build-web/tovrak.html')).href, server.url]) {
        const { page, problems, requests } = await openPage(browser, url);
        assert.equal(await openImage(page, samplePath), nativeListing(samplePath));
        await change(page, scratch(), [{ name: '00.bin', bytes: bytesOf(40, 7) }]);
        await (await must(page, 'button', 'Download the new image')).click();
        await (await must(page, 'button', 'Download all')).click();
        assert.equal((await downloads(page, 2)).length, 2);
        // Firefox tells of no request for a file: URL, not even the page's own.
        assert.deepEqual(requests.filter((r) => r !== url), [], 'the page asked for nothing but itself');
        assert.deepEqual(problems, []);
        await page.close();
      }
      assert.deepEqual(server.requests.filter((r) => r !== '/'), [], 'the server was asked for nothing else');
    });

    test('names that hold HTML are shown as text, and no script of theirs runs', async () => {
      const name = '<img src=x onerror=alert(1)>.img';
      const evil = path.join(dir, name);
      fs.copyFileSync(samplePath, evil);
      const { page, problems } = await openPage(browser, server.url);
      const text = await openImage(page, evil);
      assert.ok(text.startsWith(`image: ${name}, 65536 bytes\n`), text);
      const row = await page.evaluateHandle(() => [...document.querySelectorAll('tr')].find((tr) => tr.cells[0]?.textContent.endsWith('00')));
      await drop(page, [{ name: '<b onmouseover=alert(2)>00</b>.bin', bytes: bytesOf(10, 8) }], row);
      await page.waitForFunction(() => document.body.textContent.includes('replaced by <b onmouseover=alert(2)>00</b>.bin'));
      assert.equal(await page.evaluate(() => document.querySelectorAll('img, main b').length), 0);
      assert.deepEqual(problems, []);
      await page.close();
    });

    test('by keyboard alone: open an image, replace a file, download the new image and a file', async () => {
      const { page, problems } = await openPage(browser, server.url);
      // Tabs until the control named so has the focus, backwards with Shift when it comes before
      // the focus, so as never to leave the page; then a key acts on it.
      const focus = async (role, name) => {
        const target = await must(page, role, name);
        const backwards = await target.evaluate(
          (t) => document.activeElement !== document.body &&
            (t.compareDocumentPosition(document.activeElement) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0,
        );
        for (let presses = 0; presses < 80; presses++) {
          if (await target.evaluate((t) => t === document.activeElement)) {
            return target;
          }
          if (backwards) {
            await page.keyboard.down('Shift');
            await page.keyboard.press('Tab');
            await page.keyboard.up('Shift');
          } else {
            await page.keyboard.press('Tab');
          }
        }
        throw new Error(`Tab never reaches ${name}`);
      };
      // The chooser's dialog is caught once the browser has taken the request to catch it: one
      // round trip to the page after asking makes sure of that before the key is pressed.
      const dialog = async (key) => {
        const chooser = page.waitForFileChooser();
        await page.evaluate(() => 0);
        await page.keyboard.press(key);
        return chooser;
      };
      await focus('button', 'Open an image');
      const chooser = await dialog('Enter');
      await chooser.accept([samplePath]);
      assert.equal(await listingAfter(page, ''), nativeListing(samplePath));
      const replacement = path.join(dir, '01.bin');
      fs.writeFileSync(replacement, bytesOf(777, 9));
      await focus('button', 'Replace 01.bin');
      const second = await dialog(' ');
      await second.accept([replacement]);
      await listingAfter(page, nativeListing(samplePath));
      await focus('button', 'Download the new image');
      await page.keyboard.press('Enter');
      await focus('button', 'Download 00.bin');
      await page.keyboard.press(' ');
      const [made, file] = await downloads(page, 2);
      const expected = packNatively(samplePath, [['01.bin', bytesOf(777, 9)]]).bytes;
      assert.ok(made.bytes.equals(expected), 'the new image is tovrak-pack\'s');
      const packed = path.join(scratch(), 'sample-new.img');
      fs.writeFileSync(packed, expected);
      assert.ok(file.bytes.equals(splitNatively(packed).get('00.bin')), 'Download 00.bin');
      assert.deepEqual(problems, []);
      await page.close();
    });

    test('the map draws every valid region to scale, each with its text', async () => {
      for (const kind of ['sample', 'full']) {
        const file = path.join(dir, `${kind}-map.img`);
        runNative('make_image', [kind, file], dir);
        const { page, problems } = await openPage(browser, server.url);
        await page.setViewport({ width: 1000, height: 900 });
        await openImage(page, file);
        const valid = runNative('tovrak', [file], scratch()).out.split('\n').filter((line) => line !== '');
        const marks = await page.evaluate(() => {
          const map = document.querySelector('#map-heading ~ figure svg[role="group"]');
          return {
            viewBox: map.getAttribute('viewBox'),
            regions: [...map.querySelectorAll('rect[data-region]:not([data-region="main"])')].map((rect) => ({
              region: rect.dataset.region,
              x: Number(rect.getAttribute('x')),
              width: Number(rect.getAttribute('width')),
              label: rect.getAttribute('aria-label'),
              title: rect.querySelector('title')?.textContent,
            })),
          };
        });
        assert.equal(marks.viewBox, `0 0 ${bufferSize} 100`);
        assert.deepEqual(marks.regions.map((m) => `${m.region}.bin`), valid);
        const table = fs.readFileSync(file).subarray(0x2c00, 0x3000);
        for (const m of marks.regions) {
          const k = parseInt(m.region, 16);
          const start = table.readInt32BE(4 * k);
          const end = table.readInt32BE(4 * k + 4);
          assert.equal(m.x, start, `${m.region} starts at its offset`);
          assert.equal(m.width, end - start, `${m.region} is as wide as it is long`);
          assert.ok(m.label.startsWith(`region ${m.region}: `) && m.title === m.label, `${m.region} has its text`);
        }
        const map = await page.$('#map-heading ~ figure');
        await map.screenshot({ path: path.join(shotsDir, `map-${kind}-${browserInfo.name}.png`) });
        if (kind === 'sample' && browserInfo.name === 'chrome') {
          await page.screenshot({ path: path.join(shotsDir, 'tovrak-web.png'), fullPage: true });
        }
        assert.deepEqual(problems, []);
        await page.close();
      }
    });
  });
}

// The settings point at a native build that has the programs the tests run.
test('the native programs are there', () => {
  for (const program of ['tovrak', 'tovrak-list', 'tovrak-pack', 'make_image']) {
    assert.ok(fs.existsSync(path.join(nativeDir, program)), `${program} in ${nativeDir}`);
  }
});
