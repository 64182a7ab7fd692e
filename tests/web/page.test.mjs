// The page in real browsers, each case in Chromium and in Firefox: what it shows, offers and packs
// must be what tovrak-list, tovrak and tovrak-pack give for the same files, run here natively.
//
//   TOVRAK_PAGE=build-web/tovrak.html TOVRAK_NATIVE=build node --test tests/web/

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import {
  alerts, bufferSize, choose, control, description, downloads, drop, image, inEachBrowser, listing, listingAfter,
  must, nativeDir, openImage, openPage, openStyledPage, packNatively, readZip, replaceWithItsOwn, runNative, sample,
  scratch, seen, shotsDir, splitNatively, statusBecomes, statusOf,
} from './support.mjs';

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
    [...window.tovrakFind('table', 'The regions of the image').tBodies[0].rows].map((tr) => [...tr.cells].slice(0, 6).map((td) => td.textContent.trim())),
  );
  assert.deepEqual(shown, expected, "the table holds the listing's rows and values");
}

// Makes the changes, each a file of name and bytes: chosen for its row, dropped on the page, or
// chosen through "Replace files", alone or ('together') with the others so marked, in one choice.
async function change(page, dir, changes) {
  const together = changes.filter((c) => c.how === 'together');
  if (together.length > 0) {
    const files = together.map(({ name, bytes }) => {
      fs.writeFileSync(path.join(dir, name), bytes);
      return path.join(dir, name);
    });
    await choose(page, await must(page, 'button', 'Replace files'), files);
    await page.waitForFunction(() => window.tovrakAlerts().length > 0 ||
      window.tovrakStatus().includes('replaced;'));
  }
  for (const { name, bytes, how } of changes.filter((c) => c.how !== 'together')) {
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
      window.tovrakAlerts().length > 0, {}, name);
  }
}

// The map, as its marks are told: each an image of the map's group, named by what it holds and
// from where up to where, and drawn somewhere across it; and the numbers drawn over the marks.
const mapName = 'Map of the 1,310,720 bytes';
function mapMarks() {
  const map = window.tovrakFind('group', 'Map of the 1,310,720 bytes');
  const marks = [...map.querySelectorAll('rect')].map((rect) => {
    const label = window.tovrakName(rect);
    const [, from, to] = /(0x[0-9a-f]+) to (0x[0-9a-f]+)/.exec(label);
    const kind = label.startsWith('the region table:') ? 'table' : label.startsWith('main region:') ? 'main'
      : label.startsWith('bytes that no region holds') ? 'loose' : 'region';
    // Where the mark's fill lies on the screen, its border left out.
    const box = rect.getBBox();
    const scale = rect.getScreenCTM();
    return { kind, region: /^region ([0-9a-f]{2}):/.exec(label)?.[1], start: parseInt(from, 16), end: parseInt(to, 16),
      x: scale.a * box.x + scale.e, width: scale.a * box.width, label, title: rect.querySelector('title')?.textContent };
  });
  // As text: Firefox's driver hands back no object that holds an undefined.
  return JSON.stringify({
    all: marks,
    layout: marks.filter((m) => m.kind === 'table' || m.kind === 'main').map((m) => [m.kind, m.start, m.end]),
    regions: marks.filter((m) => m.kind === 'region'),
    loose: marks.filter((m) => m.kind === 'loose'),
    labels: [...window.tovrakFind('figure', 'Map of the 1,310,720 bytes').querySelectorAll('text')].map((text) => text.textContent),
  });
}

async function newImageButton(page) {
  return control(page, 'button', 'Download the new image');
}

async function newImageOffered(page) {
  const button = await newImageButton(page);
  return button !== null && !(await button.evaluate((b) => b.disabled));
}

