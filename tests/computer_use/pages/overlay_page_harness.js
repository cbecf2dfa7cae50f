// Runs the overlay's page scripts (the shell's event interface, then cursor-overlay.js) against a
// small stand-in of the page's elements, applies the payloads given as JSON in argv[2] (each either
// through the "cursor-update" event or through window.__velkarinCursorUpdate), and prints what the
// page shows after each one as a JSON line: {"agent","text","action","pulses"}.
"use strict";
const fs = require("fs");
const vm = require("vm");

const [pagesDir, stepsJson] = process.argv.slice(2);

function element() {
  const classes = new Set();
  return {
    textContent: "",
    offsetWidth: 0,
    dataset: {},
    classList: {
      add: (c) => classes.add(c),
      remove: (c) => classes.delete(c),
      contains: (c) => classes.has(c),
    },
  };
}

const elements = { agent: element(), action: element(), pulse: element() };
elements.agent.textContent = "@ajan";
elements.action.textContent = "hazır";
const root = element();
root.dataset.action = "idle";
let pulses = 0;
const realAdd = elements.pulse.classList.add;
elements.pulse.classList.add = (c) => {
  if (c === "run") pulses += 1;
  realAdd(c);
};

const window = {};
window.window = window;
window.document = { documentElement: root, getElementById: (id) => elements[id] };
window.console = console;
const context = vm.createContext(window);
vm.runInContext(fs.readFileSync(`${pagesDir}/shell-events.js`, "utf8"), context);
vm.runInContext(fs.readFileSync(`${pagesDir}/cursor-overlay.js`, "utf8"), context);

for (const step of JSON.parse(stepsJson)) {
  if (step.via === "event") window.__velkarinEmit("cursor-update", step.payload);
  else window.__velkarinCursorUpdate(step.payload);
  console.log(JSON.stringify({
    agent: elements.agent.textContent,
    text: elements.action.textContent,
    action: root.dataset.action,
    pulses,
  }));
}
