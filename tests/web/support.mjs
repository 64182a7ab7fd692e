// What the page's tests share: the browsers, a server of the page on 127.0.0.1, controls found by
// role and accessible name as a screen reader finds them, downloads caught as the page offers
// them, files dropped, and the native programs that the page must agree with.
//
// Settings, from the environment:
//   TOVRAK_PAGE      the page, build-web/tovrak.html
//   TOVRAK_NATIVE    a native build's folder: tovrak, tovrak-list, tovrak-pack and make_image
//   TOVRAK_SHOTS     the folder that screenshots go to, made when missing (default: the page's
//                    folder)
//   TOVRAK_CHROMIUM, TOVRAK_FIREFOX   the browsers, when not chromium and firefox-esr on PATH
//   TOVRAK_BROWSERS  which of them to run in (default: "chrome firefox")

import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import puppeteer from 'puppeteer-core';

export const pagePath = path.resolve(process.env.TOVRAK_PAGE ?? 'build-web/tovrak.html');
export const nativeDir = path.resolve(process.env.TOVRAK_NATIVE ?? 'build');
export const shotsDir = path.resolve(process.env.TOVRAK_SHOTS ?? path.dirname(pagePath));
fs.mkdirSync(shotsDir, { recursive: true });
export const bufferSize = 1310720;

function onPath(names) {
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) {
        return candidate;
      }
    }
  }
  return undefined;
}

// The browsers that every case runs in; TOVRAK_BROWSERS=chrome (or firefox) keeps to one.
export const browsers = [
  { name: 'chrome', executable: process.env.TOVRAK_CHROMIUM ?? onPath(['chromium', 'chromium-browser']) },
  { name: 'firefox', executable: process.env.TOVRAK_FIREFOX ?? onPath(['firefox-esr', 'firefox']) },
].filter((browser) => (process.env.TOVRAK_BROWSERS ?? 'chrome firefox').split(/[\s,]+/).includes(browser.name));

