// The record viewer page: a record tree, a hex pane and a values pane over one file, each linked to the
// others. Every decoding answer comes from the worker (the codec compiled to WebAssembly); this file
// only asks, keeps what is on screen and draws it.
"use strict";

(() => {
  const BYTES_PER_ROW = 16;
  const BLOCK = 4096;           // bytes fetched for the hex pane at a time
  const BLOCKS_KEPT = 256;      // hex blocks kept (1 MiB), least recently used dropped
  const GROUP = 128;            // top-level records read and kept together
  const GROUPS_KEPT = 32;       // groups of summaries kept, least recently used dropped
  const SKIP = 65536;           // records passed over per request on the way to a far record
  const TALLEST = 8e6;          // px: taller virtual lists scale their scroll range into this

  const $ = (id) => document.getElementById(id);

  // --- The worker --------------------------------------------------------------------------------
  const worker = new Worker(URL.createObjectURL(new Blob([self.qernWorkerSource], { type: "text/javascript" })));
  let requestId = 0;
  const pending = new Map();
  worker.onmessage = (event) => {
    const resolve = pending.get(event.data.id);
    pending.delete(event.data.id);
    if (resolve) resolve(event.data.result);
  };
  function ask(op, ...args) {
    return new Promise((resolve) => {
      const id = ++requestId;
      pending.set(id, resolve);
      worker.postMessage({ id, op, args });
    });
  }

  // --- State -------------------------------------------------------------------------------------
  // The top level is known by the offset each group of GROUP records starts at; only a few groups'
  // summaries are kept, and the records that are open or hold the selection, so memory follows what
  // is on screen, not the length of the file.
  const state = {
    source: null,        // what was opened: {blob} or {url}, with name
    name: "",
    size: 0,
    top: null,           // the top level (newTopLevel)
    selected: null,
    selectedValue: null,
    damage: null,        // {marker, offset, message}
    problems: null,      // the check's lines
    schemaText: "",
    nested: false,
    busy: 0,
  };

  function newTopLevel() {
    return {
      starts: [0],         // where group g starts; starts[g + 1] is known once group g has been read
      count: 0,            // top-level records known
      complete: false,     // the walk reached the end of the data, or damage
      groups: new Map(),   // group -> its nodes, least recently used first
      pinned: new Map(),   // index -> node, kept while open or holding the selection
      expanded: [],        // indices of open top-level records, ascending
      loading: new Map(),  // group -> promise
    };
  }

  function makeNode(summary, parent, index) {
    return {
      s: summary,
      parent,
      index,               // top-level records only
      depth: parent ? parent.depth + 1 : 0,
      limit: parent ? parent.s.offset + parent.s.headerLength + parent.s.bodyLength : state.size,
      children: null,
      detail: null,
      expanded: false,
    };
  }
  const bodyStart = (s) => s.offset + s.headerLength;
  const recordEnd = (s) => s.offset + s.headerLength + s.bodyLength;
  const canOpen = (node) => node.s.bodyLength > 0 && !node.s.truncated &&
    (node.children === null ? (state.nested || node.s.described) : node.children.length > 0);
  const topOf = (node) => { while (node && node.parent) node = node.parent; return node; };

  function status(text, isError) {
    const el = $("status");
    el.textContent = text;
    el.classList.toggle("error", !!isError);
  }
  function fail(result) {
    if (result && result.error) {
      status(result.error, true);
      return true;
    }
    return false;
  }
  const summaryLine = () => `${state.name}: ${state.size} bytes` + (state.top.complete ? `, ${state.top.count} records` : "");

  // --- Opening, the top level ----------------------------------------------------------------------
  async function openSource(source) {
    state.busy++;
    try {
      const opened = await ask("open", source);
      if (fail(opened)) return;
      Object.assign(state, {
        source, name: opened.name, size: opened.size, top: newTopLevel(), selected: null,
        selectedValue: null, damage: null, problems: null,
      });
      blocks.clear();
      await readGroup(0);
      const first = await topNode(0);
      if (first) await select(first);
      status(summaryLine());
      renderAll();
    } finally {
      state.busy--;
    }
  }

  async function reopen() {
    if (!state.source) return;
    const keep = state.selected ? state.selected.s.offset : null;
    await openSource(state.source);
    if (keep !== null) await selectAt(keep);
  }

  // Reads group `g` (whose start is known) with its summaries.
  function readGroup(g) {
    const top = state.top;
    if (top.groups.has(g)) {
      const nodes = top.groups.get(g);
      top.groups.delete(g);
      top.groups.set(g, nodes);
      return Promise.resolve(nodes);
    }
    if (top.loading.has(g)) return top.loading.get(g);
    const loading = (async () => {
      const result = await ask("scan", top.starts[g], GROUP, true, 0);
      top.loading.delete(g);
      if (state.top !== top) return [];
      if (fail(result)) { top.complete = true; return []; }
      const nodes = result.records.map((summary, i) => top.pinned.get(g * GROUP + i) || makeNode(summary, null, g * GROUP + i));
      top.groups.set(g, nodes);
      while (top.groups.size > GROUPS_KEPT) top.groups.delete(top.groups.keys().next().value);
      learn(g, result);
      if (result.damage) await markDamage(result.damage.offset, state.size);
      return nodes;
    })();
    top.loading.set(g, loading);
    return loading;
  }

  // What a read from the start of group `g` tells of the top level: where later groups start, how
  // many records there are, whether the walk is done.
  function learn(g, result) {
    const top = state.top;
    result.marks.forEach((offset, k) => { if (top.starts.length === g + k + 1) top.starts.push(offset); });
    const known = g * GROUP + result.count;
    top.count = Math.max(top.count, known);
    if (result.next === null) {
      top.complete = true;
      top.count = known;
    } else if (result.count % GROUP === 0 && top.starts.length === g + result.count / GROUP) {
      top.starts.push(result.next);
    }
  }

  // Reads the next unread group, so the top level grows by GROUP records.
  async function extend() {
    const top = state.top;
    if (top.complete) return;
    await readGroup(top.starts.length - 1);
  }

  // Walks on, passing over the records without their summaries, until group `g` has a known start.
  async function reachGroup(g) {
    const top = state.top;
    while (!top.complete && top.starts.length - 1 < g) {
      const from = top.starts.length - 1;
      const result = await ask("scan", top.starts[from], Math.min(SKIP, (g - from) * GROUP), false, GROUP);
      if (state.top !== top || fail(result)) return;
      learn(from, result);
      if (result.damage) await markDamage(result.damage.offset, state.size);
      status(`${state.name}: read ${top.count} records, up to offset ${result.next ?? state.size}`);
    }
  }

  // The top-level record `i`, read if need be; null past the end.
  async function topNode(i) {
    const top = state.top;
    if (top.pinned.has(i)) return top.pinned.get(i);
    const g = Math.floor(i / GROUP);
    await reachGroup(g);
    if (g >= top.starts.length) return null;
    const nodes = await readGroup(g);
    return nodes[i - g * GROUP] || null;
  }

  // The node if its group is at hand; otherwise undefined, and the group is read for the next draw.
  function topNodeNow(i) {
    const top = state.top;
    if (top.pinned.has(i)) return top.pinned.get(i);
    const g = Math.floor(i / GROUP);
    const nodes = top.groups.get(g);
    if (nodes) return nodes[i - g * GROUP];
    if (g < top.starts.length) readGroup(g).then(() => renderTree());
    return undefined;
  }

  async function scanAll() {
    const top = state.top;
    while (!top.complete) await reachGroup(top.starts.length - 1 + SKIP / GROUP);
  }

  // Keeps the open top-level records and the one holding the selection, and no others.
  function repin() {
    const top = state.top;
    const holder = topOf(state.selected);
    for (const [i, node] of top.pinned) if (!node.expanded && node !== holder) top.pinned.delete(i);
    if (holder) top.pinned.set(holder.index, holder);
    top.expanded = [...top.pinned.values()].filter((n) => n.expanded).map((n) => n.index).sort((a, b) => a - b);
  }

  // Damage at `offset`, drawn at `marker` (the first byte past the end of the data or the parent's
  // body) with the message `qern check` gives for it.
  async function markDamage(offset, marker) {
    const report = await runCheck();
    let message = null;
    for (const line of report) {
      const match = /^offset (\d+): damaged: /.exec(line);
      if (match && Number(match[1]) === offset) message = line;
    }
    if (!message) message = report.find((line) => line.includes("damaged")) || `offset ${offset}: damaged`;
    state.damage = { offset, marker, message };
  }

  async function runCheck() {
    const result = await ask("check");
    if (fail(result)) return [];
    state.problems = result.output.split("\n").filter((line) => line.length);
    renderProblems();
    return state.problems;
  }

  // --- The tree ----------------------------------------------------------------------------------
  // Rows: the top-level records in order, each open one followed by its open descendants.
  const shown = (node) => 1 + (node.expanded && node.children ? node.children.reduce((n, c) => n + shown(c), 0) : 0);

  function descendant(node, k) {
    for (const child of node.children) {
      if (k === 0) return child;
      k -= 1;
      const below = shown(child) - 1;
      if (k < below) return descendant(child, k);
      k -= below;
    }
    return null;
  }

  function rowCount() {
    const top = state.top;
    if (!top) return 0;
    let rows = top.count + (top.complete ? 0 : 1);
    for (const i of top.expanded) rows += shown(top.pinned.get(i)) - 1;
    return rows;
  }

  // What stands at row `r`: {node}, {index} of a top-level record not at hand, or {more}.
  function rowAt(r) {
    const top = state.top;
    let shift = 0;
    for (const i of top.expanded) {
      if (r <= i + shift) break;
      const node = top.pinned.get(i);
      const below = shown(node) - 1;
      if (r <= i + shift + below) return { node: descendant(node, r - (i + shift) - 1) };
      shift += below;
    }
    const index = r - shift;
    if (index >= top.count) return { more: true };
    const node = topNodeNow(index);
    return node ? { node } : { index };
  }

  function rowOf(node) {
    const chain = [];
    for (let n = node; n; n = n.parent) chain.unshift(n);
    const top = state.top;
    let row = chain[0].index;
    for (const i of top.expanded) {
      if (i >= chain[0].index) break;
      row += shown(top.pinned.get(i)) - 1;
    }
    for (let d = 1; d < chain.length; d++) {
      row += 1;
      for (const child of chain[d - 1].children) {
        if (child === chain[d]) break;
        row += shown(child);
      }
    }
    return row;
  }

  async function nodeAtRow(r) {
    const at = rowAt(r);
    if (at.node) return at.node;
    if (at.more) { await extend(); return nodeAtRow(Math.min(r, rowCount() - 1)); }
    return topNode(at.index);
  }

  async function loadDetail(node) {
    if (node.detail) return node.detail;
    const detail = await ask("node", node.s.offset, node.limit, node.depth);
    if (fail(detail)) return null;
    if (detail.damage) {
      await markDamage(detail.damage.offset, node.limit);
      return null;
    }
    node.detail = detail;
    Object.assign(node.s, { name: detail.name ?? node.s.name, guess: detail.guess, mismatch: detail.mismatch });
    node.children = detail.values.filter((v) => v.record).map((v) => makeNode(v.record, node));
    if (detail.mismatch && detail.mismatch.damage && !state.damage) {
      await markDamage(detail.mismatch.offset, recordEnd(node.s));
    }
    return detail;
  }

  async function setExpanded(node, open) {
    if (open) {
      await loadDetail(node);
      node.expanded = !!(node.children && node.children.length);
    } else {
      node.expanded = false;
    }
    if (!node.parent) state.top.pinned.set(node.index, node);
    repin();
    renderTree();
  }

  function describe(s) {
    const parts = [];
    parts.push(`<span class="type">record ${s.type}</span>`);
    if (s.name) parts.push(`<span class="name">${escapeHtml(s.name)}</span>`);
    if (s.schema !== 0x0550 || (s.flags || []).length) parts.push(`<span class="meta">schema 0x${hex4(s.schema)}</span>`);
    parts.push(`<span class="meta">@${s.offset} hdr ${s.headerLength} body ${s.bodyLength}</span>`);
    for (const flag of s.flags || []) parts.push(`<span class="chip">${escapeHtml(flag)}</span>`);
    if (s.guess) parts.push(`<span class="chip guess" title="taken for nested records because the body parses as them">guess</span>`);
    if (s.truncated) parts.push(`<span class="chip damaged">damaged</span>`);
    else if (s.mismatch) parts.push(`<span class="chip damaged" title="${escapeHtml(s.mismatch.message)}">mismatch</span>`);
    return parts.join(" ");
  }

  const tree = new VirtualList($("tree"), rowCount, (index, row) => {
    const at = rowAt(index);
    if (at.more) {
      row.className = "row more";
      row.textContent = `… more records from offset ${state.top.starts[state.top.starts.length - 1]} (scroll on or press End)`;
      if (!state.busy) {
        state.busy++;
        extend().then(() => { state.busy--; renderTree(); });
      }
      return;
    }
    if (!at.node) {
      row.className = "row more";
      row.textContent = "…";
      return;
    }
    const node = at.node;
    row.className = "row" + (node === state.selected ? " selected" : "");
    row.setAttribute("role", "treeitem");
    row.setAttribute("aria-level", String(node.depth + 1));
    row.setAttribute("aria-selected", node === state.selected ? "true" : "false");
    if (canOpen(node)) row.setAttribute("aria-expanded", node.expanded ? "true" : "false");
    row.style.paddingLeft = `${0.5 + node.depth * 1.2}em`;
    const glyph = canOpen(node) ? (node.expanded ? "▾" : "▸") : " ";
    row.innerHTML = `<span class="toggle">${glyph}</span>${describe(node.s)}`;
    row.dataset.offset = node.s.offset;
    row.onclick = (event) => {
      if (event.target.classList.contains("toggle") && canOpen(node)) setExpanded(node, !node.expanded);
      select(node);
    };
  });

  function renderTree() { tree.render(); }

  // --- Selection ---------------------------------------------------------------------------------
  async function select(node, value = null) {
    state.selected = node;
    state.selectedValue = value;
    repin();
    renderTree();
    await loadDetail(node);
    renderValues();
    hexView.scrollToRow(Math.floor((value ? value.offset : node.s.offset) / BYTES_PER_ROW), true);
    renderHex();
  }

  async function selectShown(node) {
    await select(node);
    tree.scrollToRow(rowOf(node));
  }

  // The top-level record holding the byte at `offset`, read on the way.
  async function topAt(offset) {
    const top = state.top;
    while (!top.complete && top.starts[top.starts.length - 1] <= offset) {
      await reachGroup(top.starts.length - 1 + SKIP / GROUP);
    }
    let g = 0;
    for (let lo = 0, hi = top.starts.length - 1; lo <= hi;) {
      const mid = (lo + hi) >> 1;
      if (top.starts[mid] <= offset) { g = mid; lo = mid + 1; } else hi = mid - 1;
    }
    const nodes = await readGroup(g);
    let found = null;
    for (const node of nodes) if (node.s.offset <= offset) found = node;
    return found && (found.parent ? found : top.pinned.get(found.index) || found);
  }

  // The deepest record that holds the byte at `offset`, read and opened on the way.
  async function selectAt(offset) {
    if (offset < 0 || offset > state.size) return false;
    let node = await topAt(offset);
    if (!node) return false;
    for (;;) {
      if (offset < bodyStart(node.s) || !canOpen(node)) break;
      await loadDetail(node);
      const child = (node.children || []).find((c) => c.s.offset <= offset && offset < recordEnd(c.s));
      if (!child) break;
      node.expanded = true;
      if (!node.parent) state.top.pinned.set(node.index, node);
      node = child;
    }
    const value = node.detail ? node.detail.values.find((v) => !v.record && v.offset <= offset && offset < v.offset + v.size) : null;
    await select(node, value || null);
    tree.scrollToRow(rowOf(node));
    renderTree();
    return true;
  }

  // --- Values ------------------------------------------------------------------------------------
  function renderValues() {
    const node = state.selected;
    const info = $("record-info");
    const box = $("values");
    if (!node) { info.textContent = ""; box.innerHTML = ""; return; }
    const s = node.s;
    info.innerHTML = `record ${s.type}${s.name ? " " + escapeHtml(s.name) : ""} at offset ${s.offset}: header ${s.headerLength} bytes (${s.header}), body ${s.bodyLength} bytes` +
      (s.described ? ", described by the schema" : state.schemaText ? ", not in the schema" : "") +
      (s.guess ? ", nested records by guess" : "");
    const detail = node.detail;
    if (!detail) { box.innerHTML = `<div class="note">${s.truncated ? "The body runs past the end of the data." : ""}</div>`; return; }
    if (!detail.values.length) { box.innerHTML = `<div class="note">The body is empty.</div>`; return; }
    const rows = detail.values.map((v, i) => {
      const label = v.record ? `record ${v.record.type}${v.record.name ? " " + v.record.name : ""}` :
        v.kind === "raw" ? `${v.size} raw bytes` : (v.text ?? "");
      const selected = state.selectedValue && state.selectedValue.offset === v.offset && state.selectedValue.kind === v.kind ? " selected" : "";
      return `<tr class="value${selected}" data-index="${i}"><td>${escapeHtml(v.name || "")}</td><td>${escapeHtml(v.kind)}</td>` +
        `<td class="text">${escapeHtml(label)}</td><td>${v.offset}</td><td>${v.size}</td></tr>`;
    });
    const note = s.mismatch ? `<div class="note">${escapeHtml(s.mismatch.message)}${s.mismatch.context ? " (" + escapeHtml(s.mismatch.context) + ")" : ""}</div>` : "";
    box.innerHTML = `<table><thead><tr><th>name</th><th>kind</th><th>value</th><th>offset</th><th>size</th></tr></thead><tbody>${rows.join("")}</tbody></table>${note}`;
    for (const tr of box.querySelectorAll("tr.value")) {
      tr.onclick = () => {
        const v = detail.values[Number(tr.dataset.index)];
        if (v.record) {
          const child = node.children.find((c) => c.s.offset === v.offset);
          if (child) setExpanded(node, true).then(() => selectShown(child));
          return;
        }
        state.selectedValue = v;
        renderValues();
        hexView.scrollToRow(Math.floor(v.offset / BYTES_PER_ROW), true);
        renderHex();
      };
    }
  }

  function renderProblems() {
    const box = $("problems");
    if (!state.problems) { box.innerHTML = `<div class="note">Press Check for what qern check reports.</div>`; return; }
    const items = state.problems.map((line) => {
      const match = /^offset (\d+): (damaged|does not match)/.exec(line);
      if (!match) return `<pre>${escapeHtml(line)}</pre>`;
      return `<div class="problem${match[2] === "damaged" ? "" : " mismatch"}" data-offset="${match[1]}">${escapeHtml(line)}</div>`;
    });
    box.innerHTML = items.join("");
    for (const el of box.querySelectorAll(".problem")) el.onclick = () => selectAt(Number(el.dataset.offset));
  }

  // --- Hex pane ----------------------------------------------------------------------------------
  const blocks = new Map();   // block index -> Uint8Array, in use order
  const wanted = new Set();
  function byteAt(offset) {
    const index = Math.floor(offset / BLOCK);
    const block = blocks.get(index);
    if (block) {
      blocks.delete(index);
      blocks.set(index, block);
      return block[offset - index * BLOCK];
    }
    if (!wanted.has(index)) {
      wanted.add(index);
      ask("bytes", index * BLOCK, BLOCK).then((result) => {
        wanted.delete(index);
        if (fail(result)) return;
        blocks.set(index, hexToBytes(result.hex));
        while (blocks.size > BLOCKS_KEPT) blocks.delete(blocks.keys().next().value);
        renderHex();
      });
    }
    return undefined;
  }

  function byteClass(offset) {
    if (state.damage && offset === state.damage.marker) return "damage";
    const v = state.selectedValue;
    if (v && offset >= v.offset && offset < v.offset + v.size) return "v";
    const node = state.selected;
    if (node) {
      const s = node.s;
      if (offset >= s.offset && offset < bodyStart(s)) return "h";
      if (offset >= bodyStart(s) && offset < Math.min(recordEnd(s), state.size)) return "b";
    }
    return "";
  }

  const hexRows = () => {
    if (!state.source) return 0;
    const markerPastEnd = state.damage && state.damage.marker >= state.size ? 1 : 0;
    return Math.ceil((state.size + markerPastEnd) / BYTES_PER_ROW);
  };
  const hexView = new VirtualList($("hex"), hexRows, (index, row) => {
    const start = index * BYTES_PER_ROW;
    row.className = "row";
    let bytes = "";
    let ascii = "";
    for (let i = 0; i < BYTES_PER_ROW; i++) {
      const offset = start + i;
      if (offset >= state.size) {
        if (state.damage && offset === state.damage.marker) {
          bytes += `<span class="byte damage" data-offset="${offset}" title="${escapeHtml(state.damage.message)}">!!</span>`;
        }
        break;
      }
      const b = byteAt(offset);
      const cls = byteClass(offset);
      const title = cls === "damage" ? ` title="${escapeHtml(state.damage.message)}"` : "";
      bytes += `<span class="byte ${cls}${b === undefined ? " pending" : ""}" data-offset="${offset}"${title}>${b === undefined ? "··" : hex2(b)}</span>`;
      ascii += `<span class="${cls}">${b === undefined ? " " : b >= 0x20 && b < 0x7f ? escapeHtml(String.fromCharCode(b)) : "."}</span>`;
    }
    row.innerHTML = `<span class="off">${start}</span>${bytes}<span class="ascii">${ascii}</span>`;
  });
  function renderHex() { hexView.render(); }
  $("hex").addEventListener("click", (event) => {
    const el = event.target.closest("[data-offset]");
    if (el) selectAt(Math.min(Number(el.dataset.offset), state.size - 1));
  });

  function renderAll() {
    renderTree();
    renderHex();
    renderValues();
    renderProblems();
  }

  // --- Export --------------------------------------------------------------------------------------
  function download(name, parts, type) {
    const url = URL.createObjectURL(new Blob(parts, { type }));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  async function exportJson() {
    const result = await ask("dumpJson");
    if (fail(result)) return null;
    return result.document;
  }

  async function recordBytes(node) {
    const chunks = [];
    const end = Math.min(recordEnd(node.s), state.size);
    for (let at = node.s.offset; at < end; at += 1 << 20) {
      const result = await ask("bytes", at, Math.min(1 << 20, end - at));
      if (fail(result)) return null;
      chunks.push(hexToBytes(result.hex));
    }
    return chunks;
  }

  // --- Schema, nesting -----------------------------------------------------------------------------
  async function applySchema(text) {
    const result = await ask("setSchema", text);
    if (fail(result)) return false;
    state.schemaText = text;
    status(`schema with ${result.records} record descriptions`);
    await reopen();
    return true;
  }

  // --- Find ----------------------------------------------------------------------------------------
  async function find(query) {
    query = query.trim();
    if (!query) return;
    const at = /^@\s*(0x[0-9a-f]+|\d+)$/i.exec(query) || /^(0x[0-9a-f]+)$/i.exec(query);
    if (at) {
      const offset = Number(at[1]);
      if (!(await selectAt(offset))) status(`no record at offset ${offset}`, true);
      return;
    }
    const type = /^\d+$/.test(query) ? Number(query) : null;
    const matches = (node) => type !== null ? node.s.type === type : (node.s.name || "").toLowerCase() === query.toLowerCase();
    // In row order after the selection: each top-level record, then its open descendants.
    const open = function* (node) {
      if (node.expanded && node.children) for (const child of node.children) { yield child; yield* open(child); }
    };
    const from = state.selected ? topOf(state.selected) : null;
    let passed = !from;
    for (let index = from ? from.index : 0; ; index++) {
      const node = await topNode(index);
      if (!node) break;
      for (const candidate of [node, ...open(node)]) {
        if (!passed) { passed = candidate === state.selected; continue; }
        if (matches(candidate)) return selectShown(candidate);
      }
      passed = true;
    }
    status(`no further record ${type !== null ? "of type " + type : "named " + query}`, true);
  }

  // --- Keyboard ------------------------------------------------------------------------------------
  async function move(delta) {
    const rows = rowCount();
    if (!rows) return;
    let r = state.selected ? rowOf(state.selected) : -1;
    r = Math.max(0, Math.min(r + delta, rows - 1));
    const node = await nodeAtRow(r);
    if (node) await selectShown(node);
  }

  $("tree").addEventListener("keydown", async (event) => {
    const node = state.selected;
    const page = Math.max(1, Math.floor($("tree").clientHeight / tree.rowHeight()) - 1);
    switch (event.key) {
      case "ArrowDown": event.preventDefault(); await move(1); break;
      case "ArrowUp": event.preventDefault(); await move(-1); break;
      case "PageDown": event.preventDefault(); await move(page); break;
      case "PageUp": event.preventDefault(); await move(-page); break;
      case "Home": {
        event.preventDefault();
        const first = await topNode(0);
        if (first) await selectShown(first);
        break;
      }
      case "End": {
        event.preventDefault();
        await scanAll();
        const last = await topNode(state.top.count - 1);
        if (last) await selectShown(last);
        status(summaryLine());
        break;
      }
      case "ArrowRight":
        event.preventDefault();
        if (node && canOpen(node) && !node.expanded) await setExpanded(node, true);
        else if (node && node.expanded && node.children.length) await move(1);
        break;
      case "ArrowLeft":
        event.preventDefault();
        if (node && node.expanded) await setExpanded(node, false);
        else if (node && node.parent) await selectShown(node.parent);
        break;
      case "Enter":
        event.preventDefault();
        if (node && canOpen(node)) await setExpanded(node, !node.expanded);
        break;
    }
  });

  document.addEventListener("keydown", (event) => {
    const typing = event.target.closest && event.target.closest("input, textarea");
    if (event.key === "/" && !typing) {
      event.preventDefault();
      $("find").focus();
      $("find").select();
    }
  });
  $("find").addEventListener("keydown", async (event) => {
    if (event.key === "Enter") { event.preventDefault(); await find(event.target.value); }
    if (event.key === "Escape") { event.preventDefault(); $("tree").focus(); }
  });

  // --- Files in: open, drop, paste, served ----------------------------------------------------------
  async function takeFiles(files) {
    const list = Array.from(files);
    const schemas = list.filter((f) => /\.json$/i.test(f.name) || f.type === "application/json");
    const data = list.filter((f) => !schemas.includes(f));
    for (const file of schemas) {
      const text = await file.text();
      const result = await ask("setSchema", text);
      if (!fail(result)) state.schemaText = text;
    }
    if (data.length) await openSource({ blob: data[0], name: data[0].name });
    else if (schemas.length) await reopen();
  }

  $("file-input").addEventListener("change", (event) => takeFiles(event.target.files));
  $("schema-input").addEventListener("change", async (event) => {
    const file = event.target.files[0];
    if (file) await applySchema(await file.text());
  });
  document.addEventListener("dragover", (event) => { event.preventDefault(); document.body.classList.add("dragging"); });
  document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dragging");
    if (event.dataTransfer && event.dataTransfer.files.length) takeFiles(event.dataTransfer.files);
  });
  document.addEventListener("paste", (event) => {
    if (event.target.closest && event.target.closest("input, textarea")) return;
    const text = event.clipboardData ? event.clipboardData.getData("text") : "";
    if (text.trim().startsWith("{")) { event.preventDefault(); applySchema(text); }
  });
  $("paste-schema").addEventListener("click", () => {
    $("schema-text").value = state.schemaText;
    $("schema-dialog").showModal();
  });
  $("schema-dialog").addEventListener("close", () => {
    if ($("schema-dialog").returnValue === "apply") applySchema($("schema-text").value.trim());
  });
  $("nested").addEventListener("change", async (event) => {
    state.nested = event.target.checked;
    await ask("setNested", state.nested);
    await reopen();
  });
  $("check").addEventListener("click", async () => {
    if (!state.source) return;
    const report = await runCheck();
    status(report[report.length - 1] || "");
  });
  $("export-json").addEventListener("click", async () => {
    const text = await exportJson();
    if (text !== null) download(state.name + ".json", [text], "application/json");
  });
  $("export-record").addEventListener("click", async () => {
    if (!state.selected) return;
    const chunks = await recordBytes(state.selected);
    if (chunks) download(`${state.name}-record-${state.selected.s.offset}.qern`, chunks, "application/octet-stream");
  });

  // --- Theme ---------------------------------------------------------------------------------------
  function setTheme(theme) {
    document.documentElement.dataset.theme = theme;
    try { localStorage.setItem("qern-theme", theme); } catch (e) { /* storage may be off for file:// */ }
  }
  let savedTheme = null;
  try { savedTheme = localStorage.getItem("qern-theme"); } catch (e) { /* as above */ }
  setTheme(savedTheme || (matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light"));
  $("theme").addEventListener("click", () => setTheme(document.documentElement.dataset.theme === "dark" ? "light" : "dark"));

  // --- Helpers ---------------------------------------------------------------------------------------
  function hex2(b) { return b.toString(16).padStart(2, "0"); }
  function hex4(n) { return n.toString(16).toUpperCase().padStart(4, "0"); }
  function hexToBytes(text) {
    const out = new Uint8Array(text.length / 2);
    for (let i = 0; i < out.length; i++) out[i] = parseInt(text.substr(i * 2, 2), 16);
    return out;
  }
  function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
  }

  // A list of fixed-height rows of which only those in view exist; beyond TALLEST px the scroll
  // range is scaled, so even a 256 MiB file's hex rows fit in what a browser can scroll.
  function VirtualList(container, count, draw) {
    const spacer = container.querySelector(".spacer");
    let height = 0;
    const rowHeight = () => {
      if (!height) {
        const probe = document.createElement("div");
        probe.className = "row";
        probe.textContent = "0";
        probe.style.visibility = "hidden";
        container.appendChild(probe);
        height = probe.getBoundingClientRect().height || 20;
        probe.remove();
      }
      return height;
    };
    const geometry = () => {
      const h = rowHeight();
      const total = count() * h;
      const shown = Math.min(total, TALLEST);
      const view = container.clientHeight;
      const scale = total > shown && shown > view ? (total - view) / (shown - view) : 1;
      return { h, total, shown, view, scale };
    };
    let frame = 0;
    const render = () => {
      const g = geometry();
      spacer.style.height = `${g.shown}px`;
      const top = container.scrollTop * g.scale;
      const first = Math.max(0, Math.floor(top / g.h));
      const last = Math.min(count(), first + Math.ceil(g.view / g.h) + 2);
      for (const old of container.querySelectorAll(".row")) old.remove();
      for (let i = first; i < last; i++) {
        const row = document.createElement("div");
        row.style.top = `${container.scrollTop + i * g.h - top}px`;
        row.style.height = `${g.h}px`;
        draw(i, row);
        row.dataset.index = i;
        container.appendChild(row);
      }
    };
    container.addEventListener("scroll", () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(render);
    });
    window.addEventListener("resize", () => { height = 0; render(); });
    return {
      render,
      rowHeight,
      // Brings row `index` into view (near the top third with `centre`), unless it is already shown.
      scrollToRow(index, centre) {
        if (index < 0) return;
        const g = geometry();
        const y = index * g.h;
        const top = container.scrollTop * g.scale;
        if (y >= top && y + g.h <= top + g.view) return;
        const target = centre ? y - g.view / 3 : y < top ? y : y + g.h - g.view;
        container.scrollTop = Math.max(0, target / g.scale);
        render();
      },
    };
  }

  // For tests and the curious: the page's state and its requests.
  window.qernViewer = {
    state,
    ask,
    openSource,
    selectAt,
    exportJson,
    recordBytes: () => state.selected ? recordBytes(state.selected).then((c) => c && Array.from(c.flatMap((b) => Array.from(b)))) : null,
    idle: async () => { await ask("slices"); while (state.busy) await new Promise((r) => setTimeout(r, 20)); await ask("slices"); },
  };

  // A file served with the page (qern inspect): "#src=URL&name=NAME".
  const served = new URLSearchParams(location.hash.slice(1));
  renderProblems();
  if (served.get("src")) {
    const url = new URL(served.get("src"), location.href).href;
    openSource({ url, name: served.get("name") || "data" });
  }
})();
