// The cost of opening the full image (255 regions) over the sample's, measured from outside the
// page in headless Chromium: from handing the file to the Open an image chooser, as its dialog
// would, to the listing shown and the next frame, whose animation callbacks run before its layout;
// and, after that, to the frame drawn, once a task queued from those callbacks runs. Tries
// alternate between the two images, in turns, so that a slower spell of the machine falls on both;
// each figure is a median of the tries. Target: the full image costs at most 30 ms more than the
// sample, to the next frame.
//
//   TOVRAK_PAGE=build-web/tovrak.html TOVRAK_NATIVE=build node bench/page_open.mjs [TRIES]

import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';
import { browsers, launch, must, openPage, pagePath, runNative, scratch } from '../tests/web/support.mjs';

const tries = Number(process.argv[2] ?? 9);
const dir = scratch();
const images = { sample: path.join(dir, 'sample.img'), full: path.join(dir, 'full.img') };
runNative('make_image', ['sample', images.sample], dir);
runNative('make_image', ['full', images.full], dir);

const browser = await launch(browsers.find((b) => b.name === 'chrome'));
const { page } = await openPage(browser, pathToFileURL(pagePath).href);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
// The time since the epoch, in ms, as the page's clock gives it too.
const now = () => performance.timeOrigin + performance.now();

// One opening of file: how long, in ms, from the chooser's answer to the next frame after the
// listing names it, and to that frame drawn. The image alternates with another each time, so the
// listing always changes.
async function open(file) {
  const chooser = await must(page, 'button', 'Open an image');
  const input = await chooser.evaluateHandle((c) => (c.tagName === 'INPUT' ? c : document.getElementById(c.getAttribute('aria-controls'))));
  const name = path.basename(file);
  const started = now();
  await input.asElement().uploadFile(file);
  const handle = await page.waitForFunction(
    (name) => document.querySelector('#listing')?.textContent.startsWith(`image: ${name},`)
      && new Promise((resolve) => requestAnimationFrame(() => {
        const frame = performance.timeOrigin + performance.now();
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve({ frame, drawn: performance.timeOrigin + performance.now() });
        channel.port2.postMessage(0);
      })),
    { polling: 'mutation', timeout: 10000 },
    name,
  );
  const { frame, drawn } = await handle.jsonValue();
  await Promise.all([handle.dispose(), input.dispose(), chooser.dispose()]);
  return { frame: frame - started, drawn: drawn - started };
}

// Two tries of each to warm up, then the tries in turns.
const times = { sample: [], full: [] };
for (let i = 0; i < 2; i++) {
  await open(images.sample);
  await open(images.full);
}
for (let i = 0; i < tries; i++) {
  times.sample.push(await open(images.sample));
  times.full.push(await open(images.full));
}
await browser.close();

for (const what of ['frame', 'drawn']) {
  const [sample, full] = [times.sample, times.full].map((list) => list.map((t) => t[what]));
  const shown = (values) => values.map((v) => v.toFixed(1)).join(' ');
  console.log(`to the ${what === 'frame' ? 'next frame' : 'frame drawn'}: the sample ${median(sample).toFixed(1)} ms (${shown(sample)}),`
    + ` the full image ${median(full).toFixed(1)} ms (${shown(full)}): ${(median(full) - median(sample)).toFixed(1)} ms more`
    + `${what === 'frame' ? ' (target at most 30)' : ''}`);
}
