// The page's figures in headless Chromium, on make_image's full image (255 regions): the time
// from dropping the image on the page to its listing, table and map drawn, and from dropping a
// changed region file to the new image offered for download, each the median of 10 runs; the
// byte view's opening, scrolling and finding; the comparison with a changed copy, and its steps;
// editing a region of 1,259,520 bytes, and the memory of 10,000 edits; applying a patch, whole and
// by parts; and the page file's size.
// Targets: 100 ms each for opening, packing, comparing and applying a patch, 50 ms for a view's opening and for a
// search, 16 ms for a step of scrolling, of the comparison, and for a key typed, inserted or
// undone, 32 MiB for 10,000 edits, and a page under 300 KB.
//
//   TOVRAK_PAGE=build-web/tovrak.html TOVRAK_NATIVE=build-bench node bench/page.mjs

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { browsers, launch, nativeDir, openPage, pagePath, runNative, scratch, timeEditing } from '../tests/web/support.mjs';

const runs = 10;
const dir = scratch();
const full = path.join(dir, 'full.img');
runNative('make_image', ['full', full], dir);
const bytes = fs.readFileSync(full);

const browser = await launch(browsers.find((b) => b.name === 'chrome'));
const { page } = await openPage(browser, pathToFileURL(pagePath).href);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The full image with a byte changed in each of three regions, to compare it with.
const changed = Buffer.from(bytes);
for (const offset of [0x20000, 0x80000, 0x120000]) {
  changed[offset] ^= 0xff;
}

// The patches of that change, whole and by parts, as tovrak-diff makes them.
fs.writeFileSync(path.join(dir, 'changed.img'), changed);
const patchOf = (option) => spawnSync(path.join(nativeDir, 'tovrak-diff'), [option, 'full.img', 'changed.img'], { cwd: dir }).stdout;
const wholePatch = patchOf('--bps');
const partsPatch = patchOf('--bps-parts');

