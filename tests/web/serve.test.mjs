// qern inspect: the page opens with the file preloaded from the loopback server, which serves that
// file and the page's files read-only, to 127.0.0.1 only, under its token, and nothing else.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { spawn } from "node:child_process";
import { paths, launch, openViewer, qern, settle, treeRows } from "./browser.mjs";

const dir = path.join(paths.artefacts, "served");
const stream = path.join(dir, "demo.qern");
let server;
let address;
let browser;

before(async () => {
  fs.rmSync(dir, { recursive: true, force: true });
  assert.equal(qern(["demo", dir]).code, 0);
  server = spawn(paths.tool, ["inspect", "--no-open", stream], { stdio: ["ignore", "pipe", "inherit"] });
  address = await new Promise((resolve, reject) => {
    let text = "";
    server.stdout.on("data", (chunk) => {
      text += chunk;
      const match = /http:\/\/\S+/.exec(text);
      if (match) resolve(new URL(match[0]));
    });
    server.on("exit", (code) => reject(new Error(`qern inspect ended with ${code}: ${text}`)));
  });
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  if (server) server.kill("SIGTERM");
});

// One raw request, so the path goes out exactly as written; the answer's status code.
function status(requestPath, { host = address.host, method = "GET", to = "127.0.0.1" } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(address.port), to, () => {
      socket.write(`${method} ${requestPath} HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`);
    });
    let answer = "";
    socket.on("data", (chunk) => { answer += chunk.toString("latin1"); });
    socket.on("end", () => resolve(Number(answer.split(" ")[1])));
    socket.on("error", reject);
  });
}

test("the page opens with the file preloaded and decodes it", async () => {
  assert.equal(address.hostname, "127.0.0.1");
  assert.match(address.pathname, /^\/[0-9a-f]{32}\/index\.html$/);
  const { page, errors } = await openViewer(browser, address.href);
  const policy = await page.evaluate(async () => (await fetch(location.href.split("#")[0], { method: "HEAD" })).headers.get("content-security-policy"));
  assert.match(policy, /default-src 'self'/);
  assert.match(policy, /frame-ancestors 'none'/);
  await page.waitForFunction(() => document.querySelectorAll("#tree .row").length === 2);
  await settle(page);
  assert.deepEqual(await treeRows(page), [" record 1 @0 hdr 3 body 159", " record 2000 schema 0x0551 @162 hdr 7 body 16 ext"]);
  assert.equal(await page.$eval("#status", (el) => el.textContent), "demo.qern: 185 bytes, 2 records");
  const slices = await page.evaluate(() => window.qernViewer.ask("slices"));
  assert.deepEqual(slices, [[0, 185]]);
  const exported = await page.evaluate(() => window.qernViewer.exportJson());
  assert.equal(exported, qern(["dump", "--json", "demo.qern"], { cwd: dir }).out);
  await page.screenshot({ path: path.join(paths.artefacts, "served.png") });
  assert.deepEqual(errors, []);
});

test("the server answers for its own files only, read-only, to its own host name", async () => {
  const token = address.pathname.split("/")[1];
  const cases = [
    [`/${token}/index.html`, {}, 200],
    [`/${token}/data`, {}, 200],
    [`/${token}/data`, { method: "HEAD" }, 200],
    [`/${token}/data`, { method: "PUT" }, 405],
    [`/${token}/data`, { method: "DELETE" }, 405],
    [`/${token}/`, {}, 404],
    [`/${token}/../${token}/data`, {}, 404],
    [`/${token}/..%2f..%2fetc%2fpasswd`, {}, 404],
    [`/${token}/../../../../etc/passwd`, {}, 404],
    [`/${token}/demo-schema.json`, {}, 404],
    [`/${token}/${path.basename(stream)}`, {}, 404],
    [`/${"0".repeat(32)}/data`, {}, 404],
    [`/index.html`, {}, 404],
    [`/${token}/data`, { host: "attacker.example" }, 421],
    [`/${token}/data`, { host: `localhost:${address.port}` }, 421],
  ];
  for (const [requestPath, options, expected] of cases) {
    assert.equal(await status(requestPath, options), expected, `${options.method || "GET"} ${requestPath} ${options.host || ""}`);
  }
  // Bound to the loopback address alone: the machine's other addresses do not answer.
  const others = Object.values(os.networkInterfaces()).flat().filter((a) => a && a.family === "IPv4" && !a.internal);
  for (const other of others) {
    await assert.rejects(status(`/${token}/data`, { to: other.address }), `${other.address} answers`);
  }
});