inEachBrowser('the page', (env, test) => {
  const dir = scratch();
  const samplePath = sample(dir);

  test('the sample, opened through the chooser or by a drop, is listed as tovrak-list lists it', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    assert.equal(await openImage(page, samplePath), nativeListing(samplePath));
    await tableMatchesListing(page);
    assert.deepEqual(await alerts(page), []);
    assert.equal(await newImageOffered(page), false, 'no new image is offered before a change');
    await done();

    const second = await openPage(env.browser, env.server.url);
    await drop(second.page, [{ name: 'sample.img', bytes: fs.readFileSync(samplePath) }]);
    assert.equal(await listingAfter(second.page, ''), nativeListing(samplePath));
    // A full image and then the short sample again: nothing of the first may stay behind.
    const full = path.join(dir, 'full-then-short.img');
    runNative('make_image', ['full', full], dir);
    assert.equal(await openImage(second.page, full), nativeListing(full));
    assert.equal(await openImage(second.page, samplePath), nativeListing(samplePath));
    await second.done();
  });

  test('Download all gives exactly the files that tovrak writes, and each file downloads alone', async () => {
    for (const file of [samplePath, path.join(dir, 'full.img')]) {
      if (!fs.existsSync(file)) {
        runNative('make_image', ['full', file], dir);
      }
      const { page, done } = await openPage(env.browser, env.server.url);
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
      await done();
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
      const { page, done } = await openPage(env.browser, env.server.url);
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
      fs.rmSync(work, { recursive: true });
      await done();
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
      // Files longer than the buffer count whole, not as far as they were read.
      { image: samplePath, changes: [{ name: '00.bin', bytes: bytesOf(2000000, 6) }], message: "regions don't fit: 754770 bytes too many" },
      { image: samplePath, changes: [{ name: 'main.x', bytes: bytesOf(2000000, 7), how: 'files' }], message: 'main.x is 2000000 bytes, not 38912' },
      {
        image: samplePath,
        changes: [{ name: '06.bin', bytes: bytesOf(5, 8), how: 'together' }, { name: '02.bin', bytes: bytesOf(5, 9), how: 'together' }],
        message: '02.bin is not a region of sample.img',
      },
    ];
    for (const c of cases) {
      const { page, done } = await openPage(env.browser, env.server.url);
      await openImage(page, c.image);
      const work = scratch();
      await change(page, work, c.changes);
      const native = packNatively(c.image, c.changes.map(({ name, bytes }) => [name, bytes]));
      assert.equal(native.err, `${c.message}\n`, 'the case is what tovrak-pack says');
      assert.deepEqual(await alerts(page), [c.message]);
      assert.equal(await newImageOffered(page), false, `${c.message}: a new image is offered`);
      assert.equal(await listing(page), nativeListing(c.image), `${c.message}: the listing is the image's again`);
      fs.rmSync(work, { recursive: true });
      await done();
    }
  });

  test('an empty image opens too, and the page fits the width of a phone', async () => {
    const empty = path.join(dir, 'empty.img');
    fs.writeFileSync(empty, Buffer.alloc(0));
    const { page, done } = await openPage(env.browser, env.server.url);
    await page.setViewport({ width: 360, height: 740 });
    assert.equal(await openImage(page, empty), nativeListing(empty));
    assert.deepEqual(await alerts(page), []);
    const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, window: window.innerWidth }));
    assert.ok(widths.page <= widths.window, `the page is ${widths.page} px wide in a window of ${widths.window}`);
    assert.ok(await control(page, 'button', 'Download main.x'), 'a file can still be reached');
    await done();
  });

  // Timed against the same page opening the small sample first, so that a loaded machine slows
  // both alike: a page that read the whole file would take seconds more.
  test('a 3 GiB sparse image opens about as fast as a small one', async () => {
    const big = path.join(dir, 'big.img');
    fs.copyFileSync(samplePath, big);
    fs.truncateSync(big, 3 * 1024 ** 3);
    const { page, done } = await openPage(env.browser, env.server.url);
    const took = {};
    for (const [what, file] of [['small', samplePath], ['big', big]]) {
      const started = Date.now();
      const text = await openImage(page, file);
      took[what] = Date.now() - started;
      assert.equal(text, nativeListing(file));
    }
    assert.ok(took.big < 3 * took.small + 500, `the 3 GiB image took ${took.big} ms, the sample ${took.small} ms`);
    await done();
    fs.rmSync(big);
  });

  test('opened from file:// the page works the same, and nowhere does it make a request', async () => {
    for (const url of [pathToFileURL(path.resolve(process.env.TOVRAK_PAGE ?? 'build-web/tovrak.html')).href, env.server.url]) {
      const { page, requests, done } = await openPage(env.browser, url);
      assert.equal(await openImage(page, samplePath), nativeListing(samplePath));
      await change(page, scratch(), [{ name: '00.bin', bytes: bytesOf(40, 7) }]);
      await (await must(page, 'button', 'Download the new image')).click();
      await (await must(page, 'button', 'Download all')).click();
      assert.equal((await downloads(page, 2)).length, 2);
      // Firefox tells of no request for a file: URL, not even the page's own.
      assert.deepEqual(requests.filter((r) => r !== url), [], 'the page asked for nothing but itself');
      await done();
    }
    assert.deepEqual(env.server.requests.filter((r) => r !== '/'), [], 'the server was asked for nothing else');
  });

  test('names that hold HTML are shown as text, and no script of theirs runs', async () => {
    const name = '<img src=x onerror=alert(1)>.img';
    const evil = path.join(dir, name);
    fs.copyFileSync(samplePath, evil);
    const { page, done } = await openPage(env.browser, env.server.url);
    const text = await openImage(page, evil);
    assert.ok(text.startsWith(`image: ${name}, 65536 bytes\n`), text);
    const row = await page.evaluateHandle(() => [...window.tovrakFind('table', 'The regions of the image').tBodies[0].rows]
      .find((tr) => tr.cells[0]?.textContent.endsWith('00')));
    await drop(page, [{ name: '<b onmouseover=alert(2)>00</b>.bin', bytes: bytesOf(10, 8) }], row);
    await page.waitForFunction(() => document.body.textContent.includes('replaced by <b onmouseover=alert(2)>00</b>.bin'));
    assert.equal(await page.evaluate(() => document.querySelectorAll('img, main b').length), 0);
    await done();
  });

  test('names with bidirectional controls show them escaped, so that they turn no words around', async () => {
    const name = 'fdp-\u202egmi.img';
    const { page, done } = await openPage(env.browser, env.server.url);
    await drop(page, [{ name, bytes: fs.readFileSync(samplePath) }]);
    const text = await listingAfter(page, '');
    assert.ok(text.startsWith('image: fdp-\\xe2\\x80\\xaegmi.img, 65536 bytes\n'), text);
    assert.equal(await statusOf(page), 'fdp-\\xe2\\x80\\xaegmi.img is open.');
    await drop(page, [{ name: '01.bin', bytes: Buffer.from('x') }]);
    await page.waitForFunction(() => document.body.textContent.includes('replaced by 01.bin'));
    await drop(page, [{ name: '\u2066notes\u2069.txt', bytes: Buffer.from('x') }]);
    await page.waitForFunction(() => window.tovrakStatus().includes('notes'));
    assert.equal(await statusOf(page),
      "Left out, as neither main.x nor a region's file: \\xe2\\x81\\xa6notes\\xe2\\x81\\xa9.txt.");
    // And one byte is one byte.
    assert.ok(await page.evaluate(() => document.body.textContent.includes('replaced by 01.bin: 1 byte ')));
    await done();
  });

  // WebDriver BiDi gives Firefox no folder as a chosen file.
  test('a file that cannot be read, chosen as the image, leaves the image open and its changes as they were', { skip: env.info.name === 'firefox' }, async () => {
    const folder = path.join(dir, 'not-a-file.img');
    fs.mkdirSync(folder, { recursive: true });
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    const change01 = bytesOf(33, 1);
    await change(page, scratch(), [{ name: '01.bin', bytes: change01 }]);
    const before = await listing(page);
    await choose(page, await must(page, 'button', 'Open an image'), [folder]);
    const openMessage = () => description(page, 'button', 'Open an image');
    await statusBecomes(page, (text) => text !== '');
    assert.equal(await openMessage(), "can't read not-a-file.img");
    assert.equal(await statusOf(page), "can't read not-a-file.img");
    assert.equal(await listing(page), before, "the listing is still the new image's");
    assert.ok(await page.evaluate(() => document.body.textContent.includes('replaced by 01.bin')), 'the row still says replaced');
    await (await must(page, 'button', 'Download the new image')).click();
    const [made] = await downloads(page);
    assert.ok(made.bytes.equals(packNatively(samplePath, [['01.bin', change01]]).bytes), 'the new image is still offered');
    await done();
  });

  test('a refusal shows beside the control that earned it, as well as in the status', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    const work = scratch();
    const message = "regions don't fit: 14290 bytes too many";
    await change(page, work, [{ name: '00.bin', bytes: bytesOf(1259520, 3) }]);
    const nearRow = () => description(page, 'button', 'Replace 00.bin');
    const nearFiles = () => description(page, 'button', 'Replace files');
    assert.equal(await nearRow(), message);
    assert.equal(await statusOf(page), message);
    assert.deepEqual(await alerts(page), [message]);
    // Through Replace files, beside it; the row's message goes.
    await change(page, work, [{ name: 'main.x', bytes: bytesOf(100, 1), how: 'files' }]);
    await statusBecomes(page, (text) => text === 'main.x is 100 bytes, not 38912');
    assert.equal(await nearFiles(), 'main.x is 100 bytes, not 38912');
    assert.equal(await nearRow(), '');
    // Mended from the row, the messages go.
    await (await must(page, 'button', 'Reset main.x')).click();
    await (await must(page, 'button', 'Reset 00.bin')).click();
    await page.waitForFunction(() => window.tovrakStatus() === "00.bin is the image's own again.");
    assert.deepEqual([await nearFiles(), await nearRow()], ['', '']);
    await done();
  });

  test('two files dropped on a row each replace their own, and the same file chosen again is taken again', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    const row = await page.evaluateHandle(() => [...window.tovrakFind('table', 'The regions of the image').tBodies[0].rows]
      .find((tr) => tr.cells[0]?.textContent.endsWith('00')));
    const [one, three] = [bytesOf(20, 1), bytesOf(30, 2)];
    await drop(page, [{ name: '01.bin', bytes: one }, { name: '03.bin', bytes: three }], row);
    await page.waitForFunction(() => window.tovrakStatus().startsWith('01.bin, 03.bin replaced'));
    const packed = packNatively(samplePath, [['01.bin', one], ['03.bin', three]]);
    const packedFile = path.join(dir, 'two-on-a-row.img');
    fs.writeFileSync(packedFile, packed.bytes);
    assert.equal((await listing(page)).split('\n').slice(1).join('\n'), nativeListing(packedFile).split('\n').slice(1).join('\n'));
    // The same file through Replace files twice, changed between: the second choice counts.
    const work = scratch();
    const same = path.join(work, '04.bin');
    for (const bytes of [bytesOf(40, 3), bytesOf(50, 4)]) {
      fs.writeFileSync(same, bytes);
      await choose(page, await must(page, 'button', 'Replace files'), [same]);
      await page.waitForFunction((length) => document.body.textContent.includes(`replaced by 04.bin: ${length} bytes`), {}, bytes.length);
    }
    // Another image opened: no new image of the last one is offered.
    await openImage(page, path.join(dir, fs.existsSync(path.join(dir, 'full.img')) ? 'full.img' : 'two-on-a-row.img'));
    assert.equal(await newImageOffered(page), false);
    await done();
  });

  // The accessibility tree as Chromium gives it to a screen reader; Firefox driven by WebDriver
  // BiDi gives none.
  test('every row of the full image is in the accessibility tree, far ones too', { skip: env.info.name === 'firefox' }, async () => {
    const file = path.join(dir, 'full-tree.img');
    runNative('make_image', ['full', file], dir);
    const { page, done } = await openPage(env.browser, env.server.url);
    await page.setViewport({ width: 1000, height: 700 });
    await openImage(page, file);
    const names = [];
    const walk = (node) => {
      if (node.role === 'button') {
        names.push(node.name);
      }
      (node.children ?? []).forEach(walk);
    };
    walk(await page.accessibility.snapshot({ interestingOnly: true }));
    for (const name of ['Download main.x', 'Download 00.bin', 'Download fe.bin', 'View fe.bin']) {
      assert.ok(names.includes(name), `${name} is in the tree`);
    }
    await done();
  });

  test('by keyboard alone: open an image, replace a file, download the new image and a file', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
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
    await done();
  });

  test('the map draws every part to scale but for the small ones, each at least 24 px wide, with its text', async () => {
    // Every region drawn with room for its number carries it: at 1,000 px, regions of 32,768 and
    // 32,767 bytes alike, and the smallest, drawn 24 px wide.
    const wide = path.join(dir, 'wide-map.img');
    fs.writeFileSync(wide, image(0x70000, [0xc800, 0x20000, 0x40000, 0x48000, 0x4ffff]));
    for (const [kind, file] of [['sample'], ['full'], ['wide', wide]].map(([k, f]) => [k, f ?? path.join(dir, `${k}-map.img`)])) {
      if (kind !== 'wide') {
        runNative('make_image', [kind, file], dir);
      }
      const { page, done } = await openPage(env.browser, env.server.url);
      await page.setViewport({ width: 1000, height: 900 });
      await openImage(page, file);
      const valid = runNative('tovrak', [file], scratch()).out.split('\n').filter((line) => line !== '');
      const marks = JSON.parse(await page.evaluate(mapMarks));
      marks.scale = await seen(page, 'note', 'Drawn to scale', { startsWith: true });
      assert.deepEqual(marks.layout, [['table', 0x2c00, 0x3000], ['main', 0x3000, 0xc800]], 'the table and the main region, to the byte');
      assert.deepEqual(marks.regions.map((m) => `${m.region}.bin`), valid);
      const table = fs.readFileSync(file).subarray(0x2c00, 0x3000);
      for (const m of marks.regions) {
        const k = parseInt(m.region, 16);
        assert.deepEqual([m.start, m.end], [table.readInt32BE(4 * k), table.readInt32BE(4 * k + 4)], `${m.region}'s bytes`);
        assert.ok(m.label.startsWith(`region ${m.region}: `) && m.title === m.label, `${m.region} has its text`);
      }
      // Wide enough to point at, and in the order of the bytes, none over another it does not share bytes with.
      const ordered = [...marks.all].sort((p, q) => p.start - q.start);
      for (const [i, m] of ordered.entries()) {
        assert.ok(m.width >= 23.9, `the mark of ${m.start} to ${m.end} is ${m.width} px wide`);
        const next = ordered[i + 1];
        if (next && m.end <= next.start) {
          assert.ok(m.x + m.width <= next.x + 0.5, `the mark of ${m.start} ends before the next begins`);
        }
      }
      assert.match(marks.scale, /^Drawn to scale, but for the parts too small to point at, each drawn 24 px wide at least/);
      if (kind === 'wide') {
        // The large parts keep their scale against each other.
        const [r0, r1] = marks.regions;
        assert.ok(Math.abs(r0.width / r1.width - (r0.end - r0.start) / (r1.end - r1.start)) < 0.01, 'regions 00 and 01 to scale');
        assert.deepEqual(marks.labels, ['00', '01', '02', '03'], 'every region with room carries its number');
      }
      if (kind === 'sample') {
        assert.deepEqual(marks.labels, ['00', '01', '03', '04'], 'the small regions, drawn 24 px wide, too');
      }
      // Neighbouring regions are kept apart by a border, not by their colours alone.
      assert.ok(await page.evaluate(() => [...document.querySelectorAll('#map rect.region')]
        .every((rect) => getComputedStyle(rect).stroke !== 'none' && parseFloat(getComputedStyle(rect).strokeWidth) >= 1)),
      'each region mark has a border');
      const map = await must(page, 'figure', mapName);
      await map.screenshot({ path: path.join(shotsDir, `map-${kind}-${env.info.name}.png`) });
      if (kind === 'sample' && env.info.name === 'chrome') {
        // The README's picture: the sample, with 00.bin's bytes in view, compared with a copy
        // whose 00.bin says something else, its first difference shown.
        await (await must(page, 'button', 'View 00.bin')).click();
        await must(page, 'region', 'Bytes of 00.bin');
        const changed = path.join(dir, 'sample-changed.img');
        fs.writeFileSync(changed, packNatively(file, [['00.bin', Buffer.from('Region 00, changed.\n')]]).bytes);
        await choose(page, await must(page, 'button', 'Compare with another image…'), [changed]);
        await page.waitForFunction(() => window.tovrakStatus('Compare').endsWith(' differ.'), { timeout: 10000 });
        await (await must(page, 'button', 'View the differences of 00.bin')).click();
        await page.screenshot({ path: path.join(shotsDir, 'tovrak-web.png'), fullPage: true });
      }
      await done();
    }
  });

  test('loose bytes are marked from their first byte to their last, and never over a region', async () => {
    // Region 00 from 0xd000 to 0xd100, with loose bytes 511 zeros apart on either side of it.
    const bytes = Buffer.alloc(0x20000);
    bytes.writeUInt32BE(0xd000, 0x2c00);
    bytes.writeUInt32BE(0xd100, 0x2c04);
    bytes.writeUInt32BE(0x100, 0x2c08);
    bytes.fill(0x41, 0xd000, 0xd100);
    bytes[0xcf80] = 7;
    bytes[0xd180] = 7;
    Buffer.from('abc').copy(bytes, 0x10000);
    bytes[0x1f000] = 1;
    bytes[0x2bff] = 9;
    const file = path.join(dir, 'loose.img');
    fs.writeFileSync(file, bytes);
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, file);
    const loose = JSON.parse(await page.evaluate(mapMarks)).loose.map((m) => [m.start, m.end]);
    assert.deepEqual(loose, [[0x2bff, 0x2c00], [0xcf80, 0xcf81], [0xd180, 0xd181], [0x10000, 0x10003], [0x1f000, 0x1f001]]);
    await done();
  });

  test('a drop with an image open replaces the files it names, keeps earlier ones, and names what it leaves out', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    const status = () => statusOf(page);
    await drop(page, [{ name: '01.bin', bytes: bytesOf(50, 1) }]);
    await page.waitForFunction(() => document.body.textContent.includes('replaced by 01.bin'));
    assert.equal(await status(), '01.bin replaced; the new image is offered.');
    await drop(page, [{ name: '00.bin', bytes: bytesOf(70, 2) }, { name: 'notes.txt', bytes: bytesOf(10, 3) }]);
    await page.waitForFunction(() => document.body.textContent.includes('replaced by 00.bin'));
    assert.equal(await status(), "00.bin replaced; the new image is offered. Left out, as neither main.x nor a region's file: notes.txt.");
    const expected = packNatively(samplePath, [['00.bin', bytesOf(70, 2)], ['01.bin', bytesOf(50, 1)]]);
    const packedListing = await listing(page);
    // Two files of one drop are both told of.
    await drop(page, [{ name: '03.bin', bytes: bytesOf(4096, 7) }, { name: '04.bin', bytes: bytesOf(8192, 8) }]);
    await page.waitForFunction(() => document.body.textContent.includes('replaced by 04.bin'));
    assert.equal(await status(), '03.bin, 04.bin replaced; the new image is offered.');
    for (const name of ['03.bin', '04.bin']) {
      await (await must(page, 'button', `Reset ${name}`)).click();
    }
    await page.waitForFunction((packedListing) => window.tovrakFind('region', 'Listing')?.textContent === packedListing, {},
      packedListing);
    for (const name of ['02.BIN', 'main.X', '../00.bin', '00.bin ', '00.bin\0.txt', 'full.img']) {
      const before = await status();
      await drop(page, [{ name, bytes: bytesOf(10, 4) }]);
      await page.waitForFunction((before) => window.tovrakStatus() !== before, {}, before);
      const shownName = name.replace('\0', '\\x00');
      assert.equal(await status(), `Left out, as neither main.x nor a region's file: ${shownName}.`);
      assert.equal(await listing(page), packedListing, `${JSON.stringify(name)} changes nothing`);
    }
    // Through the chooser too.
    fs.writeFileSync(path.join(dir, 'notes.txt'), 'notes');
    await choose(page, await must(page, 'button', 'Replace files'), [path.join(dir, 'notes.txt')]);
    await page.waitForFunction(() => window.tovrakStatus().endsWith(': notes.txt.'));
    await (await must(page, 'button', 'Download the new image')).click();
    const [made] = await downloads(page);
    assert.ok(made.bytes.equals(expected.bytes), 'both replacements are in the new image');
    // Until it is saved, the new image is named as not saved, as no file holds it; then by its name.
    assert.ok(packedListing.startsWith('image: sample-new.img (not saved), 65536 bytes\n'), packedListing);
    const savedListing = await listing(page);
    assert.equal(savedListing, packedListing.replace(' (not saved)', ''));
    // Two files on the Image section open neither; one opens as the image, afresh.
    const opener = await must(page, 'region', 'Image');
    await drop(page, [{ name: 'a.img', bytes: bytesOf(10, 5) }, { name: 'b.img', bytes: bytesOf(10, 6) }], opener);
    await page.waitForFunction(() => window.tovrakStatus().startsWith('Drop one image'));
    assert.equal(await listing(page), savedListing);
    const full = path.join(dir, 'full-dropped.img');
    runNative('make_image', ['full', full], dir);
    await drop(page, [{ name: 'full-dropped.img', bytes: fs.readFileSync(full) }], opener);
    assert.equal(await listingAfter(page, savedListing), nativeListing(full));
    assert.equal(await page.evaluate(() => window.tovrakSeen(document.querySelector('main')).includes('replaced by')), false);
    assert.deepEqual(await alerts(page), []);
    await done();
  });

  test('choosing the same image again opens it afresh, and a drop that races an opening is dropped with it', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, samplePath);
    await change(page, scratch(), [{ name: '00.bin', bytes: bytesOf(80, 1) }]);
    const changed = await listing(page);
    assert.notEqual(changed, nativeListing(samplePath));
    assert.equal(await openImage(page, samplePath), nativeListing(samplePath));
    assert.equal(await page.evaluate(() => window.tovrakSeen(document.querySelector('main')).includes('replaced by')), false, 'the replacement is gone');
    // A replacement dropped, and an image opened before it is read: the replacement was for the
    // image that was open, and goes with it.
    // The replacement as long as the buffer, the image short, so that the image is read first.
    const full = path.join(dir, 'short-race.img');
    fs.writeFileSync(full, image(0x10000, [0xc800, 0xd000, 0xd100]));
    const fullBytes = fs.readFileSync(full).toString('base64');
    const slow = bytesOf(bufferSize, 2).toString('base64');
    await page.evaluate((fullBytes, slow) => {
      // The replacement's read, of a whole buffer's bytes, takes its time, as a large file's does.
      const read = Blob.prototype.arrayBuffer;
      Blob.prototype.arrayBuffer = function arrayBuffer() {
        const bytes = read.call(this);
        return this.size < 0x100000 ? bytes : new Promise((resolve) => setTimeout(() => resolve(bytes), 300));
      };
      const file = (name, base64) => new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name);
      const dropOn = (element, files) => {
        const transfer = new DataTransfer();
        files.forEach((f) => transfer.items.add(f));
        element.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
      };
      dropOn(document.body, [file('00.bin', slow)]);
      dropOn(window.tovrakFind('region', 'Image'), [file('short-race.img', fullBytes)]);
    }, fullBytes, slow);
    assert.equal(await listingAfter(page, nativeListing(samplePath)), nativeListing(full));
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await listing(page), nativeListing(full), 'the new image, unchanged');
    assert.equal(await page.evaluate(() => window.tovrakSeen(document.querySelector('main')).includes('replaced by')), false);
    await done();
  });

  test('any name works, and reaches the module whole: 700,000 characters, or a NUL', async () => {
    const sampleBytes = fs.readFileSync(samplePath);
    const cases = [
      { name: `${'x'.repeat(699996)}.img`, first: `image: ${'x'.repeat(699996)}.img, 65536 bytes`, download: `${'x'.repeat(232)}-new.img` },
      { name: 'nul\0<b>bold</b>.img', first: 'image: nul\\x00<b>bold</b>.img, 65536 bytes', download: 'nul\0<b>bold</b>-new.img' },
    ];
    for (const c of cases) {
      const { page, done } = await openPage(env.browser, env.server.url);
      await drop(page, [{ name: c.name, bytes: sampleBytes }]);
      const text = await listingAfter(page, '');
      assert.equal(text.split('\n')[0], c.first);
      assert.equal(text.slice(text.indexOf('\n')), nativeListing(samplePath).slice(nativeListing(samplePath).indexOf('\n')));
      await replaceWithItsOwn(page, samplePath);
      await (await must(page, 'button', 'Download the new image')).click();
      const [made] = await downloads(page);
      assert.equal(made.name, c.download);
      assert.ok(made.bytes.equals(sampleBytes), 'the image comes back as it was');
      assert.equal(await page.evaluate(() => document.querySelectorAll('main b').length), 0);
      await done();
    }
  });

  test('downloads are named NAME-new.EXT and NAME-split.zip, in at most 240 bytes', async () => {
    const cases = [
      { name: 'disk.v2.img', made: 'disk.v2-new.img', zip: 'disk.v2-split.zip' },
      { name: 'disk', made: 'disk-new', zip: 'disk-split.zip' },
      // 250 bytes: two-byte characters, cut at a character's end.
      { name: `${'é'.repeat(123)}.img`, made: `${'é'.repeat(116)}-new.img`, zip: `${'é'.repeat(115)}-split.zip` },
      { name: `a${'😀'.repeat(70)}.bin`, made: `a${'😀'.repeat(57)}-new.bin`, zip: `a${'😀'.repeat(57)}-split.zip` },
      // A name that is all extension keeps it as its name; an extension too long to keep goes.
      { name: '.img', made: '.img-new', zip: '.img-split.zip' },
      { name: `a.${'x'.repeat(230)}`, made: `a.${'x'.repeat(230)}-new`, zip: `a.${'x'.repeat(228)}-split.zip` },
    ];
    for (const c of cases) {
      const { page, done } = await openPage(env.browser, env.server.url);
      await drop(page, [{ name: c.name, bytes: fs.readFileSync(samplePath) }]);
      await listingAfter(page, '');
      await replaceWithItsOwn(page, samplePath);
      await (await must(page, 'button', 'Download the new image')).click();
      await (await must(page, 'button', 'Download all')).click();
      const [made, zip] = await downloads(page, 2);
      assert.deepEqual([made.name, zip.name], [c.made, c.zip]);
      assert.ok(Buffer.byteLength(made.name) <= 240 && Buffer.byteLength(zip.name) <= 240);
      await done();
    }
  });

  test('a new image whose tail comes from an image file that was deleted or resized is refused', async () => {
    const cases = [
      ['deleted', fs.rmSync],
      ['cut short', (f) => fs.truncateSync(f, bufferSize + 100)],
      ['cut to the buffer', (f) => fs.truncateSync(f, bufferSize)],
      ['grown', (f) => fs.appendFileSync(f, Buffer.alloc(10))],
    ];
    for (const [what, spoil] of cases) {
      const file = path.join(dir, 'long-gone.img');
      fs.writeFileSync(file, Buffer.concat([fs.readFileSync(samplePath), Buffer.alloc(bufferSize), bytesOf(5000, 1)]));
      const replacement = bytesOf(90, 2);
      const expected = packNatively(file, [['00.bin', replacement]]).bytes;
      const { page, done } = await openPage(env.browser, env.server.url);
      await openImage(page, file);
      await change(page, scratch(), [{ name: '00.bin', bytes: replacement }]);
      assert.deepEqual(await alerts(page), [], what);
      spoil(file);
      await (await must(page, 'button', 'Download the new image')).click();
      if (what === 'grown' && env.info.name === 'firefox') {
        // Firefox reads the file as far as it was long when chosen, and tells nothing of the
        // growth: the bytes appended are not in the new image.
        const [made] = await downloads(page);
        assert.ok(made.bytes.equals(expected), `${what}: the new image is tovrak-pack's of the file as it was`);
      } else {
        await page.waitForFunction(() => window.tovrakAlerts().length > 0);
        assert.deepEqual(await alerts(page), ["can't read long-gone.img"], what);
        assert.equal(await newImageOffered(page), false, what);
        assert.equal(await page.evaluate(() => window.tovrakDownloads.length), 0, `${what}: nothing was offered`);
      }
      await done();
      fs.rmSync(file, { force: true });
    }
  });

  test("a check of the image's tail, or a download, begun for an older pack does not act on a newer one", async () => {
    const file = path.join(dir, 'long-stale.img');
    fs.writeFileSync(file, Buffer.concat([fs.readFileSync(samplePath), Buffer.alloc(bufferSize), bytesOf(5000, 1)]));
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, file);
    // The next reads of the tail's bytes (the one-byte slices that the check reads) take 300 ms,
    // and fail when told to.
    await page.evaluate(() => {
      const read = Blob.prototype.arrayBuffer;
      window.tovrakSlowTail = { fail: false, left: 0 };
      Blob.prototype.arrayBuffer = function arrayBuffer() {
        const slow = window.tovrakSlowTail;
        if (this.size !== 1 || slow.left === 0) {
          return read.call(this);
        }
        slow.left -= 1;
        const failing = slow.fail;
        return new Promise((resolve, reject) => setTimeout(() => (failing ? reject(new Error('gone')) : resolve(read.call(this))), 300));
      };
    });
    const work = scratch();
    // A pack whose check fails late, then a newer pack whose check passes at once.
    await page.evaluate(() => Object.assign(window.tovrakSlowTail, { fail: true, left: 1 }));
    await change(page, work, [{ name: '00.bin', bytes: bytesOf(40, 2) }]);
    await change(page, work, [{ name: '01.bin', bytes: bytesOf(50, 3) }]);
    await new Promise((resolve) => setTimeout(resolve, 700));
    assert.deepEqual(await alerts(page), [], "the older pack's failed check refused the newer pack");
    assert.ok(await newImageOffered(page));
    // A download begun, and another change before its check ends: the download is dropped.
    await page.evaluate(() => Object.assign(window.tovrakSlowTail, { fail: false, left: 2 }));
    await (await must(page, 'button', 'Download the new image')).click();
    await change(page, work, [{ name: '03.bin', bytes: bytesOf(60, 4) }]);
    await new Promise((resolve) => setTimeout(resolve, 900));
    assert.equal(await page.evaluate(() => window.tovrakDownloads.length), 0, 'the older new image was offered');
    await (await must(page, 'button', 'Download the new image')).click();
    const [made] = await downloads(page);
    const expected = packNatively(file, [['00.bin', bytesOf(40, 2)], ['01.bin', bytesOf(50, 3)], ['03.bin', bytesOf(60, 4)]]);
    assert.ok(made.bytes.equals(expected.bytes), 'the newest new image is offered');
    await done();
  });

  test('a split stops where tovrak stops: no Download for a row past a region out of range', async () => {
    const file = path.join(dir, 'stops.img');
    fs.writeFileSync(file, image(0x10000, [-0x100, 0xc800, 0xd000, 0xd800]));
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, file);
    const offered = await page.evaluate(() => [...document.querySelectorAll('button')]
      .filter((b) => b.textContent.startsWith('Download ') && b.getClientRects().length > 0 && !['Download all', 'Download the new image'].includes(b.textContent))
      .map((b) => b.textContent.slice('Download '.length)));
    assert.deepEqual(offered, ['main.x']);
    assert.deepEqual(offered, [...splitNatively(file).keys()]);
    await done();
  });

  // WebDriver BiDi gives Firefox no folder as a chosen file.
  test('the page names all it does, and where a fault goes', async () => {
    const { page, done } = await openPage(env.browser, env.server.url);
    assert.equal(await page.title(), 'tovrak: look inside, split, edit, compare and pack a disk image');
    const intro = await page.evaluate(() => window.tovrakSeen(document.querySelector('header p')));
    for (const program of ['tovrak,', 'tovrak-list', 'tovrak-pack', 'tovrak-diff']) {
      assert.ok(intro.includes(program), `the intro names ${program}: ${intro}`);
    }
    const footer = await page.evaluate(() => window.tovrakSeen(document.querySelector('footer')));
    assert.equal(footer, "Report a fault to the issue tracker of the project's repository, where tovrak came from, as the " +
      'README\'s section "Reporting a fault, and where releases are" tells.');
    await done();
  });

  test('a directory opened as the image is said, and throws nothing', { skip: env.info.name === 'firefox' }, async () => {
    const folder = path.join(dir, 'a-folder.img');
    fs.mkdirSync(folder, { recursive: true });
    const { page, done } = await openPage(env.browser, env.server.url);
    await choose(page, await must(page, 'button', 'Open an image'), [folder]);
    await page.waitForFunction(() => window.tovrakAlerts().length > 0 ||
      window.tovrakStatus() !== '');
    assert.deepEqual(await alerts(page), ["can't read a-folder.img"]);
    assert.equal(await control(page, 'region', 'Listing'), null, 'no image is shown');
    await done();
  });

  test('the map is one Tab stop, and the arrow keys, Home and End move along its marks', async () => {
    const file = path.join(dir, 'full-keys.img');
    runNative('make_image', ['full', file], dir);
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, file);
    const focused = () => page.evaluate(() => document.activeElement.getAttribute('aria-label') ?? document.activeElement.textContent);
    const caption = () => description(page, 'figure', mapName);
    assert.equal(await page.evaluate(() => [...window.tovrakFind('group', 'Map of the 1,310,720 bytes').children]
      .filter((mark) => mark.tabIndex === 0).length), 1, 'one mark takes the Tab');
    await (await must(page, 'button', 'Open an image')).focus();
    let presses = 0;
    while (!(await page.evaluate(() => document.activeElement instanceof SVGElement)) && presses < 10) {
      await page.keyboard.press('Tab');
      presses += 1;
    }
    assert.equal(await focused(), 'bytes that no region holds, not zero: 0x00000001 to 0x00002c00', 'the first mark');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'the region table: 0x00002c00 to 0x00003000, 1024 bytes');
    await page.keyboard.press('ArrowRight');
    assert.match(await focused(), /^main region: /);
    await page.keyboard.press('ArrowRight');
    assert.match(await focused(), /^region 00: /);
    assert.match(await caption(), /^region 00: /, 'the mark shows its row');
    // Its row is shaded, and only its.
    assert.deepEqual(await page.evaluate(() => [...window.tovrakFind('table', 'The regions of the image').tBodies[0].rows]
      .filter((tr) => getComputedStyle(tr).backgroundColor !== 'rgba(0, 0, 0, 0)').map((tr) => tr.cells[0].textContent)), ['00']);
    await page.keyboard.press('End');
    assert.match(await focused(), /^region fe: /);
    await page.keyboard.press('ArrowRight');
    assert.match(await focused(), /^region fe: /, 'the last mark stays');
    await page.keyboard.press('ArrowLeft');
    assert.match(await focused(), /^region fd: /);
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'View loose bytes at 0x00000001', 'one Tab leaves the map, for the list of loose bytes');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.match(await focused(), /^region fd: /, 'and Shift+Tab comes back to the same mark');
    await page.keyboard.press('Home');
    assert.match(await focused(), /^bytes that no region holds, not zero: 0x00000001 /);
    await page.keyboard.press('ArrowUp');
    assert.match(await focused(), /^bytes that no region holds, not zero: 0x00000001 /, 'the first mark stays');
    await done();
  });

  test('after Reset the focus is on the row\'s Replace, and every change is announced', async () => {
    for (const key of ['Enter', ' ']) {
      const { page, done } = await openPage(env.browser, env.server.url);
      await openImage(page, samplePath);
      await change(page, scratch(), [{ name: '01.bin', bytes: bytesOf(33, 1) }]);
      assert.equal(await statusOf(page), '01.bin replaced; the new image is offered.');
      await (await must(page, 'button', 'Reset 01.bin')).focus();
      await page.keyboard.press(key);
      await page.waitForFunction(() => !window.tovrakSeen(document.querySelector('main')).includes('replaced by'));
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Replace 01.bin');
      assert.equal(await statusOf(page), "01.bin is the image's own again.");
      assert.equal(await newImageOffered(page), false, 'with no change left, no new image is offered');
      assert.equal(await listing(page), nativeListing(samplePath));
      await done();
    }
  });

  test('map labels stand out at 4.5:1 in either scheme, and forced colours keep rows and marks matched', async () => {
    // Two regions wide enough to carry their numbers.
    const file = path.join(dir, 'wide.img');
    fs.writeFileSync(file, image(0x50000, [0xc800, 0x20000, 0x40000]));
    const shown = (page) => page.evaluate(() => {
      const rgb = (text) => text.match(/[\d.]+/g).slice(0, 3).map(Number);
      const luminance = (colour) => {
        const [r, g, b] = rgb(colour).map((c) => {
          const v = c / 255;
          return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const markOf = (region) => window.tovrakFind('img', `region ${region}: `, { startsWith: true,
        within: window.tovrakFind('group', 'Map of the 1,310,720 bytes') });
      const rows = [...window.tovrakFind('table', 'The regions of the image').tBodies[0].rows];
      // A row's swatch: the square drawn in its first cell.
      const swatchOf = (tr) => tr.cells[0].querySelector('span');
      return {
        dark: matchMedia('(prefers-color-scheme: dark)').matches,
        forced: matchMedia('(forced-colors: active)').matches,
        labels: [...window.tovrakFind('figure', 'Map of the 1,310,720 bytes').querySelectorAll('text')].map((label) => {
          const [a, b] = [luminance(getComputedStyle(label).fill), luminance(getComputedStyle(markOf(label.textContent)).fill)];
          return [label.textContent, (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)];
        }),
        swatches: rows.filter(swatchOf).map((tr) => {
          const region = tr.cells[0].textContent.trim();
          return [region, getComputedStyle(swatchOf(tr)).backgroundColor, getComputedStyle(markOf(region)).fill];
        }),
      };
    });
    for (const [scheme, forcedColours] of [['light', false], ['dark', false], [undefined, true]]) {
      const styled = await openStyledPage(env.browser, env.info, env.server.url, { scheme, forcedColours });
      try {
        const { page, done } = styled;
        await page.setViewport({ width: 1200, height: 900 });
        await openImage(page, file);
        const drawn = await shown(page);
        const what = forcedColours ? 'forced colours' : scheme;
        assert.deepEqual([drawn.dark, drawn.forced], forcedColours ? [drawn.dark, true] : [scheme === 'dark', false], what);
        if (!forcedColours) {
          assert.deepEqual(drawn.labels.map(([label]) => label), ['00', '01']);
          for (const [label, ratio] of drawn.labels) {
            assert.ok(ratio >= 4.5, `${what}: ${label} at ${ratio.toFixed(2)}:1`);
          }
        }
        assert.deepEqual(drawn.swatches.map(([region]) => region), ['00', '01']);
        for (const [region, swatch, fill] of drawn.swatches) {
          assert.equal(swatch, fill, `${what}: region ${region}, its swatch and its mark`);
        }
        await done();
      } finally {
        await styled.release();
      }
    }
  });

  test('at 320 and 390 px long names wrap, nothing scrolls sideways, every control is in reach, and what scrolls has a name', async () => {
    for (const width of [320, 390]) {
      const name = `${'n'.repeat(251)}.img`;
      const file = path.join(dir, name);
      fs.copyFileSync(samplePath, file);
      const { page, done } = await openPage(env.browser, env.server.url);
      await page.setViewport({ width, height: 700 });
      await openImage(page, file);
      const work = scratch();
      const long = path.join(work, `${'r'.repeat(240)}.bin`);
      fs.writeFileSync(long, bytesOf(20, 1));
      await choose(page, await must(page, 'button', 'Replace 00.bin'), [long]);
      await page.waitForFunction(() => document.body.textContent.includes('replaced by rrr'));
      await drop(page, [{ name: `${'q'.repeat(250)}.txt`, bytes: bytesOf(5, 2) }]);
      await page.waitForFunction(() => window.tovrakStatus().includes('qqq'));
      // A comparison, with the lines of a difference shown: its rows stack as the regions' do.
      await choose(page, await must(page, 'button', 'Compare with another image…'), [samplePath]);
      await page.waitForFunction(() => window.tovrakStatus('Compare').endsWith(' differ.'), { timeout: 10000 });
      await (await must(page, 'button', 'View the differences of 00.bin')).click();
      await must(page, 'region', 'Lines of OLD and NEW');
      const widths = await page.evaluate(() => ({
        page: document.documentElement.scrollWidth,
        window: window.innerWidth,
        // What reaches past the window, and is not inside a box that scrolls.
        past: [...document.querySelectorAll('body *')].filter((e) => e.getBoundingClientRect().right > window.innerWidth + 0.5 &&
          !e.parentElement.closest('pre, .map-box, .compare-maps, #byte-scroll, thead')).slice(0, 5).map((e) => e.id || e.tagName),
      }));
      assert.ok(widths.page <= widths.window, `the page is ${widths.page} px wide in a window of ${widths.window}: ${widths.past}`);
      const scrollers = await page.evaluate(() => [...document.querySelectorAll('body *')]
        .filter((e) => ['auto', 'scroll'].includes(getComputedStyle(e).overflowX) && e.scrollWidth > e.clientWidth)
        .map((e) => ({ id: e.id || e.className, role: e.getAttribute('role'), name: e.getAttribute('aria-label'), tabindex: e.getAttribute('tabindex') })));
      assert.ok(scrollers.length > 0, 'the listing scrolls');
      for (const scroller of scrollers) {
        assert.ok(scroller.role === 'region' && scroller.name && scroller.tabindex === '0', JSON.stringify(scroller));
      }
      // Each row's controls lie within the window: the rows stack their cells.
      const outside = await page.evaluate(() => [...document.querySelectorAll('tbody button, tbody label')]
        .filter((e) => e.getClientRects().length > 0 && e.getBoundingClientRect().right > window.innerWidth + 0.5)
        .map((e) => e.textContent));
      assert.deepEqual(outside, [], `at ${width} px`);
      await must(page, 'note', "The listing's lines are wider than this window: it scrolls sideways.");
      // No chooser shows the browser's own "No file chosen": each is a labelled button over its input.
      const choosers = await page.$$eval('input[type=file]', (inputs) => inputs.filter((i) => i.getClientRects().length > 0)
        .map((i) => [getComputedStyle(i).opacity, i.closest('label') !== null]));
      assert.ok(choosers.length >= 2 && choosers.every(([opacity, labelled]) => opacity === '0' && labelled), JSON.stringify(choosers));
      await done();
    }
  });
});

// The settings point at a native build that has the programs the tests run.
test('the native programs are there', () => {
  for (const program of ['tovrak', 'tovrak-list', 'tovrak-pack', 'make_image']) {
    assert.ok(fs.existsSync(path.join(nativeDir, program)), `${program} in ${nativeDir}`);
  }
});
