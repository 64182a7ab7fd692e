// The page's figures in headless Chromium, on make_image's full image (255 regions): the time
// from dropping the image on the page to its listing, table and map drawn, and from dropping a
// changed region file to the new image offered for download, each the median of 10 runs; and
// the page file's size. Targets: 100 ms each, 200 KB.
//
//   TOVRAK_PAGE=build-web/tovrak.html TOVRAK_NATIVE=build-bench node bench/page.mjs

import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { browsers, launch, openPage, pagePath, runNative, scratch } from '../tests/web/support.mjs';

const runs = 10;
const dir = scratch();
const full = path.join(dir, 'full.img');
runNative('make_image', ['full', full], dir);
const bytes = fs.readFileSync(full);

const browser = await launch(browsers.find((b) => b.name === 'chrome'));
const { page } = await openPage(browser, pathToFileURL(pagePath).href);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Both measured inside the page, from the drop to the next frame after the work is done.
const timings = await page.evaluate(
  async (base64, runs) => {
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
      const note = [...document.querySelectorAll('#regions tbody tr')][1].querySelector('.replaced');
      await until(() => note.textContent.includes(`: ${1000 + run} bytes`));
      [...document.querySelectorAll('button')].find((b) => b.textContent === 'Download the new image').click();
      await until(() => window.tovrakDownloads.length === 1);
      await frame();
      pack.push(performance.now() - started);
    }
    return { open, pack };
  },
  bytes.toString('base64'),
  runs,
);
await browser.close();
fs.rmSync(dir, { recursive: true });

const size = fs.statSync(pagePath).size;
console.log(`page: ${size} bytes (target at most 204800)`);
console.log(`opening and drawing the full image: median ${median(timings.open).toFixed(1)} ms of ${runs} (target at most 100); ` +
  `all: ${timings.open.map((t) => t.toFixed(1)).join(', ')}`);
console.log(`packing a changed 00.bin and offering the new image: median ${median(timings.pack).toFixed(1)} ms of ${runs} ` +
  `(target at most 100); all: ${timings.pack.map((t) => t.toFixed(1)).join(', ')}`);
