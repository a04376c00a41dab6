// The record viewer page in headless Chromium on the demo data: tree rows, linked hex and values panes,
// damage on a truncated file, the exported document against the tool's own, keyboard, themes, zoom.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  paths, launch, openViewer, qern, dropFiles, settle, treeRows, selectedRow, hexOffsets, range,
} from "./browser.mjs";

const demo = path.join(paths.artefacts, "demo");
const stream = path.join(demo, "demo.qern");
const schema = path.join(demo, "demo-schema.json");
let browser;

before(async () => {
  fs.rmSync(demo, { recursive: true, force: true });
  assert.equal(qern(["demo", demo]).code, 0);
  browser = await launch();
});
after(async () => browser && browser.close());

async function demoPage(viewport) {
  const opened = await openViewer(browser, undefined, viewport);
  await dropFiles(opened.page, [schema, stream]);
  await opened.page.waitForFunction(() => document.querySelectorAll("#tree .row").length === 2 &&
    document.querySelector("#values tbody"));
  await settle(opened.page);
  return opened;
}

// The values pane's rows as [name, kind, value, offset, size].
const valueRows = (page) => page.$$eval("#values tbody tr", (rows) =>
  rows.map((row) => Array.from(row.cells).map((cell) => cell.textContent)));

test("the demo file and its schema, dropped: tree, typed values, linked hex highlight", async () => {
  const { page, errors } = await demoPage();
  assert.deepEqual(await treeRows(page), [
    "▸record 1 library @0 hdr 3 body 159",
    "▸record 2000 summary schema 0x0551 @162 hdr 7 body 16 ext",
  ]);

  // Typed values are the tool's own text: every row stands in `qern dump --schema` at its offset.
  const dumped = new Map();
  for (const line of qern(["dump", "--schema", schema, stream]).out.split("\n")) {
    const match = /^\s*(\d+)\s+(\d+)\s+(\S+) (\S+) = (.*)$/.exec(line);
    if (match) dumped.set(Number(match[1]), { size: Number(match[2]), kind: match[3], name: match[4], text: match[5] });
  }
  const values = await valueRows(page);
  assert.deepEqual(values, [
    ["version", "ushort", "3", "3", "2"],
    ["name", "string", '"Bibliothèque de la Cité — Zürich"', "5", "38"],
    ["updated", "dateTime", "2024-06-21 09:30:00", "43", "8"],
    ["", "record", "record 2 book", "51", "58"],
    ["", "record", "record 2 book", "109", "53"],
  ]);
  for (const [name, kind, text, offset, size] of values.filter((row) => row[1] !== "record")) {
    assert.deepEqual(dumped.get(Number(offset)), { size: Number(size), kind, name, text });
  }

  // The selected record's header and body in their shades, then a selected value's bytes alone.
  assert.deepEqual(await hexOffsets(page, "h"), [0, 1, 2]);
  await page.click('#values tr[data-index="1"]');
  await page.waitForSelector("#hex .byte.v");
  assert.deepEqual(await hexOffsets(page, "v"), range(5, 43));
  assert.deepEqual(await hexOffsets(page, "h"), [0, 1, 2]);
  assert.deepEqual((await hexOffsets(page, "b")).filter((o) => o < 50), [3, 4, 43, 44, 45, 46, 47, 48, 49]);

  // Selecting bytes selects the deepest record holding them, and the value they belong to.
  await page.click('#hex .byte[data-offset="95"]');
  await page.waitForFunction(() => document.querySelector("#tree .row.selected")?.textContent.includes("@90"));
  assert.equal(await selectedRow(page), " record 3 loan @90 hdr 3 body 16");
  assert.deepEqual(await treeRows(page), [
    "▾record 1 library @0 hdr 3 body 159",
    "▾record 2 book @51 hdr 3 body 55",
    " record 3 loan @90 hdr 3 body 16",
    "▸record 2 book @109 hdr 3 body 50",
    "▸record 2000 summary schema 0x0551 @162 hdr 7 body 16 ext",
  ]);
  assert.deepEqual(await hexOffsets(page, "v"), range(93, 105));
  assert.deepEqual(await hexOffsets(page, "h"), [90, 91, 92]);
  await page.screenshot({ path: path.join(paths.artefacts, "demo-selected.png") });
  assert.deepEqual(errors, []);
});

