// Starting the installed Chromium headless for the page's tests, and the paths the tests share.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import puppeteer from "puppeteer-core";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
export const paths = {
  root,
  tool: process.env.QERN_TOOL || path.join(root, "build/release/tools/qern"),
  page: process.env.QERN_PAGE || path.join(root, "build/web/page"),
  artefacts: process.env.QERN_WEB_ARTEFACTS || path.join(root, "build/web-tests"),
  browser: process.env.QERN_CHROMIUM || "/usr/bin/chromium",
};
fs.mkdirSync(paths.artefacts, { recursive: true });

// The browser on a profile of its own that nothing shares; the sandbox is given up only as root,
// where Chromium refuses to start with it.
export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "qern-web-profile-"));
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: paths.browser, headless: true, args, ignoreDefaultArgs: false });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// A page on the record viewer, with page errors collected for the tests to assert none happened.
export async function openViewer(browser, url = "file://" + path.join(paths.page, "index.html"), viewport = { width: 1400, height: 900 }) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
  await page.setViewport(viewport);
  await page.goto(url);
  await page.waitForFunction(() => window.qernViewer);
  return { page, errors };
}

export function qern(args, options = {}) {
  try {
    return { code: 0, out: execFileSync(paths.tool, args, { encoding: "utf8", maxBuffer: 1 << 28, ...options }) };
  } catch (error) {
    if (typeof error.status !== "number") throw error;
    return { code: error.status, out: error.stdout };
  }
}

// Hands files to the page the way a drop does: a drop event whose DataTransfer holds them.
export async function dropFiles(page, files) {
  const payload = files.map((file) => ({ name: path.basename(file), bytes: Array.from(fs.readFileSync(file)) }));
  await page.evaluate((items) => {
    const transfer = new DataTransfer();
    for (const item of items) transfer.items.add(new File([new Uint8Array(item.bytes)], item.name));
    document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, payload);
}

// Waits until the page has answered everything it asked the worker.
export async function settle(page) {
  await page.evaluate(() => window.qernViewer.idle());
}

export const treeRows = (page) => page.$$eval("#tree .row", (rows) => rows.map((row) => row.textContent));
export const selectedRow = (page) => page.$eval("#tree .row.selected", (row) => row.textContent);
// Offsets of the hex cells drawn with class `cls`.
export const hexOffsets = (page, cls) =>
  page.$$eval(`#hex .byte.${cls}`, (cells) => cells.map((cell) => Number(cell.dataset.offset)));
export const range = (from, to) => Array.from({ length: to - from }, (_, i) => from + i);