// Each measured inside the page, from the drop to the next frame after the work is done; and
// each step of Next difference, from the click to the layout after it.
const timings = await page.evaluate(
  async (base64, changedBase64, runs, wholeBase64, partsBase64) => {
    const binary = atob(base64);
    const image = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) {
      image[i] = binary.charCodeAt(i);
    }
    const drop = (files, target) => {
      const transfer = new DataTransfer();
      for (const file of files) {
        transfer.items.add(file);
      }
      target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    };
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    // Waits by tasks, as timers of 0 ms would wait 4 ms each once nested.
    const task = () =>
      new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
      });
    const until = async (condition) => {
      while (!condition()) {
        await task();
      }
    };
    const listing = document.querySelector('[role="region"][aria-label="Listing"]');
    const opener = document.querySelector('#open-area');
    const open = [];
    const pack = [];
    for (let run = 0; run < runs; run++) {
      const name = `full-${run}.img`;
      const started = performance.now();
      drop([new File([image], name)], opener);
      await until(() => listing.textContent.startsWith(`image: ${name},`) && document.querySelectorAll('#map rect.region').length === 255);
      await frame();
      open.push(performance.now() - started);
    }
    for (let run = 0; run < runs; run++) {
      const changed = new File([image.subarray(0xc800, 0xc800 + 1000 + run)], '00.bin');
      window.tovrakDownloads.length = 0;
      const started = performance.now();
      drop([changed], document.body);
      const row = [...document.querySelectorAll('#regions tbody tr')][1];
      await until(() => row.querySelector('.replaced')?.textContent.includes(`: ${1000 + run} bytes`));
      [...document.querySelectorAll('button')].find((b) => b.textContent === 'Download the new image').click();
      await until(() => window.tovrakDownloads.length === 1);
      await frame();
      pack.push(performance.now() - started);
    }
    // The full image, opened afresh, compared with the changed copy: from the drop of NEW on the
    // Compare section to the differences, the maps and the status drawn.
    drop([new File([image], 'full.img')], opener);
    await until(() => listing.textContent.startsWith('image: full.img,'));
    const newBinary = atob(changedBase64);
    const newImage = new Uint8Array(newBinary.length);
    for (let i = 0; i < newBinary.length; i++) {
      newImage[i] = newBinary.charCodeAt(i);
    }
    const area = document.querySelector('#compare-area');
    const header = document.querySelector('#compare-header');
    const status = document.querySelector('#compare-status');
    const compare = [];
    for (let run = 0; run < runs; run++) {
      const name = `changed-${run}.img`;
      const started = performance.now();
      drop([new File([newImage], name)], area);
      await until(() => header.textContent.includes(`new: ${name},`) && status.textContent === '3 parts differ.');
      await frame();
      compare.push(performance.now() - started);
    }
    const next = document.querySelector('#next-difference');
    const lines = document.querySelector('#compare-lines');
    const step = [];
    for (let run = 0; run < 30; run++) {
      const started = performance.now();
      next.click();
      void lines.offsetHeight;
      step.push(performance.now() - started);
    }
    const said = status.textContent;
    // Applying the change's patches to the full image, dropped on the Compare section: a whole
    // image's patch to its comparison with the patched image drawn, and a patch by parts to its
    // three files replaced and the new image offered.
    const decoded = (base64) => {
      const text = atob(base64);
      const out = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) {
        out[i] = text.charCodeAt(i);
      }
      return out;
    };
    const whole = decoded(wholeBase64);
    const parts = decoded(partsBase64);
    const applyWhole = [];
    const applyParts = [];
    const patchStatus = document.querySelector('#status');
    for (let run = 0; run < runs; run++) {
      drop([new File([image], 'full.img')], opener);
      await until(() => listing.textContent.startsWith('image: full.img,') && document.querySelector('#compare-view').hidden);
      let started = performance.now();
      drop([new File([whole], `change-${run}.bps`)], area);
      await until(() => header.textContent.includes('new: full-patched.img,') && status.textContent === '3 parts differ.');
      await frame();
      applyWhole.push(performance.now() - started);
      document.querySelector('#stop-comparing').click();
      started = performance.now();
      drop([new File([parts], `change-${run}.zip`)], area);
      await until(() => patchStatus.textContent.endsWith('replaced; the new image is offered.'));
      await frame();
      applyParts.push(performance.now() - started);
    }
    return { open, pack, compare, step, applyWhole, applyParts, said };
  },
  bytes.toString('base64'),
  changed.toString('base64'),
  runs,
  wholePatch.toString('base64'),
  partsPatch.toString('base64'),
);

// The byte view, on the full image's largest region and on an image of one region as long as a
// region can be (1,259,520 bytes, 78,720 lines): opening the view from its row, each of 200 Page
// Downs, and a Find next across the whole buffer that finds nothing. Each is the page's own work,
// timed inside the page from the event to the layout that follows it, done then.
const long = Buffer.from(bytes);
long.fill(0, 0x2c00, 0x3000);
long.writeUInt32BE(0xc800, 0x2c00);
long.writeUInt32BE(0x140000, 0x2c04);
const viewTimings = [];
for (const [image, name, region] of [[bytes, 'full.img', 'fe.bin'], [long, 'long.img', '00.bin']]) {
  const { page: viewPage } = await openPage(browser, pathToFileURL(pagePath).href);
  viewTimings.push(await viewPage.evaluate(
    async (base64, name, region, runs) => {
      const binary = atob(base64);
      const image = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) {
        image[i] = binary.charCodeAt(i);
      }
      const transfer = new DataTransfer();
      transfer.items.add(new File([image], name));
      document.querySelector('#open-area').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
      while (!document.querySelector('#listing').textContent.startsWith(`image: ${name},`)) {
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      const lines = document.querySelector('#byte-lines');
      const view = [...document.querySelectorAll('tbody button')].find((b) => b.textContent === `View ${region}`);
      const timed = (work) => {
        const started = performance.now();
        work();
        void lines.offsetHeight;
        return performance.now() - started;
      };
      const open = [];
      for (let run = 0; run < runs; run++) {
        document.querySelector('#byte-close').click();
        open.push(timed(() => view.click()));
      }
      const scroller = document.querySelector('#byte-scroll');
      const scroll = [];
      for (let step = 0; step < 200; step++) {
        scroll.push(timed(() => scroller.dispatchEvent(new KeyboardEvent('keydown', { key: 'PageDown', bubbles: true, cancelable: true }))));
      }
      const top = lines.textContent.slice(0, 8);
      const box = document.querySelector('#find-input');
      box.value = 'no such bytes in the image';
      const find = [];
      for (let run = 0; run < runs; run++) {
        find.push(timed(() => box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }))));
      }
      return { region, open, scroll, top, find, said: document.querySelector('#bytes-status').textContent };
    },
    image.toString('base64'),
    name,
    region,
    runs,
  ));
}
await browser.close();
// Editing 00.bin of the one-region image, in a browser of its own, whose memory is the page's
// alone: each key's work from its event to the layout after it, 200 of each, then 1,000
// overwrites and 10,000 more, with the browser's memory before and after each.
const editBrowser = await launch(browsers.find((b) => b.name === 'chrome'));
const { page: editPage } = await openPage(editBrowser, pathToFileURL(pagePath).href);
const editing = await timeEditing(editBrowser, editPage, 200, 10000, 1000);
editing.after = await editing.after(0, 4000);
await editBrowser.close();
fs.rmSync(dir, { recursive: true });

