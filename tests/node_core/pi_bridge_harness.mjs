// Test harness for the pi bridge extension: a stand-in office tool server (MCP over HTTP on
// 127.0.0.1) that records every request, and two ways of loading the bridge against it.
//
//   node pi_bridge_harness.mjs load <bridge.mjs> [env]   loads the bridge with a stand-in for pi's
//       extension API, runs every registered tool once, prints {loadError, tools, calls, requests}.
//       With "env" the office address and token are in the environment; without it they are not.
//   node pi_bridge_harness.mjs pi <pi program> <bridge.ts> [more pi arguments...]   starts the real pi
//       with the bridge and prints {code, requests} once pi has ended.
//
// HARNESS_INIT_STATUS=<status> makes the server answer `initialize` with that HTTP status, and
// HARNESS_NOTIFY_STATUS=<status> answers notifications with that status (and a JSON error body).
import http from "node:http";
import { spawn } from "node:child_process";
import { pathToFileURL } from "node:url";

const TOKEN = "tok-ruze-1";
const SESSION = "oturum-7";

const tools = [
  { name: "echo", description: "é".repeat(1200), inputSchema: { type: "object", properties: { x: { type: "number" } } } },
  { name: "bare" },
  { name: "fails" },
  { name: "rpc_error" },
  { name: "rpc_error_plain" },
  { name: "http_500" },
  { name: "wrong_id" },
  { description: "a tool without a name is skipped" },
];

const requests = [];

function json(res, status, body, headers = {}) {
  res.writeHead(status, { "content-type": "application/json", ...headers });
  res.end(JSON.stringify(body));
}

function stream(res, events) {
  res.writeHead(200, { "content-type": "text/event-stream" });
  res.end(events.map((data) => `event: message\ndata: ${data}\n\n`).join(""));
}

function answerCall(res, id, name, args) {
  const ok = (result) => json(res, 200, { jsonrpc: "2.0", id, result });
  switch (name) {
    case "echo":
      return ok({
        content: [
          { type: "text", text: JSON.stringify(args) },
          { type: "image", data: "AAAA", mimeType: "image/png" },
          { type: "text", text: "iki" },
        ],
      });
    case "bare":
      return stream(res, [JSON.stringify({ jsonrpc: "2.0", id, result: { content: [] } })]);
    case "fails":
      return ok({ content: [{ type: "text", text: "olmadı" }], isError: true });
    case "rpc_error":
      return json(res, 200, { jsonrpc: "2.0", id, error: { code: -32000, message: "araç bozuk" } });
    case "rpc_error_plain":
      return json(res, 200, { jsonrpc: "2.0", id, error: { code: -32000 } });
    case "http_500":
      return json(res, 500, {});
    case "wrong_id":
      return json(res, 200, { jsonrpc: "2.0", id: id + 100, result: { content: [] } });
  }
  return json(res, 200, { jsonrpc: "2.0", id, error: { message: `unknown tool ${name}` } });
}

const server = http.createServer(async (req, res) => {
  let text = "";
  for await (const chunk of req) text += chunk;
  const body = JSON.parse(text);
  requests.push({
    method: req.method,
    url: req.url,
    authorization: req.headers.authorization ?? null,
    accept: req.headers.accept ?? null,
    contentType: req.headers["content-type"] ?? null,
    session: req.headers["mcp-session-id"] ?? null,
    body,
  });
  if (body.method === "initialize") {
    const status = Number(process.env.HARNESS_INIT_STATUS ?? 200);
    if (status !== 200) return json(res, status, {});
    return json(res, 200, { jsonrpc: "2.0", id: body.id, result: { protocolVersion: "2025-06-18" } }, {
      "mcp-session-id": SESSION,
    });
  }
  if (body.id === undefined) {
    const status = Number(process.env.HARNESS_NOTIFY_STATUS ?? 202);
    if (status !== 202) return json(res, status, { jsonrpc: "2.0", error: { code: -32600, message: "no" } });
    res.writeHead(202);
    return res.end();
  }
  if (body.method === "tools/list") {
    // Junk and a reply to another request come first: only the reply with the request's id counts.
    return stream(res, ["{not json", JSON.stringify({ jsonrpc: "2.0", id: 999, result: {} }),
      JSON.stringify({ jsonrpc: "2.0", id: body.id, result: { tools } })]);
  }
  if (body.method === "tools/call") return answerCall(res, body.id, body.params.name, body.params.arguments);
  return json(res, 200, { jsonrpc: "2.0", id: body.id, error: { message: "unknown method" } });
});

await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${server.address().port}/mcp`;
const [mode, ...rest] = process.argv.slice(2);
let out;

if (mode === "load") {
  const [bridgePath, withEnv] = rest;
  if (withEnv === "env") {
    process.env.VELKARIN_OFFICE_MCP_URL = url;
    process.env.VELKARIN_OFFICE_MCP_TOKEN = TOKEN;
  }
  const registered = [];
  let loadError = null;
  try {
    const { default: bridge } = await import(pathToFileURL(bridgePath).href);
    await bridge({ registerTool: (tool) => registered.push(tool) });
  } catch (error) {
    loadError = error.message;
  }
  const calls = {};
  for (const tool of registered) {
    try {
      calls[tool.name] = await tool.execute("call-1", tool.name === "echo" ? { x: 1 } : undefined, undefined);
    } catch (error) {
      calls[tool.name] = { error: error.message };
    }
  }
  const shown = registered.map(({ name, label, description, parameters }) => ({ name, label, description, parameters }));
  out = { loadError, tools: shown, calls, requests };
} else if (mode === "pi") {
  const [piPath, bridgePath, ...piArgs] = rest;
  const child = spawn(piPath, ["-e", bridgePath, ...piArgs], {
    env: { ...process.env, VELKARIN_OFFICE_MCP_URL: url, VELKARIN_OFFICE_MCP_TOKEN: TOKEN },
    stdio: ["pipe", "ignore", "ignore"],
  });
  child.stdin.end("merhaba");
  const code = await new Promise((resolve) => child.on("close", resolve));
  out = { code, requests };
}

console.log(JSON.stringify(out));
server.close();
