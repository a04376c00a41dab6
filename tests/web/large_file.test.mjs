// A 256 MiB stream in the inspector: the first records show after reading only the slices they
// stand in, and the last record is reached from the keyboard.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { paths, launch, openInspector, qern, settle, treeRows, selectedRow } from "./browser.mjs";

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
  const { page, errors } = await openInspector(browser);
  const input = await page.$("#file-input");
  await input.uploadFile(big);
  await page.waitForFunction(() => document.querySelectorAll("#tree .row").length > 5);
  await settle(page);

  const first = await treeRows(page);
  assert.equal(first[0], " record 7 @0 hdr 6 body 65536");
  assert.equal(first[1], ` record 7 @${6 + BODY} hdr 6 body 65536`);

  // Read so far: the header of each record scanned and the bytes on screen, each in a slice of the
  // file stream's block size; nothing beyond the records the page asked for.
  const scanned = await page.evaluate(() => window.qernInspector.state.top.length);
  const slices = await page.evaluate(() => window.qernInspector.ask("slices"));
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
  const total = await page.evaluate(() => window.qernInspector.state.top.length);
  assert.equal(total, copies + 1);
  const values = await page.$$eval("#values tbody tr", (rows) => rows.map((row) => row.cells[3].textContent + ":" + row.cells[4].textContent));
  assert.deepEqual(values, [`${lastOffset + 5}:16`]);
  const hexShown = await page.$$eval("#hex .byte.h", (cells) => cells.map((cell) => Number(cell.dataset.offset)));
  assert.deepEqual(hexShown, [0, 1, 2, 3, 4].map((i) => lastOffset + i));
  await page.screenshot({ path: path.join(paths.artefacts, "large-last-record.png") });
  assert.deepEqual(errors, []);
});