// What the cases leave that must go when they end, however they end: the browsers started and
// their profiles, and the scratch folders. At the process's exit, whatever is left is killed and
// removed; a browser closed goes with its profile at once.
const browsersStarted = new Map();
const scratchFolders = new Set();
process.on('exit', () => {
  for (const [browser, profile] of browsersStarted) {
    browser.process()?.kill('SIGKILL');
    fs.rmSync(profile, { recursive: true, force: true });
  }
  for (const folder of scratchFolders) {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// Closes every browser that is still open, and removes its profile.
export async function closeBrowsers() {
  await Promise.all([...browsersStarted.keys()].map((browser) => browser.close()));
}

// Starts a browser: headless, with a profile of its own, and without the background traffic
// that a closed network would refuse. The sandbox is left off only for root, which it refuses.
// With downloadDir, what the page offers is saved there, as a user's browser saves it; prefs
// are Firefox's settings. Its close() removes its profile too.
export async function launch(browser, { downloadDir, prefs = {} } = {}) {
  if (!browser.executable) {
    throw new Error(`${browser.name} is not installed`);
  }
  const args = [];
  if (browser.name === 'chrome') {
    args.push('--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync');
    if (process.getuid?.() === 0) {
      args.push('--no-sandbox');
    }
  }
  const downloads = { extraPrefsFirefox: { ...prefs } };
  if (downloadDir && browser.name === 'chrome') {
    downloads.downloadBehavior = { policy: 'allow', downloadPath: downloadDir };
  } else if (downloadDir) {
    Object.assign(downloads.extraPrefsFirefox, {
      'browser.download.folderList': 2,
      'browser.download.dir': downloadDir,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
    });
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `tovrak-${browser.name}-`));
  let launched;
  try {
    launched = await puppeteer.launch({
      browser: browser.name,
      executablePath: browser.executable,
      headless: true,
      args,
      userDataDir: profile,
      // A UTF-8 locale, as a user's desktop has: in the C locale, Chromium saves a file whose name
      // is not ASCII as "download".
      env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' },
      ...downloads,
    });
  } catch (error) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  browsersStarted.set(launched, profile);
  const close = launched.close.bind(launched);
  launched.close = async () => {
    try {
      await close();
    } finally {
      browsersStarted.delete(launched);
      fs.rmSync(profile, { recursive: true, force: true });
    }
  };
  return launched;
}

// How long a case may take: a fault that hangs the page fails its case instead of holding the
// whole run until ctest gives up.
export const caseTimeout = 60000;

// Runs the cases that define adds once in each browser of browsers, each browser's in a suite of
// its own named title in it. define(env, testCase) adds them, with testCase(name, [options,] fn)
// as node:test's test but for the time limit; env.info is the browser's entry of browsers, and
// env.browser and env.server the browser started and the page's server, both there once the
// cases run, the browser with launchOptions. Whatever the cases leave open is closed when the
// suite ends, however it ends.
export function inEachBrowser(title, define, { launchOptions = {} } = {}) {
  for (const info of browsers) {
    describe(`${title} in ${info.name}`, () => {
      const env = { info, browser: null, server: null };
      before(async () => {
        env.browser = await launch(info, launchOptions);
        env.server = await servePage();
      });
      after(async () => {
        await closeBrowsers();
        await env.server?.close();
      });
      define(env, (name, ...rest) => {
        const fn = rest.pop();
        test(name, { timeout: caseTimeout, ...(rest[0] ?? {}) }, fn);
      });
    });
  }
}

// Runs work with a browser of its own, closed after whatever becomes of it.
export async function withBrowser(info, options, work) {
  const browser = await launch(info, options);
  try {
    return await work(browser);
  } finally {
    await browser.close();
  }
}

// The browser's first process and every process under it, by pid.
export function browserProcesses(browser) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (/^\d+$/.test(entry)) {
      try {
        // The parent is the fourth field, after the name in parentheses, which may hold spaces.
        const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
        parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      } catch {
        // The process has ended.
      }
    }
  }
  const family = new Set([browser.process().pid]);
  for (let grown = true; grown;) {
    grown = false;
    for (const [pid, parent] of parents) {
      if (family.has(parent) && !family.has(pid)) {
        family.add(pid);
        grown = true;
      }
    }
  }
  return family;
}

// The resident memory of the browser, in bytes: of its first process and every process under it,
// or of the processes in only, those of them still running.
export function browserMemory(browser, only = browserProcesses(browser)) {
  let bytes = 0;
  for (const pid of only) {
    try {
      bytes += Number(/VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;
    } catch {
      // The process has ended.
    }
  }
  return bytes;
}

// Serves the page, and only the page, at / on a free port of 127.0.0.1; counts every request.
export async function servePage() {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    if (request.url === '/') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(fs.readFileSync(pagePath));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Opens the page at url in a new tab, with downloads caught: each offered file is kept, by
// name, instead of being saved, unless saving is true. Resolves once the page's module has
// started, with the page, the requests it made, and done(), which closes it and fails on any
// problem that it had: an uncaught error, a promise rejected with no one to catch it, an error
// on the console, or a dialog.
export async function openPage(browser, url, { saving = false } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') {
      problems.push(`on the console: ${message.text()}`);
    }
  });
  page.on('dialog', (dialog) => {
    problems.push(`a dialog: ${dialog.message()}`);
    dialog.dismiss();
  });
  // Every request but for data: URLs, whose bytes are in the URL itself: the page's icon.
  const requests = [];
  page.on('request', (request) => {
    if (!request.url().startsWith('data:')) {
      requests.push(request.url());
    }
  });
  await page.evaluateOnNewDocument(accessibleTree);
  await page.evaluateOnNewDocument((saving) => {
    window.tovrakProblems = [];
    window.addEventListener('error', (event) => window.tovrakProblems.push(`uncaught: ${event.message}`));
    window.addEventListener('unhandledrejection', (event) => window.tovrakProblems.push(`unhandled rejection: ${event.reason}`));
    if (saving) {
      return;
    }
    const blobs = new Map();
    const create = URL.createObjectURL;
    URL.createObjectURL = (blob) => {
      const url = create.call(URL, blob);
      blobs.set(url, blob);
      return url;
    };
    window.tovrakDownloads = [];
    HTMLAnchorElement.prototype.click = function click() {
      window.tovrakDownloads.push({ name: this.download, blob: blobs.get(this.href) });
    };
  }, saving);
  await page.goto(url);
  await page.waitForSelector('html[data-ready]', { timeout: 20000 });
  const done = async () => {
    problems.push(...(await page.evaluate(() => window.tovrakProblems)));
    await page.close();
    assert.deepEqual(problems, [], 'the page had no problem');
  };
  return { page, problems, requests, done };
}

