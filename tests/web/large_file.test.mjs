// A 256 MiB stream in the record viewer: the first records show after reading only the slices they
// stand in, and the last record is reached from the keyboard.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { paths, launch, openViewer, qern, settle, treeRows, selectedRow } from "./browser.mjs";

const MiB = 1 << 20;
const dir = path.join(paths.artefacts, "large");
const big = path.join(dir, "large.qern");
const BODY = 64 * 1024;
let copies = 0;
let lastOffset = 0;
let browser;

// The records come out of `qern build`: one of type 7 holding 64 KiB, repeated, then one of type 9.
function buildLarge() {
  fs.mkdirSync(dir, { recursive: true });
  const document = path.join(dir, "records.json");
  fs.writeFileSync(document, JSON.stringify({ records: [
    { type: 7, values: [{ ulong: 7 }, { raw: "ab".repeat(BODY - 4) }] },
    { type: 9, schema: 1361, values: [{ string: "the last record" }] },
  ] }));
  const built = path.join(dir, "records.qern");
  assert.equal(qern(["build", document, "-o", built]).code, 0);
  const bytes = fs.readFileSync(built);
  const record = bytes.subarray(0, 6 + BODY);
  const last = bytes.subarray(6 + BODY);
  copies = Math.floor((256 * MiB - last.length) / record.length);
  lastOffset = copies * record.length;
  const out = fs.openSync(big, "w");
  const run = Buffer.concat(Array(256).fill(record));
  for (let written = 0; written < copies; written += 256) {
    const n = Math.min(256, copies - written);
    fs.writeSync(out, run, 0, n * record.length);
  }
  fs.writeSync(out, last);
  fs.closeSync(out);
  return fs.statSync(big).size;
}