const size = fs.statSync(pagePath).size;
console.log(`page: ${size} bytes (target under 300000)`);
console.log(`opening and drawing the full image: median ${median(timings.open).toFixed(1)} ms of ${runs} (target at most 100); ` +
  `all: ${timings.open.map((t) => t.toFixed(1)).join(', ')}`);
console.log(`packing a changed 00.bin and offering the new image: median ${median(timings.pack).toFixed(1)} ms of ${runs} ` +
  `(target at most 100); all: ${timings.pack.map((t) => t.toFixed(1)).join(', ')}`);
console.log(`applying a whole image's patch to the full image, its comparison drawn: median ${median(timings.applyWhole).toFixed(1)} ms ` +
  `of ${runs} (target at most 100); all: ${timings.applyWhole.map((t) => t.toFixed(1)).join(', ')}`);
console.log(`applying a patch by parts to the full image, the new image offered: median ${median(timings.applyParts).toFixed(1)} ms ` +
  `of ${runs} (target at most 100); all: ${timings.applyParts.map((t) => t.toFixed(1)).join(', ')}`);
for (const { region, open, scroll, top, find, said } of viewTimings) {
  console.log(`the byte view of ${region}: opening it, median ${median(open).toFixed(2)} ms, at most ${Math.max(...open).toFixed(2)} ` +
    `(target at most 50); Page Down, 200 steps, to the line at 0x${top}: median ${median(scroll).toFixed(2)} ms, ` +
    `at most ${Math.max(...scroll).toFixed(2)} (target at most 16); Find next (${said}): median ${median(find).toFixed(2)} ms, ` +
    `at most ${Math.max(...find).toFixed(2)} (target at most 50)`);
}
console.log(`comparing the full image with a copy changed in three regions, from the drop to the differences drawn: median ` +
  `${median(timings.compare).toFixed(1)} ms of ${runs} (target at most 100); all: ` +
  `${timings.compare.map((t) => t.toFixed(1)).join(', ')}`);
console.log(`Next difference, 30 steps (the last: ${timings.said}): median ${median(timings.step).toFixed(2)} ms, ` +
  `at most ${Math.max(...timings.step).toFixed(2)} (target at most 16)`);
const spread = (times) => `median ${median(times).toFixed(2)} ms, at most ${Math.max(...times).toFixed(2)}`;
console.log(`editing 00.bin of 1,259,520 bytes, 200 of each: a Page Down before editing ${spread(editing.reference)}; ` +
  `overwriting a byte ${spread(editing.overwrite)}; inserting one at the start ${spread(editing.insert)}; ` +
  `undoing ${spread(editing.undo)} (target at most 16); 10,000 overwrites after 1,000: the browser grew by ` +
  `${((editing.after - editing.before) / 1024 ** 2).toFixed(1)} MiB (target under 32), ` +
  `${((editing.after - editing.cold) / 1024 ** 2).toFixed(1)} MiB from before the first 1,000`);
