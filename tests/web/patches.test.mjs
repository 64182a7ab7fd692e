// The page's patches in real browsers, each case in Chromium and in Firefox: the patches it
// offers of a comparison must be the bytes that tovrak-diff --bps and --bps-parts write for the
// same two files, run here natively; a patch applied must make what tovrak-patch makes of the
// same image, a patch by parts as replacements of the image's files, a whole image's patch as a
// patched image compared with the open one; and a patch refused must change nothing.
//
//   TOVRAK_PAGE=build-web/tovrak.html TOVRAK_NATIVE=build node --test tests/web/patches.test.mjs

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  bufferSize, choose, description, downloads, drop, image, inEachBrowser, must, nativeDir, openImage, openPage,
  packNatively, sample, scratch, seen, statusBecomes, statusOf,
} from './support.mjs';

// A native program's run in dir, its standard output as bytes.
function native(program, args, dir) {
  const run = spawnSync(path.join(nativeDir, program), args, { cwd: dir });
  return { status: run.status, out: run.stdout, err: run.stderr.toString('utf8') };
}

// The sample, the README's change of it, and both patches of the change as tovrak-diff writes them.
function fixtures() {
  const dir = scratch();
  const samplePath = sample(dir);
  const changedPath = path.join(dir, 'changed.img');
  fs.writeFileSync(changedPath, packNatively(samplePath, [['00.bin', Buffer.from('Region 00, changed.\n')]]).bytes);
  const whole = native('tovrak-diff', ['--bps', 'sample.img', 'changed.img'], dir);
  const parts = native('tovrak-diff', ['--bps-parts', 'sample.img', 'changed.img'], dir);
  assert.equal(whole.status, 1, whole.err);
  assert.equal(parts.status, 1, parts.err);
  fs.writeFileSync(path.join(dir, 'change.bps'), whole.out);
  fs.writeFileSync(path.join(dir, 'change.zip'), parts.out);
  return { dir, samplePath, changedPath, whole: whole.out, parts: parts.out };
}

// What tovrak-patch makes of the image with the patch, both in dir.
function patchedNatively(dir, image, patch) {
  const run = native('tovrak-patch', [image, patch, 'patched-natively.img'], dir);
  assert.equal(run.status, 0, run.err);
  return fs.readFileSync(path.join(dir, 'patched-natively.img'));
}

const compareStatus = (page) => statusOf(page, 'Compare');

async function compareWith(page, file, closing) {
  await choose(page, await must(page, 'button', 'Compare with another image…'), [file]);
  const said = await statusBecomes(page, (text) => text === closing, 'Compare', 20000).catch(() => compareStatus(page));
  assert.equal(said, closing);
}