let size = 0;
before(async () => {
  size = buildLarge();
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

test("a 256 MiB file opens on the slices its first records stand in, and its last record is reached", async (t) => {
  assert.ok(size > 255 * MiB && size <= 256 * MiB, `${size} bytes`);
  const { page, errors } = await openViewer(browser);
  const input = await page.$("#file-input");
  await input.uploadFile(big);
  await page.waitForFunction(() => document.querySelectorAll("#tree .row").length > 5);
  await settle(page);

  const first = await treeRows(page);
  assert.equal(first[0], " record 7 @0 hdr 6 body 65536");
  assert.equal(first[1], ` record 7 @${6 + BODY} hdr 6 body 65536`);

  // Read so far: the header of each record scanned and the bytes on screen, each in a slice of the
  // file stream's block size; nothing beyond the records the page asked for.
  const scanned = await page.evaluate(() => window.qernViewer.state.top.count);
  const slices = await page.evaluate(() => window.qernViewer.ask("slices"));
  const read = slices.reduce((sum, [start, end]) => sum + (end - start), 0);
  const scannedEnd = scanned * (6 + BODY);
  t.diagnostic(`opening read ${read} bytes in ${slices.length} slices for the first ${scanned} records`);
  assert.ok(slices.length > 0);
  for (const [start, end] of slices) assert.ok(start < scannedEnd && end - start <= 64 * 1024, `slice ${start}..${end}`);
  assert.ok(read <= (scanned + 2) * 64 * 1024, `${read} bytes read for ${scanned} records`);
  assert.ok(read < size / 16, `${read} of ${size} bytes read`);
  const heap = await page.evaluate(() => performance.memory ? performance.memory.usedJSHeapSize : 0);
  assert.ok(heap < 64 * MiB, `the page's heap holds ${heap} bytes`);

  // End reads every header to the end and selects the last record.
  await page.focus("#tree");
  await page.keyboard.press("End");
  await page.waitForFunction((offset) => document.querySelector("#tree .row.selected")?.textContent.includes(`@${offset}`),
    { timeout: 120000 }, lastOffset);
  await settle(page);
  assert.equal(await selectedRow(page), ` record 9 schema 0x0551 @${lastOffset} hdr 5 body 16`);
  const total = await page.evaluate(() => window.qernViewer.state.top.count);
  assert.equal(total, copies + 1);
  const values = await page.$$eval("#values tbody tr", (rows) => rows.map((row) => row.cells[3].textContent + ":" + row.cells[4].textContent));
  assert.deepEqual(values, [`${lastOffset + 5}:16`]);
  const hexShown = await page.$$eval("#hex .byte.h", (cells) => cells.map((cell) => Number(cell.dataset.offset)));
  assert.deepEqual(hexShown, [0, 1, 2, 3, 4].map((i) => lastOffset + i));
  await page.screenshot({ path: path.join(paths.artefacts, "large-last-record.png") });
  assert.deepEqual(errors, []);
});

test("a million small records: the page keeps a few groups of them, and reaches any one by offset or key", async () => {
  const document = path.join(dir, "small.json");
  fs.writeFileSync(document, JSON.stringify({ records: [
    { type: 5, values: [{ byte: 7 }] },
    { type: 9, values: [{ string: "end" }] },
  ] }));
  const built = path.join(dir, "small-records.qern");
  assert.equal(qern(["build", document, "-o", built]).code, 0);
  const bytes = fs.readFileSync(built);
  assert.deepEqual([...bytes.subarray(0, 4)], [0x40, 0x05, 0x01, 0x07]);
  const count = 1 << 20;
  const small = path.join(dir, "small.qern");
  fs.writeFileSync(small, Buffer.concat([Buffer.concat(Array(count).fill(bytes.subarray(0, 4))), bytes.subarray(4)]));

  const { page, errors } = await openViewer(browser);
  const input = await page.$("#file-input");
  await input.uploadFile(small);
  await page.waitForFunction(() => document.querySelectorAll("#tree .row").length > 5);
  await settle(page);
  await page.focus("#tree");
  await page.keyboard.press("End");
  await page.waitForFunction((offset) => document.querySelector("#tree .row.selected")?.textContent.includes(`@${offset}`),
    { timeout: 120000 }, count * 4);
  assert.equal(await selectedRow(page), ` record 9 @${count * 4} hdr 3 body 4`);
  const top = await page.evaluate(() => {
    const t = window.qernViewer.state.top;
    return { count: t.count, groups: t.groups.size, starts: t.starts.length, pinned: t.pinned.size };
  });
  // Summaries only of the groups read for the screen (the first, and the last rows'), of 8193.
  assert.ok(top.groups <= 4, `${top.groups} groups kept`);
  assert.deepEqual({ ...top, groups: 0 }, { count: count + 1, groups: 0, starts: Math.ceil((count + 1) / 128), pinned: 1 });

  // Any record by offset, then its neighbours by key, across group boundaries.
  await page.keyboard.press("/");
  await page.keyboard.type("@2000000");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector("#tree .row.selected")?.textContent.includes("@2000000"));
  assert.equal(await selectedRow(page), " record 5 @2000000 hdr 3 body 1");
  await page.focus("#tree");
  await page.keyboard.press("ArrowUp");
  await page.waitForFunction(() => document.querySelector("#tree .row.selected")?.textContent.includes("@1999996"));
  await page.keyboard.press("Home");
  await page.waitForFunction(() => document.querySelector("#tree .row.selected")?.textContent.includes("@0 "));
  await settle(page);
  // Scrolled half way down, the tree reads the groups in view and shows the records there.
  await page.$eval("#tree", (el) => { el.scrollTop = (el.scrollHeight - el.clientHeight) / 2; });
  // Rows are read in the same check that finds them drawn for the new position: the tree draws
  // placeholders while a group loads, and the top rows stay until the scroll is handled.
  const shown = await page.waitForFunction((quarter) => {
    const rows = [...document.querySelectorAll("#tree .row")].map((row) => /^ record 5 @(\d+) /.exec(row.textContent));
    const offsets = rows.every(Boolean) ? rows.map((match) => Number(match[1])) : [];
    return offsets.length > 5 && offsets[0] > quarter && offsets;
  }, { timeout: 60000 }, count);
  const middle = await shown.jsonValue();
  assert.ok(Math.abs(middle[0] - count * 2) < count * 0.1, `the middle of the tree shows offset ${middle[0]}`);
  assert.deepEqual(middle, middle.map((_, i) => middle[0] + 4 * i));
  const kept = await page.evaluate(() => window.qernViewer.state.top.groups.size);
  assert.ok(kept <= 32, `${kept} groups kept`);
  const heap = await page.evaluate(() => performance.memory.usedJSHeapSize);
  assert.ok(heap < 64 * MiB, `the page's heap holds ${heap} bytes`);
  assert.deepEqual(errors, []);
});
