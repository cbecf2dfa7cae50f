// The office bridge extension for pi: makes the office tools of the turn's office tool server appear
// as pi tools. The device node writes this file for a pi work turn with an office server and loads it
// with `pi -e <file>`; the server's address and the turn token arrive in VELKARIN_OFFICE_MCP_URL and
// VELKARIN_OFFICE_MCP_TOKEN (never on the command line). Without both it does nothing.
//
// The session speaks MCP over HTTP with JSON-RPC 2.0: every request is a POST to the office address;
// the server's `mcp-session-id` answer header is sent back on every later request; an answer is either
// JSON or an event stream whose `data:` lines carry the JSON messages. Requests have no time limit of
// their own: pi cancels a tool call through its signal.
//
// Kept as plain JavaScript inside a TypeScript module, so that pi's loader and a bare Node.js both
// read it.

const CLIENT_NAME = "velkarin-pi";
const PROTOCOL_VERSION = "2025-06-18";
const DESCRIPTION_MAX_CHARS = 1000;

function cutChars(text, max) {
  const chars = Array.from(text);
  return chars.length <= max ? text : chars.slice(0, max).join("");
}

function mcpSession(url, token) {
  let sessionId = null;
  let nextId = 1;

  async function post(message, signal) {
    const headers = {
      authorization: `Bearer ${token}`,
      "content-type": "application/json",
      accept: "application/json, text/event-stream",
    };
    if (sessionId) headers["mcp-session-id"] = sessionId;
    const response = await fetch(url, { method: "POST", headers, body: JSON.stringify(message), signal });
    const session = response.headers.get("mcp-session-id");
    if (session) sessionId = session;
    return response;
  }

  function payloadsOf(contentType, body) {
    if (!contentType.includes("event-stream")) return [body];
    return body
      .split(/\r?\n/)
      .filter((line) => line.startsWith("data:"))
      .map((line) => line.slice("data:".length).trim());
  }

  async function request(method, params, signal) {
    const id = nextId++;
    const message = { jsonrpc: "2.0", method };
    if (params !== undefined) message.params = params;
    message.id = id;
    const response = await post(message, signal);
    if (!response.ok) throw new Error(`ruze MCP ${response.status}`);
    const body = await response.text();
    for (const payload of payloadsOf(response.headers.get("content-type") ?? "", body)) {
      let reply;
      try {
        reply = JSON.parse(payload);
      } catch {
        continue;
      }
      if (reply === null || typeof reply !== "object" || reply.id !== id) continue;
      if (reply.error) throw new Error(reply.error.message || "ruze MCP hatası");
      return reply.result;
    }
    throw new Error("ruze MCP yanıtı okunamadı");
  }

  // A notification gets no reply: whatever the server answers (an error status included) is
  // read to the end and not examined.
  async function notify(method, params) {
    const message = { jsonrpc: "2.0", method };
    if (params !== undefined) message.params = params;
    const response = await post(message);
    await response.arrayBuffer();
  }

  return { request, notify };
}

function resultText(result) {
  const parts = Array.isArray(result?.content) ? result.content : [];
  const text = parts
    .map((part) => (part?.type === "text" ? String(part.text ?? "") : `[${part?.type}]`))
    .join("\n");
  return result?.isError === true ? `HATA: ${text}` : text;
}

export default async function officeBridge(pi) {
  const url = process.env.VELKARIN_OFFICE_MCP_URL;
  const token = process.env.VELKARIN_OFFICE_MCP_TOKEN;
  if (!url || !token) return;

  const mcp = mcpSession(url, token);
  await mcp.request("initialize", {
    protocolVersion: PROTOCOL_VERSION,
    capabilities: {},
    clientInfo: { name: CLIENT_NAME, version: "1" },
  });
  await mcp.notify("notifications/initialized");
  const listed = await mcp.request("tools/list", {});
  const tools = Array.isArray(listed?.tools) ? listed.tools : [];

  for (const tool of tools) {
    if (typeof tool?.name !== "string") continue;
    pi.registerTool({
      name: tool.name,
      label: tool.name,
      description: cutChars(typeof tool.description === "string" ? tool.description : "", DESCRIPTION_MAX_CHARS),
      parameters: tool.inputSchema ?? { type: "object", properties: {} },
      async execute(_toolCallId, params, signal) {
        const result = await mcp.request("tools/call", { name: tool.name, arguments: params ?? {} }, signal);
        return { content: [{ type: "text", text: resultText(result) }], details: {} };
      },
    });
  }
}