// Opens the page as openPage does, in a colour scheme ('light' or 'dark'), in forced colours as a
// high-contrast theme gives them, or both: Chromium emulates them in the page; Firefox takes them
// from its settings, in a browser of its own, which release() closes, whether the case passed
// or not.
export async function openStyledPage(browser, browserInfo, url, { scheme, forcedColours = false }) {
  if (browserInfo.name === 'chrome') {
    const opened = await openPage(browser, url);
    const session = await opened.page.createCDPSession();
    const features = [{ name: 'forced-colors', value: forcedColours ? 'active' : 'none' }];
    if (scheme) {
      features.push({ name: 'prefers-color-scheme', value: scheme });
    }
    await session.send('Emulation.setEmulatedMedia', { features });
    return { ...opened, release: async () => {} };
  }
  const prefs = {};
  if (scheme) {
    prefs['layout.css.prefers-color-scheme.content-override'] = scheme === 'dark' ? 0 : 1;
  }
  if (forcedColours) {
    prefs['browser.display.document_color_use'] = 2;
  }
  const own = await launch(browserInfo, { prefs });
  try {
    return { ...(await openPage(own, url)), release: () => own.close() };
  } catch (error) {
    await own.close();
    throw error;
  }
}

// Put in every page before its own script: how the accessibility tree sees the page, as a
// screen reader user finds things in it (Testing Library's rule), and what a sighted user reads.
//   tovrakRole(element)     the element's role: its role attribute, or the one its tag implies
//   tovrakName(element)     its accessible name: aria-label, aria-labelledby, its labels, a
//                           table's caption, a figure's caption, or its text
//   tovrakShown(element)    whether it is drawn at all
//   tovrakSeen(element)     its text as it is seen: none of what is not drawn, nor of what is
//                           there for screen readers alone (clipped to nothing)
//   tovrakFind(role, name, { within, startsWith })   the first element shown with that role
//                           and name (or a name that begins so), inside within if given
//   tovrakStatus(region)    what the status line of the region named so, or of the page, says
//   tovrakAlerts()          the text of every alert that has some
function accessibleTree() {
  const text = (element) => (element?.textContent ?? '').replace(/\s+/g, ' ').trim();
  const implied = {
    BUTTON: 'button', A: 'link', PROGRESS: 'progressbar', DIALOG: 'dialog', TABLE: 'table', FIGURE: 'figure', TEXTAREA: 'textbox',
    TR: 'row', UL: 'list', LI: 'listitem', MAIN: 'main',
  };
  window.tovrakName = (element) => {
    if (element.hasAttribute('aria-label')) {
      return element.getAttribute('aria-label').trim();
    }
    if (element.hasAttribute('aria-labelledby')) {
      return element.getAttribute('aria-labelledby').split(/\s+/).map((id) => text(document.getElementById(id))).join(' ');
    }
    if (element.labels && element.labels.length > 0) {
      return [...element.labels].map(text).join(' ');
    }
    if (element.tagName === 'TABLE' && element.caption) {
      return text(element.caption);
    }
    if (element.tagName === 'FIGURE' && element.querySelector('figcaption')) {
      return text(element.querySelector('figcaption'));
    }
    return text(element);
  };
  window.tovrakRole = (element) => {
    if (element.hasAttribute('role')) {
      return element.getAttribute('role').split(/\s+/)[0];
    }
    if (element.tagName === 'INPUT') {
      return { file: 'button', text: 'textbox', button: 'button' }[element.type] ?? '';
    }
    if (element.tagName === 'SECTION') {
      return element.hasAttribute('aria-label') || element.hasAttribute('aria-labelledby') ? 'region' : '';
    }
    return implied[element.tagName] ?? '';
  };
  window.tovrakShown = (element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
  // Text that is there for screen readers alone is clipped to nothing, or drawn in a box of a pixel.
  const forScreenReaders = (element) => {
    const style = getComputedStyle(element);
    const box = element.getBoundingClientRect();
    return style.clip === 'rect(0px, 0px, 0px, 0px)' || (style.overflow === 'hidden' && box.width <= 1 && box.height <= 1);
  };
  window.tovrakSeen = (element) => {
    let seen = '';
    for (const node of element.childNodes) {
      if (node.nodeType === Node.TEXT_NODE) {
        seen += node.data;
      } else if (node.nodeType === Node.ELEMENT_NODE && getComputedStyle(node).display !== 'none' && !forScreenReaders(node)) {
        seen += window.tovrakSeen(node);
      }
    }
    return seen;
  };
  window.tovrakFind = (role, name, { within, startsWith = false } = {}) =>
    [...(within ?? document).querySelectorAll('*')].find((element) => {
      if (window.tovrakRole(element) !== role || !window.tovrakShown(element)) {
        return false;
      }
      const own = window.tovrakName(element);
      return name === undefined || (startsWith ? own.startsWith(name) : own === name);
    }) ?? null;
  const withRole = (role, within = document) => [...within.querySelectorAll('*')].filter((element) => window.tovrakRole(element) === role);
  window.tovrakStatus = (region) => {
    const within = region === undefined ? document : window.tovrakFind('region', region);
    return (within && withRole('status', within)[0]?.textContent) ?? '';
  };
  window.tovrakAlerts = () => withRole('alert').map((element) => element.textContent).filter((text) => text !== '');
}

// Finds what is shown with this role and accessible name, as the accessibility tree would:
// buttons (a <button>, or an <input type=file>, which browsers show as one), links, text boxes,
// regions, alerts, statuses, notes, tables, figures, images and dialogs; with startsWith, the
// first whose name begins so; with within, inside that element. Returns null when there is none.
export async function control(page, role, name, { within = null, startsWith = false } = {}) {
  const handle = await page.evaluateHandle((role, name, within, startsWith) => window.tovrakFind(role, name, { within, startsWith }),
    role, name, within, startsWith);
  const element = handle.asElement();
  if (!element) {
    await handle.dispose();
  }
  return element;
}

// The control that must be there; throws, naming it, when it is not.
export async function must(page, role, name, options) {
  const element = await control(page, role, name, options);
  if (!element) {
    throw new Error(`no ${role} named "${name}" on the page`);
  }
  return element;
}

// The text that a sighted user reads in what must be there with this role and name.
export async function seen(page, role, name, options) {
  return (await must(page, role, name, options)).evaluate((element) => window.tovrakSeen(element));
}

// What a screen reader reads as the description of what must be there with this role and name:
// the text of the elements that its aria-describedby names.
export async function description(page, role, name, options) {
  return (await must(page, role, name, options)).evaluate((element) => (element.getAttribute('aria-describedby') ?? '')
    .split(/\s+/).filter(Boolean).map((id) => document.getElementById(id)?.textContent ?? '').join(' '));
}

// The status line of the region named region, or of the page when there is none: what it says.
export async function statusOf(page, region) {
  return page.evaluate((region) => window.tovrakStatus(region ?? undefined), region ?? null);
}

// Chooses files through a file input, or the button that opens one, as its dialog would, with
// the events that a choice sends. (The dialog itself is opened in the keyboard's test: Firefox driven by WebDriver BiDi
// opens it only once for an input.)
export async function choose(page, control, files) {
  // A button that opens a chooser of its own names it by aria-controls.
  const input = await control.evaluateHandle((c) => (c.tagName === 'INPUT' ? c : document.getElementById(c.getAttribute('aria-controls'))));
  await input.asElement().uploadFile(...files);
  await input.dispose();
}

// Waits until the listing's text is not what it was, and returns it.
export async function listingAfter(page, before) {
  await page.waitForFunction((before) => {
    const shown = window.tovrakFind('region', 'Listing');
    return shown !== null && shown.textContent !== before;
  }, { timeout: 10000 }, before);
  return listing(page);
}

export async function listing(page) {
  return seen(page, 'region', 'Listing');
}

// The text of every alert on the page, those with text.
export async function alerts(page) {
  return page.evaluate(() => window.tovrakAlerts());
}

// Waits until check(text) holds of the page's status line, or that of the region named region.
export async function statusBecomes(page, check, region, timeout = 10000) {
  const started = Date.now();
  for (;;) {
    const text = await statusOf(page, region);
    if (check(text)) {
      return text;
    }
    if (Date.now() - started > timeout) {
      throw new Error(`the status${region ? ` of ${region}` : ''} still reads "${text}"`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Drops files, made here from their bytes, on the element (the page itself when none), as a
// drag from a file manager does.
export async function drop(page, files, target) {
  const encoded = files.map(({ name, bytes }) => ({ name, base64: Buffer.from(bytes).toString('base64') }));
  await page.evaluate(
    (encoded, target) => {
      const transfer = new DataTransfer();
      for (const { name, base64 } of encoded) {
        const binary = atob(base64);
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; i++) {
          bytes[i] = binary.charCodeAt(i);
        }
        transfer.items.add(new File([bytes], name));
      }
      const element = target ?? document.body;
      for (const type of ['dragenter', 'dragover', 'drop']) {
        element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      }
    },
    encoded,
    target ?? null,
  );
}

// The files the page has offered since the last call, each { name, bytes }, once there are at
// least count of them.
export async function downloads(page, count = 1) {
  await page.waitForFunction((count) => window.tovrakDownloads.length >= count, { timeout: 10000 }, count);
  const offered = await page.evaluate(async () => {
    const all = window.tovrakDownloads.splice(0);
    const out = [];
    for (const { name, blob } of all) {
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) {
        binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      }
      out.push({ name, base64: btoa(binary) });
    }
    return out;
  });
  return offered.map(({ name, base64 }) => ({ name, bytes: Buffer.from(base64, 'base64') }));
}

// A fresh folder under the system's temporary one, removed at the latest when the run ends.
export function scratch() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tovrak-page-test-'));
  scratchFolders.add(folder);
  return folder;
}

// Runs a native program in dir; returns its status and both streams.
export function runNative(program, args, dir) {
  const run = spawnSync(path.join(nativeDir, program), args, { cwd: dir });
  return { status: run.status, out: run.stdout.toString('utf8'), err: run.stderr.toString('utf8') };
}

// Writes make_image's sample to dir/name, and returns its path.
export function sample(dir, name = 'sample.img') {
  const file = path.join(dir, name);
  execFileSync(path.join(nativeDir, 'make_image'), ['sample', file]);
  return file;
}

// The files that tovrak writes for the image, by name, read back from a folder of their own.
export function splitNatively(image) {
  const dir = scratch();
  runNative('tovrak', [image], dir);
  const files = new Map();
  for (const name of fs.readdirSync(dir).sort()) {
    files.set(name, fs.readFileSync(path.join(dir, name)));
  }
  fs.rmSync(dir, { recursive: true });
  return files;
}

// What tovrak-pack makes of the image with these files (name to bytes) put over its split:
// { status, err, bytes } with NEW's bytes when it wrote one.
export function packNatively(image, changes) {
  // The image beside the files under its own name, as the page names it in its messages.
  const dir = scratch();
  const name = path.basename(image);
  fs.copyFileSync(image, path.join(dir, name));
  runNative('tovrak', [name], dir);
  for (const [file, bytes] of changes) {
    fs.writeFileSync(path.join(dir, file), bytes);
  }
  const run = runNative('tovrak-pack', [name, 'new.img'], dir);
  const made = path.join(dir, 'new.img');
  const result = { status: run.status, err: run.err, bytes: fs.existsSync(made) ? fs.readFileSync(made) : null };
  fs.rmSync(dir, { recursive: true });
  return result;
}

// The files that tovrak writes of the new image that tovrak-pack makes of image with the changes
// beside it, by name: what the page offers of a changed file.
export function splitOfPack(image, changes) {
  const packed = packNatively(image, changes);
  assert.equal(packed.status, 0, packed.err);
  const dir = scratch();
  const made = path.join(dir, 'new.img');
  fs.writeFileSync(made, packed.bytes);
  const files = splitNatively(made);
  fs.rmSync(dir, { recursive: true });
  return files;
}

// The CRC-32 of zlib, a bit at a time.
export function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) {
      crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
    }
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// Reads a zip through its central directory: every entry's name and bytes, each checked to be
// stored and to match its CRC-32 and sizes. Throws on anything else.
export function readZip(zip) {
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  if (end < 0) {
    throw new Error('no end of central directory');
  }
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const entries = new Map();
  for (let i = 0; i < count; i++) {
    if (zip.readUInt32LE(at) !== 0x02014b50) {
      throw new Error(`entry ${i}: no central header`);
    }
    const method = zip.readUInt16LE(at + 10);
    const crc = zip.readUInt32LE(at + 16);
    const size = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const local = zip.readUInt32LE(at + 42);
    const name = zip.subarray(at + 46, at + 46 + nameLength).toString('latin1');
    const localName = zip.readUInt16LE(local + 26);
    const localExtra = zip.readUInt16LE(local + 28);
    const bytes = zip.subarray(local + 30 + localName + localExtra, local + 30 + localName + localExtra + size);
    if (method !== 0 || zip.readUInt32LE(at + 24) !== size || crc32(bytes) !== crc || zip.readUInt32LE(local + 14) !== crc) {
      throw new Error(`${name}: not stored, or its CRC-32 or size is wrong`);
    }
    entries.set(name, Buffer.from(bytes));
    at += 46 + nameLength + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
  }
  return entries;
}

// An image file made here: size bytes of a pattern with no zero byte, the region table zero but
// for these entries, then each poke's bytes at its offset.
export function image(size, entries, pokes = []) {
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

// Opens file as the image through the chooser, and returns the listing once it shows it.
export async function openImage(page, file) {
  const before = await listing(page).catch(() => '');
  await choose(page, await must(page, 'button', 'Open an image'), [file]);
  return listingAfter(page, before);
}

// Replaces 00.bin with its own bytes, as the image's split gives them: a change that leaves the
// image as it was, for a new image to be offered.
export async function replaceWithItsOwn(page, image) {
  await drop(page, [{ name: '00.bin', bytes: splitNatively(image).get('00.bin') }]);
  await page.waitForFunction(() => window.tovrakStatus().startsWith('00.bin replaced'), { timeout: 10000 });
}

// An image of one region as long as a region can be: 1,259,520 bytes from the main region's end
// to the buffer's, 00.bin.
export const longImage = () => image(bufferSize, [0xc800, 0x140000, 0]);

// Times editing 00.bin of longImage() in the page open at page, each step the page's own work
// from the key's event to the layout that follows it, in milliseconds: a Page Down of the view
// before editing (the reference, the view's own drawing), overwriting a byte, inserting one at
// the file's start, and undoing; count of each. Then makes warm single-byte overwrites, for the
// browser's caches of drawn text to fill, and edits more, in bursts of 100, and returns the
// memory that the browser keeps before the warm ones (cold), and before and after the others.
export async function timeEditing(browser, page, count, edits, warm = 0) {
  // The process that holds the page, before the image is in it.
  const processes = await pageProcesses(browser, page);
  await page.evaluate(async (bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], 'long.img'));
    window.tovrakFind('region', 'Image').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    while (!window.tovrakFind('region', 'Listing')?.textContent.startsWith('image: long.img,')) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  }, longImage().toString('base64'));
  const run = (what, count) => page.evaluate((what, count) => {
    const scroller = window.tovrakFind('region', 'Lines of ', { startsWith: true });
    const lines = scroller?.querySelector('pre');
    const press = (key, options = {}) =>
      scroller.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...options }));
    const timed = (work) => {
      const started = performance.now();
      work();
      void lines.offsetHeight;
      return performance.now() - started;
    };
    const button = (name) => window.tovrakFind('button', name);
    const times = [];
    if (what === 'reference') {
      button('View 00.bin').click();
      return 'opened';
    }
    if (what === 'reference-keys') {
      for (let i = 0; i < count; i++) {
        times.push(timed(() => press('PageDown')));
      }
      button('Edit').click();
      press('Tab');
    }
    for (let i = 0; i < count; i++) {
      if (what === 'overwrite') {
        times.push(timed(() => press(String.fromCharCode(0x41 + (i % 26)))));
      } else if (what === 'insert') {
        press('Home', { ctrlKey: true });
        times.push(timed(() => press('x')));
      } else if (what === 'undo') {
        times.push(timed(() => press('z', { ctrlKey: true })));
      }
    }
    if (what === 'insert-mode') {
      press('Insert');
    }
    return times;
  }, what, count);
  await run('reference', 0);
  const reference = await run('reference-keys', count);
  const overwrite = await run('overwrite', count);
  await run('insert-mode', 0);
  const insert = await run('insert', count);
  const undo = await run('undo', count);
  await run('insert-mode', 0);
  // In bursts of 100, as fast typing comes, each its own task.
  const type = async (count) => {
    for (let done = 0; done < count; done += 100) {
      await run('overwrite', Math.min(100, count - done));
    }
  };
  const cold = await settledMemory(browser, processes);
  await type(warm);
  const before = await settledMemory(browser, processes);
  await type(edits);
  // Where the cursor is, as the lines are described.
  const cursor = await page.evaluate(() => {
    const region = window.tovrakFind('region', 'Lines of ', { startsWith: true });
    return document.getElementById(region.getAttribute('aria-describedby')).textContent;
  });
  // What the edits left: the least the page's process holds once its garbage is let go, up to
  // bound bytes more than before, or, when that is never so, the least seen in timeout ms.
  // Firefox lets the garbage of the edits go only after the page has been idle for most of a
  // minute: until then its process holds tens of MiB that the page no longer does.
  const after = async (bound, timeout) => {
    let least = Infinity;
    for (const started = Date.now(); Date.now() - started < timeout;) {
      await new Promise((resolve) => setTimeout(resolve, 500));
      least = Math.min(least, browserMemory(browser, processes));
      if (least - before <= bound) {
        break;
      }
    }
    return least;
  };
  return { reference, overwrite, insert, undo, cold, before, after, cursor };
}

