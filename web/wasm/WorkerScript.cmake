# Script mode: writes OUTPUT, the page's worker script: a statement that hands the page the text of
# MODULE followed by GLUE (the worker's own source), which the page starts as a blob worker.
file(READ "${MODULE}" module)
file(READ "${GLUE}" glue)
set(source "${module}\n${glue}")
# A JavaScript template literal: backslashes, backquotes and "${" escaped.
string(REPLACE "\\" "\\\\" source "${source}")
string(REPLACE "`" "\\`" source "${source}")
string(REPLACE "\${" "\\\${" source "${source}")
file(WRITE "${OUTPUT}" "// The record viewer's worker, the codec compiled to WebAssembly with its glue; generated.\nself.qernWorkerSource = `${source}`;\n")
