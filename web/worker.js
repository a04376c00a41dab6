// The record viewer's worker: mounts the file the page hands over and answers the page's requests with
// the codec compiled to WebAssembly. Reads are synchronous here (FileReaderSync on Blob slices, or
// ranged requests for a served file), so the codec reads only the slices it asks for.
"use strict";

const qernMount = "/qern-input";
let qernModule = null;
let qernSlices = [];  // [start, end) of every slice read from the current file

const qernReady = createQernViewer().then((module) => {
  qernModule = module;
  module.FS.mkdir(qernMount);
});

// Every slice the file system takes of the blob is counted, so the page can tell what it has read.
function countingBlob(blob) {
  const counted = blob.slice(0, blob.size);
  counted.slice = (start, end) => {
    qernSlices.push([start, end]);
    return Blob.prototype.slice.call(blob, start, end);
  };
  return counted;
}

// A served file is read in ranged requests of the file system's chunk size; it keeps only the
// chunks read last, so memory stays bounded however far the codec reads, and counts each request.
const qernChunksKept = 32;
function boundedLazyFile(node) {
  const lazy = node.contents;
  const size = lazy.length;  // asks the server for the length, which sets up the chunk getter
  const fetchChunk = lazy.getter;
  const kept = [];
  lazy.getter = (chunk) => {
    if (lazy.chunks[chunk] === undefined) {
      qernSlices.push([chunk * lazy.chunkSize, Math.min(size, (chunk + 1) * lazy.chunkSize)]);
      kept.push(chunk);
      while (kept.length > qernChunksKept) delete lazy.chunks[kept.shift()];
    }
    return fetchChunk(chunk);
  };
}

function unmount() {
  const FS = qernModule.FS;
  try {
    FS.unmount(qernMount);
  } catch (e) {
    for (const name of FS.readdir(qernMount)) if (name !== "." && name !== "..") FS.unlink(qernMount + "/" + name);
  }
}

function openSource(source) {
  const FS = qernModule.FS;
  unmount();
  qernSlices = [];
  if (source.blob) {
    FS.mount(qernModule.WORKERFS || FS.filesystems.WORKERFS, { blobs: [{ name: "data", data: countingBlob(source.blob) }] }, qernMount);
  } else {
    boundedLazyFile(FS.createLazyFile(qernMount, "data", source.url, true, false));
  }
  return JSON.parse(qernModule.open(qernMount + "/data", source.name));
}

const qernRequests = {
  open: (source) => openSource(source),
  setSchema: (text) => JSON.parse(qernModule.setSchema(text)),
  setNested: (on) => JSON.parse(qernModule.setNested(on)),
  scan: (from, most, withSummaries, group) => JSON.parse(qernModule.scan(from, most, withSummaries, group)),
  node: (offset, limit, depth) => JSON.parse(qernModule.node(offset, limit, depth)),
  check: () => JSON.parse(qernModule.check()),
  dumpJson: () => JSON.parse(qernModule.dumpJson()),
  bytes: (offset, count) => JSON.parse(qernModule.bytes(offset, count)),
  slices: () => qernSlices.slice(),
};

self.onmessage = async (event) => {
  const { id, op, args } = event.data;
  await qernReady;
  try {
    const handler = qernRequests[op];
    if (!handler) throw new Error("unknown request " + op);
    self.postMessage({ id, result: handler(...args) });
  } catch (error) {
    self.postMessage({ id, result: { error: String(error && error.message ? error.message : error) } });
  }
};