// The process that holds the page, among the browser's: a browser starts others of its own at
// times, ready for pages to come, and its own keeps tabs, caches and the driver's connection,
// which are not the page's. It is the one that grows by what the page makes room for: 64 MiB,
// let go again at once.
export async function pageProcesses(browser, page) {
  const family = browserProcesses(browser);
  const sizes = new Map([...family].map((pid) => [pid, browserMemory(browser, [pid])]));
  await page.evaluate(() => {
    window.tovrakProbe = new Uint8Array(64 * 1024 * 1024).fill(1);
  });
  const grown = [...family].map((pid) => [pid, browserMemory(browser, [pid]) - (sizes.get(pid) ?? 0)]).sort((a, b) => b[1] - a[1]);
  await page.evaluate(() => {
    window.tovrakProbe = null;
  });
  assert.ok(grown[0][1] > 48 * 1024 * 1024, `no process held the page's 64 MiB: ${JSON.stringify(grown)}`);
  return new Set([grown[0][0]]);
}

// The memory that the processes keep, as browserMemory gives it, without the garbage that the
// collectors have yet to take: the least of 16 readings over 4 seconds.
async function settledMemory(browser, processes) {
  let least = Infinity;
  for (let reading = 0; reading < 16; reading++) {
    await new Promise((resolve) => setTimeout(resolve, 250));
    least = Math.min(least, browserMemory(browser, processes));
  }
  return least;
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