inEachBrowser('patches', (env, test) => {
  test("offers tovrak-diff's patches of the comparison, byte for byte", async () => {
    const f = fixtures();
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, f.samplePath);
    await compareWith(page, f.changedPath, '5 parts differ.');
    await (await must(page, 'button', 'Download the patch')).click();
    const [patch] = await downloads(page);
    assert.equal(patch.name, 'changed.bps');
    assert.ok(patch.bytes.equals(f.whole), "the patch is tovrak-diff --bps's");
    await (await must(page, 'button', 'Download the patch by parts')).click();
    const [parts] = await downloads(page);
    assert.equal(parts.name, 'changed-parts.zip');
    assert.ok(parts.bytes.equals(f.parts), "the patch by parts is tovrak-diff --bps-parts's");

    // Where no patch by parts makes NEW, its button is off, and says why in tovrak-diff's words.
    const loose = fs.readFileSync(f.samplePath);
    loose[0x100] ^= 1;
    const loosePath = path.join(f.dir, 'loose.img');
    fs.writeFileSync(loosePath, loose);
    await compareWith(page, loosePath, '1 part differs.');
    const off = await must(page, 'button', 'Download the patch by parts');
    assert.equal(await off.evaluate((b) => b.disabled), true);
    assert.equal(await description(page, 'button', 'Download the patch by parts'),
      'No patch by parts: can\'t make a patch by parts: loose bytes differ.');
    assert.equal(await (await must(page, 'button', 'Download the patch')).evaluate((b) => b.disabled), false);
    await done();
  });

  test('a patch by parts becomes replacements, and the new image is what tovrak-patch makes', async () => {
    const f = fixtures();
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, f.samplePath);
    // Dropped on the Compare section, as a patch is told by its content.
    await drop(page, [{ name: 'change.zip', bytes: f.parts }], await must(page, 'region', 'Compare'));
    await page.waitForFunction(() => window.tovrakStatus().startsWith('00.bin replaced'), { timeout: 10000 });
    await (await must(page, 'button', 'Download the new image')).click();
    const [made] = await downloads(page);
    assert.ok(made.bytes.equals(patchedNatively(f.dir, 'sample.img', 'change.zip')), "the new image is tovrak-patch's");
    await done();
  });

  test("a whole image's patch shows what it changes, and the patched image is what tovrak-patch makes", async () => {
    const f = fixtures();
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, f.samplePath);
    await choose(page, await must(page, 'button', 'Apply a patch…'), [path.join(f.dir, 'change.bps')]);
    const said = await statusBecomes(page, (text) => text === '5 parts differ.', 'Compare', 20000)
      .catch(() => compareStatus(page));
    assert.equal(said, '5 parts differ.');
    assert.match(await seen(page, 'region', 'The images compared'), /^old: sample\.img, 65536 bytes\nnew: sample-patched\.img, 65536 bytes\n/);
    await (await must(page, 'button', 'Download the patched image')).click();
    const [made] = await downloads(page);
    assert.equal(made.name, 'sample-patched.img');
    assert.ok(made.bytes.equals(patchedNatively(f.dir, 'sample.img', 'change.bps')), "the patched image is tovrak-patch's");
    assert.ok(made.bytes.equals(fs.readFileSync(f.changedPath)));
    await done();
  });

  test("a whole image's patch of an image longer than the buffer reads the rest of it, and makes tovrak-patch's image", async () => {
    const dir = scratch();
    const long = image(bufferSize + 0x1234, [0xc800, 0xd000, 0]);
    const changed = Buffer.from(long);
    changed[bufferSize + 0x1000] ^= 0xff;
    changed[0xc900] ^= 0xff;
    fs.writeFileSync(path.join(dir, 'long.img'), long);
    fs.writeFileSync(path.join(dir, 'long-changed.img'), changed);
    const patch = native('tovrak-diff', ['--bps', 'long.img', 'long-changed.img'], dir);
    assert.equal(patch.status, 1, patch.err);
    fs.writeFileSync(path.join(dir, 'change.bps'), patch.out);
    const { page, done } = await openPage(env.browser, env.server.url);
    await openImage(page, path.join(dir, 'long.img'));
    await choose(page, await must(page, 'button', 'Apply a patch…'), [path.join(dir, 'change.bps')]);
    const said = await statusBecomes(page, (text) => text === '2 parts differ.', 'Compare', 20000)
      .catch(() => compareStatus(page));
    assert.equal(said, '2 parts differ.');
    await (await must(page, 'button', 'Download the patched image')).click();
    const [made] = await downloads(page);
    assert.ok(made.bytes.equals(patchedNatively(dir, 'long.img', 'change.bps')), "the patched image is tovrak-patch's");
    assert.ok(made.bytes.equals(changed));
    await done();
  });

  test("a refused patch says why in tovrak-patch's words, and changes nothing", async () => {
    const f = fixtures();
    // The sample with a letter of region 00 changed: neither patch is for it.
    const other = fs.readFileSync(f.samplePath);
    other[0xc800] ^= 0x20;
    const otherPath = path.join(f.dir, 'other.img');
    fs.writeFileSync(otherPath, other);
    const { page, done } = await openPage(env.browser, env.server.url);
    const before = await openImage(page, otherPath);
    for (const [patch, cli] of [['change.bps', 'change.bps'], ['change.zip', 'change.zip']]) {
      const expected = native('tovrak-patch', ['other.img', cli, 'never.img'], f.dir);
      assert.equal(expected.status, 1);
      await choose(page, await must(page, 'button', 'Apply a patch…'), [path.join(f.dir, patch)]);
      await page.waitForFunction((text) => document.getElementById('patch-message').textContent === text,
        { timeout: 10000 }, expected.err.trimEnd());
      assert.equal(await description(page, 'button', 'Apply a patch…'), expected.err.trimEnd());
      assert.equal(await seen(page, 'region', 'Listing'), before, 'the listing is as it was');
      assert.equal(await page.evaluate(() => document.getElementById('compare-view').hidden), true, 'nothing is compared');
    }
    // Anything else is no patch.
    await choose(page, await must(page, 'button', 'Apply a patch…'), [f.changedPath]);
    await page.waitForFunction(() => document.getElementById('patch-message').textContent.endsWith('zip of BPS patches'),
      { timeout: 10000 });
    assert.equal(await description(page, 'button', 'Apply a patch…'),
      'changed.img is not a BPS patch, an IPS patch or a zip of BPS patches');
    await done();
  });
});