test("export: the view's JSON is qern dump --json's, and qern build gives the bytes back", async () => {
  const { page, errors } = await demoPage();
  const exported = await page.evaluate(() => window.qernViewer.exportJson());
  const expected = qern(["dump", "--json", "--schema", "demo-schema.json", "demo.qern"], { cwd: demo });
  assert.equal(expected.code, 0);
  assert.equal(exported, expected.out);
  const documentPath = path.join(demo, "exported.json");
  fs.writeFileSync(documentPath, exported);
  const rebuilt = path.join(demo, "rebuilt-from-page.qern");
  assert.equal(qern(["build", documentPath, "-o", rebuilt]).code, 0);
  assert.deepEqual(fs.readFileSync(rebuilt), fs.readFileSync(stream));

  // The selected record's bytes, header and body.
  await page.evaluate(() => window.qernViewer.selectAt(170));
  await page.waitForFunction(() => document.querySelector("#tree .row.selected")?.textContent.includes("@162"));
  const bytes = await page.evaluate(() => window.qernViewer.recordBytes());
  assert.deepEqual(Buffer.from(bytes), fs.readFileSync(stream).subarray(162, 185));
  assert.deepEqual(errors, []);
});

test("a truncated file: the damage marker past the end, with qern check's message", async () => {
  const truncated = path.join(demo, "truncated.qern");
  fs.writeFileSync(truncated, fs.readFileSync(stream).subarray(0, 170));
  const check = qern(["check", "truncated.qern"], { cwd: demo });
  assert.equal(check.code, 1);
  const damageLine = check.out.split("\n").find((line) => line.startsWith("offset 162: damaged: "));
  assert.ok(damageLine, check.out);

  const { page, errors } = await openViewer(browser);
  await dropFiles(page, [truncated]);
  await page.waitForSelector("#hex .byte.damage");
  await settle(page);
  const marker = await page.$eval("#hex .byte.damage", (cell) => ({ offset: Number(cell.dataset.offset), title: cell.title, text: cell.textContent }));
  assert.deepEqual(marker, { offset: 170, title: damageLine, text: "!!" });
  assert.deepEqual(await treeRows(page), [" record 1 @0 hdr 3 body 159", " record 2000 schema 0x0551 @162 hdr 7 body 16 ext damaged"]);
  const problems = await page.$$eval("#problems .problem", (items) => items.map((item) => item.textContent));
  assert.deepEqual(problems, [damageLine]);
  await page.screenshot({ path: path.join(paths.artefacts, "truncated.png") });
  assert.deepEqual(errors, []);
});

test("a nested record running past its parent's body: the marker at the parent's end, with qern check's message", async () => {
  // Built whole, then one length byte raised: the nested record claims 9 bytes where its parent holds 2.
  const documentPath = path.join(demo, "overrun.json");
  fs.writeFileSync(documentPath, JSON.stringify({ records: [
    { type: 1, values: [{ record: { type: 2, values: [{ raw: "6162" }] } }] },
    { type: 3, values: [] },
  ] }));
  const overrun = path.join(demo, "overrun.qern");
  assert.equal(qern(["build", documentPath, "-o", overrun]).code, 0);
  const bytes = fs.readFileSync(overrun);
  assert.deepEqual([...bytes], [0x40, 0x01, 0x05, 0x40, 0x02, 0x02, 0x61, 0x62, 0x00, 0x03]);
  bytes[5] = 0x09;
  fs.writeFileSync(overrun, bytes);
  const overrunSchema = path.join(demo, "overrun-schema.json");
  fs.writeFileSync(overrunSchema, JSON.stringify({ records: [{ type: 1, name: "outer", body: [{ repeat: ["record"] }] }] }));
  const check = qern(["check", "--schema", "overrun-schema.json", "overrun.qern"], { cwd: demo });
  assert.equal(check.code, 1);
  const damageLine = check.out.split("\n").find((line) => line.startsWith("offset 3: damaged: "));
  assert.ok(damageLine, check.out);

  const { page, errors } = await openViewer(browser);
  await dropFiles(page, [overrunSchema, overrun]);
  await page.waitForSelector("#hex .byte.damage");
  await settle(page);
  const marker = await page.$eval("#hex .byte.damage", (cell) => ({ offset: Number(cell.dataset.offset), title: cell.title }));
  assert.deepEqual(marker, { offset: 8, title: damageLine });
  const problems = await page.$$eval("#problems .problem", (items) => items.map((item) => item.textContent));
  assert.deepEqual(problems, [damageLine]);
  assert.equal((await treeRows(page))[0], " record 1 outer @0 hdr 3 body 5 mismatch");
  assert.deepEqual(errors, []);
});

test("keyboard: arrows, Enter, / to find a type or an offset", async () => {
  const { page, errors } = await demoPage();
  await page.focus("#tree");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelectorAll("#tree .row").length === 4);
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowRight");
  await page.waitForFunction(() => document.querySelectorAll("#tree .row").length === 5);
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => document.querySelector("#tree .row.selected")?.textContent.includes("@90"));
  await page.keyboard.press("ArrowLeft");
  await page.waitForFunction(() => document.querySelector("#tree .row.selected")?.textContent.includes("@51"));

  await page.keyboard.press("/");
  assert.equal(await page.evaluate(() => document.activeElement.id), "find");
  await page.keyboard.type("@170");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector("#tree .row.selected")?.textContent.includes("@162"));

  await page.focus("#tree");
  await page.keyboard.press("Home");
  await page.keyboard.press("/");
  await page.keyboard.type("2");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector("#tree .row.selected")?.textContent.startsWith("▸record 2 book @51") ||
    document.querySelector("#tree .row.selected")?.textContent.startsWith("▾record 2 book @51"));
  assert.deepEqual(errors, []);
});

test("themes and 200% zoom: both readable, nothing cut off", async () => {
  for (const theme of ["light", "dark"]) {
    // 200% zoom of a 1400 x 900 window: half the CSS pixels, each drawn twice as large.
    const { page, errors } = await demoPage({ width: 700, height: 450, deviceScaleFactor: 2 });
    await page.evaluate((t) => { if (document.documentElement.dataset.theme !== t) document.getElementById("theme").click(); }, theme);
    const colours = await page.evaluate(() => {
      const style = getComputedStyle(document.body);
      return { bg: style.backgroundColor, fg: style.color, width: document.documentElement.scrollWidth, view: innerWidth };
    });
    assert.ok(colours.width <= colours.view, `the page is ${colours.width}px wide in a ${colours.view}px window`);
    assert.notEqual(colours.bg, colours.fg);
    if (theme === "dark") assert.equal(colours.bg, "rgb(22, 25, 29)");
    for (const id of ["file-input", "find", "check", "export-json", "tree", "hex", "values"]) {
      const box = await page.evaluate((i) => {
        const el = document.getElementById(i).closest("label") || document.getElementById(i);
        const r = el.getBoundingClientRect();
        return { left: r.left, right: r.right };
      }, id);
      assert.ok(box.left >= 0 && box.right <= colours.view + 1, `${id} lies inside the window`);
    }
    await page.screenshot({ path: path.join(paths.artefacts, `demo-zoom200-${theme}.png`) });
    await page.close();
    assert.deepEqual(errors, []);
  }
});

test("a schema pasted after the file: the tree and values take its names", async () => {
  const { page, errors } = await openViewer(browser);
  await dropFiles(page, [stream]);
  await page.waitForFunction(() => document.querySelectorAll("#tree .row").length === 2);
  await settle(page);
  assert.deepEqual(await treeRows(page), [" record 1 @0 hdr 3 body 159", " record 2000 schema 0x0551 @162 hdr 7 body 16 ext"]);
  assert.deepEqual(await valueRows(page), [["", "raw", "159 raw bytes", "3", "159"]]);

  await page.click("#paste-schema");
  await page.$eval("#schema-text", (el, text) => { el.value = text; }, fs.readFileSync(schema, "utf8"));
  await page.click('#schema-dialog button[value="apply"]');
  await page.waitForFunction(() => document.querySelector("#tree .row")?.textContent.includes("library"));
  await settle(page);
  assert.deepEqual(await treeRows(page), [
    "▸record 1 library @0 hdr 3 body 159",
    "▸record 2000 summary schema 0x0551 @162 hdr 7 body 16 ext",
  ]);
  assert.deepEqual((await valueRows(page)).map((row) => row[0]), ["version", "name", "updated", "", ""]);
  assert.deepEqual(errors, []);
});

test("nested records by the tool's guess, marked as such, and exported as dump --json --nested", async () => {
  const documentPath = path.join(demo, "nested.json");
  fs.writeFileSync(documentPath, JSON.stringify({ records: [
    { type: 1, values: [{ record: { type: 2, values: [{ ushort: 0x4005 }] } }, { record: { type: 3, values: [] } }] },
    { type: 4, values: [{ byte: 255 }] },
  ] }));
  const nested = path.join(demo, "nested.qern");
  assert.equal(qern(["build", documentPath, "-o", nested]).code, 0);

  const { page, errors } = await openViewer(browser);
  await page.click("#nested");
  await dropFiles(page, [nested]);
  await page.waitForFunction(() => document.querySelectorAll("#tree .row").length === 2);
  await settle(page);
  await page.focus("#tree");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelectorAll("#tree .row").length === 4);
  assert.deepEqual(await treeRows(page), [
    "▾record 1 @0 hdr 3 body 7 guess",
    "▸record 2 @3 hdr 3 body 2",
    " record 3 @8 hdr 2 body 0",
    "▸record 4 @10 hdr 3 body 1",
  ]);
  const exported = await page.evaluate(() => window.qernViewer.exportJson());
  assert.equal(exported, qern(["dump", "--json", "--nested", "nested.qern"], { cwd: demo }).out);
  assert.deepEqual(errors, []);
});
